#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** The editor's flat widget style: rotary sliders as a thin arc with a round thumb, the combo box
    as a white box with an accent arrow zone, text buttons as flat rounded rectangles that join
    into a segmented row along connected edges, and one 13-high UI font for combo boxes, text
    buttons and pop-up menus. The colours are fixed here, except the button colours, which come
    from the button. Holds no data; message thread only. */
class KLOVLookAndFeel : public juce::LookAndFeel_V4
{
public:
    KLOVLookAndFeel() = default;

    void drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour& backgroundColour,
                               bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;
    juce::Font getTextButtonFont (juce::TextButton& button, int buttonHeight) override;
    juce::Font getPopupMenuFont() override;
    void drawComboBox (juce::Graphics& g, int width, int height, bool isButtonDown, int buttonX, int buttonY,
                       int buttonW, int buttonH, juce::ComboBox& box) override;
    juce::Font getComboBoxFont (juce::ComboBox& box) override;
    void drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height, float sliderPosProportional,
                           float rotaryStartAngle, float rotaryEndAngle, juce::Slider& slider) override;

    /** "Halden Sans" Regular, height 13, kerning 0.025: the text of every widget drawn here. */
    juce::Font getUiFont() const;

protected:
    /** A button's fill: half alpha when disabled, then contrasted by 0.2 when pressed or else by
        0.1 when the mouse is over it. Keyboard focus changes nothing. */
    static juce::Colour getButtonBaseColour (const juce::Button& button, juce::Colour backgroundColour,
                                             bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown);

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KLOVLookAndFeel)
};
