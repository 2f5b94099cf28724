#pragma once

#include "engine/processor/PluginProcessor.h"
#include "tests/support/MessageBoxRecorder.h"
#include "tests/support/ParameterStateFixture.h"
#include "tests/support/TemporaryHome.h"
#include "tests/support/TimbreModelFixture.h"

#include <gtest/gtest.h>

namespace klov::test
{
/** What the processor tests share: a user folder of the test's own, the message boxes the
    engine would show, and the closed-form fixture to put into that folder when a test must know
    what the timbre model computes. */
class ProcessorFixture : public ::testing::Test
{
protected:
    static void set (KLOVAudioProcessor& processor, const juce::String& id, float value)
    {
        setParameter (processor.getParameterState(), id, value);
    }

    /** Puts the closed-form fixture into the user folder; it becomes entry 11 of the processors
        made afterwards. */
    void addClosedFormModel()
    {
        TimbreModelSpec spec;
        spec.metadataJson = fixtureMetadata ("closed-form");
        home.addModelFile ("ClosedForm.tflite", makeTimbreModel (spec));
    }
    static constexpr int closedFormIndex = 11;

    TemporaryHome home;
    MessageBoxRecorder boxes;
};
} // namespace klov::test
