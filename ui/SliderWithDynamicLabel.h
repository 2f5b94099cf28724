#pragma once

#include "engine/parameters/ParameterDefinitions.h"
#include "ui/KLOVLookAndFeel.h"

#include <memory>

/** One rotary control of the bottom panel: a slider over a two-line label that shows the
    current value with its unit and, below it, the parameter's name. Built from one row of the
    parameter definition table; the owner attaches `slider` to the host parameter and sizes the
    control. The label follows every value change, whatever its origin. Message thread only. */
class SliderWithDynamicLabel : public juce::Component,
                               private juce::Slider::Listener
{
public:
    explicit SliderWithDynamicLabel (const ParameterDefinition& definition);
    ~SliderWithDynamicLabel() override;

    /** Rewrites the label from the slider's value: "<number> <unit>\n<name>". Allocates. */
    void updateLabelText();

    void paint (juce::Graphics& g) override;
    void resized() override;

private:
    void sliderValueChanged (juce::Slider* changed) override;

    KLOVLookAndFeel lookAndFeel;
    ParameterDefinition definition;

public:
    /** The rotary control, for the owner's parameter attachment. */
    std::unique_ptr<juce::Slider> slider;

private:
    std::unique_ptr<juce::Label> label;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SliderWithDynamicLabel)
};
