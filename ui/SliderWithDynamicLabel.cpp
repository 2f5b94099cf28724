/*
 * Builds one rotary parameter control: a slider configured from a ParameterDefinition row, with a
 * label beneath it that shows the current value, unit and name. The component listens to its own
 * slider, so every value change, whether from the owner's attachment or the mouse, rewrites the
 * label through updateLabelText. resized splits the height, sizing the slider from the width and
 * giving the label what is left.
 */
#include "ui/SliderWithDynamicLabel.h"

#include "ui/HaldenSans.h"
#include "ui/KlovStyle.h"

SliderWithDynamicLabel::SliderWithDynamicLabel (const ParameterDefinition& rowDefinition)
    : definition (rowDefinition)
{
    slider = std::make_unique<juce::Slider> ("new slider");
    addAndMakeVisible (*slider);
    slider->setRange ((double) definition.min, (double) definition.max, (double) definition.interval);
    slider->setSliderStyle (juce::Slider::RotaryVerticalDrag);
    slider->setTextBoxStyle (juce::Slider::NoTextBox, false, 80, 20);
    slider->setColour (juce::Slider::backgroundColourId, juce::Colour (0x136236ff));
    slider->setColour (juce::Slider::thumbColourId, klovStyle::accent);
    slider->setColour (juce::Slider::trackColourId, juce::Colour (0x706236ff));
    slider->setColour (juce::Slider::rotarySliderFillColourId, juce::Colour (0x706236ff));
    slider->setColour (juce::Slider::rotarySliderOutlineColourId, juce::Colour (0x136236ff));

    // This translated name is only the first text; updateLabelText at the end of the constructor
    // replaces it with the two-line value and name.
    label = std::make_unique<juce::Label> ("new label", juce::translate (definition.name));
    addAndMakeVisible (*label);
    label->setFont (makeHaldenSans (13.0f));
    label->setJustificationType (juce::Justification::centredTop);
    label->setEditable (false, false, false);
    label->setColour (juce::Label::textColourId, klovStyle::text);
    label->setColour (juce::TextEditor::textColourId, juce::Colour (0xff000000));
    label->setColour (juce::TextEditor::backgroundColourId, juce::Colour (0x00000000));

    slider->setLookAndFeel (&lookAndFeel);
    slider->addListener (this);
    updateLabelText();
}

SliderWithDynamicLabel::~SliderWithDynamicLabel()
{
    // The listener is removed while the slider still exists, and both children are destroyed here,
    // before any member, including the look-and-feel the slider draws with.
    slider->removeListener (this);
    slider.reset();
    label.reset();
}

void SliderWithDynamicLabel::updateLabelText()
{
    auto value = (float) slider->getValue();

    // The gain's top of range is 0 dB; a value a hair below it must not read "-0.00".
    if (definition.id.equalsIgnoreCase ("OutputGain"))
        value += 0.001f;

    // An integer row truncates, so 2.9 shows as 2; otherwise the row's decimals apply, so 1.5 with
    // two decimals shows as 1.50.
    const auto number = definition.isInt ? juce::String ((int) value)
                                         : juce::String ((double) value, definition.decimals);
    label->setText (number + " " + definition.unit + "\n" + definition.name, juce::dontSendNotification);
}

void SliderWithDynamicLabel::sliderValueChanged (juce::Slider*)
{
    updateLabelText();
}

void SliderWithDynamicLabel::paint (juce::Graphics&)
{
}

void SliderWithDynamicLabel::resized()
{
    const auto width = getWidth();
    const auto height = getHeight();
    // For a 100 × 140 control the margin is 8 and the slider height is min(52, 132) = 52, so the
    // label gets the remaining 80 pixels. Below 8 pixels of height the margin shrinks to the
    // height, leaving no room for either child.
    const auto margin = juce::jmin (8, height);
    // Narrower than 48 pixels the slider gets no height rather than a negative one.
    const auto sliderHeight = juce::jmax (0, juce::jmin ((int) ((float) width - 48.0f), height - margin));

    slider->setBounds (0, margin, width, sliderHeight);
    label->setBounds (0, margin + sliderHeight, width, height - margin - sliderHeight);
}
