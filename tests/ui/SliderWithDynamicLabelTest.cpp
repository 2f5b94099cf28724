// The rotary control's value label: its text for every kind of row, that it follows the value
// whatever moves it, and the slider/label split of the control's area.
#include "engine/parameters/ParameterDefinitions.h"
#include "engine/processor/PluginProcessor.h"
#include "ui/SliderWithDynamicLabel.h"
#include "variants/PluginVariants.h"

#include <gtest/gtest.h>

namespace
{
// Searches every group of the instrument parameter table for the id; when none matches, it records
// a non-fatal failure and returns a default definition so the caller can carry on.
ParameterDefinition row (const juce::String& id)
{
    for (const auto& [group, rows] : instrumentParameterTable())
        for (const auto& definition : rows)
            if (definition.id == id)
                return definition;
    ADD_FAILURE() << "no row " << id;
    return {};
}

juce::Slider& sliderOf (SliderWithDynamicLabel& control)
{
    return *control.slider;
}

// Returns the first Label child and throws if there is none, so a missing label fails the test
// instead of reading through a bad reference.
juce::Label& labelOf (SliderWithDynamicLabel& control)
{
    for (auto* child : control.getChildren())
        if (auto* label = dynamic_cast<juce::Label*> (child))
            return *label;
    throw std::logic_error ("the control has no label");
}

struct LabelCase
{
    ParameterDefinition definition;
    double value;
    const char* expected;
};

// The label's text depends on the id as well as the other fields, so only the id changes here.
ParameterDefinition withId (ParameterDefinition definition, const juce::String& id)
{
    definition.id = id;
    return definition;
}

// An interval of 0.1 lets the slider hold fractional values on the integer-shown row; the cases
// show the text truncating towards zero, -0.7 to "0" and 2.9 to "2".
ParameterDefinition fractionalInteger()
{
    auto definition = row ("PitchShift");
    definition.interval = 0.1f; // lets a fractional value reach an integer row
    return definition;
}

// Sustain with three decimals: 0.25 reads "0.250".
ParameterDefinition unitless()
{
    auto definition = row ("Sustain");
    definition.decimals = 3;
    return definition;
}

class DynamicLabel : public ::testing::TestWithParam<LabelCase>
{
};

TEST_P (DynamicLabel, ShowsNumberUnitAndName)
{
    const auto& c = GetParam();
    SliderWithDynamicLabel control (c.definition);
    // Synchronous notification updates the label before setValue returns, so the text can be
    // checked at once.
    sliderOf (control).setValue (c.value, juce::sendNotificationSync);
    EXPECT_EQ (labelOf (control).getText(), juce::String (c.expected));
}

// The label is the value with the row's decimals, a space, the unit and a newline before the name;
// with no unit the space remains, as in "1.00 ". The lowercase id "outputgain" still gets the
// gain's offset, so the id match ignores case, while "OtherGain" does not. The name line always
// comes from the definition, whatever the id.
INSTANTIATE_TEST_SUITE_P (
    SliderWithDynamicLabel, DynamicLabel,
    ::testing::Values (
        LabelCase { row ("PitchShift"), 0.0, "0 st\nPitch Shift" },
        LabelCase { row ("PitchShift"), -24.0, "-24 st\nPitch Shift" },
        LabelCase { row ("PitchShift"), 24.0, "24 st\nPitch Shift" },
        LabelCase { fractionalInteger(), -0.7, "0 st\nPitch Shift" },
        LabelCase { fractionalInteger(), 2.9, "2 st\nPitch Shift" },
        LabelCase { row ("HarmonicGain"), 1.0, "1.00 \nHarmonics" },
        LabelCase { row ("HarmonicGain"), 0.37, "0.37 \nHarmonics" },
        LabelCase { unitless(), 0.25, "0.250 \nSustain" },
        LabelCase { row ("OutputGain"), 0.0, "0.00 dB\nOutput Gain" },
        LabelCase { row ("OutputGain"), -0.01, "-0.01 dB\nOutput Gain" },
        LabelCase { row ("OutputGain"), -60.0, "-60.00 dB\nOutput Gain" },
        LabelCase { withId (row ("OutputGain"), "outputgain"), 0.0, "0.00 dB\nOutput Gain" },
        // The slider's steps of 0.01f put its top at -60 + 6000 × 0.0099999998 = -0.0000012,
        // which only the gain's offset keeps from reading "-0.00".
        LabelCase { withId (row ("OutputGain"), "OtherGain"), 0.0, "-0.00 dB\nOutput Gain" },
        LabelCase { row ("Release"), 1.2, "1.20 s\nRelease" }),
    [] (const auto& param) { return "case" + std::to_string (param.index); });

TEST (SliderWithDynamicLabel, OutputGainJustBelowZeroReadsZeroNotMinusZero)
{
    // A slider step of 0.01 cannot hold such values, so the slider gets no step; the text
    // offset is what keeps -0.0005 from reading "-0.00".
    auto definition = row ("OutputGain");
    // With no step the slider keeps values such as -0.0005 instead of rounding them to a step.
    definition.interval = 0.0f;
    SliderWithDynamicLabel control (definition);
    // At two decimals both -0.001 and -0.0005 would show as "-0.00" without the offset.
    for (const double value : { -0.001, -0.0005, 0.0 })
    {
        sliderOf (control).setValue (value, juce::sendNotificationSync);
        EXPECT_EQ (labelOf (control).getText(), "0.00 dB\nOutput Gain") << value;
    }
    // Without the offset the same value does read "-0.00": the ID decides.
    definition.id = "ReverbWet";
    // The same definition apart from the id, so only the id can change the text.
    SliderWithDynamicLabel other (definition);
    sliderOf (other).setValue (-0.0005, juce::sendNotificationSync);
    EXPECT_EQ (labelOf (other).getText(), "-0.00 dB\nOutput Gain");
}

TEST (SliderWithDynamicLabel, LabelFollowsTheHostParameterInTheSameCall)
{
    KLOVAudioProcessor processor (klov::makePluginVariant (klov::Variant::Instrument));
    SliderWithDynamicLabel control (row ("Release"));
    // The attachment's first update sets the slider to the parameter's current value, and the
    // label follows from that.
    juce::AudioProcessorValueTreeState::SliderAttachment attachment (processor.getParameterState(), "Release",
                                                                     sliderOf (control));
    EXPECT_EQ (labelOf (control).getText(), "1.20 s\nRelease") << "the attachment's first update";

    auto* release = processor.getParameterState().getParameter ("Release");
    // The label is checked right after this call with no message loop run, so it must change
    // inside the call.
    release->setValueNotifyingHost (release->convertTo0to1 (3.5f)); // automation, on this thread
    EXPECT_EQ (labelOf (control).getText(), "3.50 s\nRelease");

    sliderOf (control).setValue (0.25, juce::sendNotificationSync); // a drag
    EXPECT_EQ (labelOf (control).getText(), "0.25 s\nRelease");
    // The drag travels back through the attachment: converting the parameter's normalised value
    // back gives 0.25.
    EXPECT_FLOAT_EQ (release->convertFrom0to1 (release->getValue()), 0.25f);
}

struct SplitCase
{
    int width, height;
    juce::Rectangle<int> slider, label;
};

class ControlLayout : public ::testing::TestWithParam<SplitCase>
{
};

// The slider starts at y 8 with height min(width - 48, height - 8), floored at 0, and the label
// takes the rest below it. 128 x 128 gives 80 and a label 40 high; 200 x 100 gives 92 and no
// label; 30 x 50 gives a slider of 0 and a label from 8 to 50.
TEST_P (ControlLayout, SliderTakesWidthLess48AndTheLabelTheRest)
{
    const auto& c = GetParam();
    SliderWithDynamicLabel control (row ("NoiseGain"));
    control.setSize (c.width, c.height);
    EXPECT_EQ (sliderOf (control).getBounds(), c.slider);
    EXPECT_EQ (labelOf (control).getBounds(), c.label);
}

INSTANTIATE_TEST_SUITE_P (SliderWithDynamicLabel, ControlLayout,
                          ::testing::Values (SplitCase { 128, 128, { 0, 8, 128, 80 }, { 0, 88, 128, 40 } },
                                             SplitCase { 200, 100, { 0, 8, 200, 92 }, { 0, 100, 200, 0 } },
                                             SplitCase { 100, 128, { 0, 8, 100, 52 }, { 0, 60, 100, 68 } },
                                             SplitCase { 128, 5, { 0, 5, 128, 0 }, { 0, 5, 128, 0 } },
                                             SplitCase { 30, 50, { 0, 8, 30, 0 }, { 0, 8, 30, 42 } }));
} // namespace
