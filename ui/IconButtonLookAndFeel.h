#pragma once

#include "ui/KLOVLookAndFeel.h"

#include <memory>

/** Draws a button as a filled rounded square with an icon stretched over its middle: the face of
    the top panel's refresh, open-folder and info buttons. Owns the icon. Message thread only. */
class IconButtonLookAndFeel : public KLOVLookAndFeel
{
public:
    explicit IconButtonLookAndFeel (std::unique_ptr<juce::Drawable> icon);
    ~IconButtonLookAndFeel() override;

    void drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour& backgroundColour,
                               bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;

protected:
    /** The drawable of an SVG compiled into the module. */
    static std::unique_ptr<juce::Drawable> makeIcon (const char* svgData, int svgSize);

private:
    std::unique_ptr<juce::Drawable> icon;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (IconButtonLookAndFeel)
};
