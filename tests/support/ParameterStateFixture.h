#pragma once

#include "engine/parameters/ParameterDefinitions.h"
#include "variants/PluginVariants.h"

#include <juce_audio_processors/juce_audio_processors.h>

namespace klov::test
{
/** Sets a parameter as a host would, in its own range (seconds, decibels, semitones, ...). */
inline void setParameter (juce::AudioProcessorValueTreeState& state, const juce::String& id, float value)
{
    auto* parameter = state.getParameter (id);
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
}

/** The plug-in's host parameters without the plug-in: a bare processor that owns a parameter
    state made from the variant's definition table, for the parts of the engine that read
    parameters by ID. */
class ParameterStateFixture : private juce::AudioProcessor
{
public:
    explicit ParameterStateFixture (Variant variant = Variant::Instrument)
        : state (*this, nullptr, "PARAMETERS", createParameterLayout (klov::makePluginVariant (variant)->getParameterDefinitions()))
    {
    }

    juce::AudioProcessorValueTreeState& parameters() noexcept { return state; }

    /** Sets a parameter as a host would, in its own range (seconds, decibels, semitones, ...). */
    void set (const juce::String& id, float value) { klov::test::setParameter (state, id, value); }

private:
    const juce::String getName() const override { return "ParameterStateFixture"; }
    void prepareToPlay (double, int) override {}
    void releaseResources() override {}
    using AudioProcessor::processBlock;
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override {}
    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }
    bool hasEditor() const override { return false; }
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return {}; }
    void changeProgramName (int, const juce::String&) override {}
    void getStateInformation (juce::MemoryBlock&) override {}
    void setStateInformation (const void*, int) override {}

    juce::AudioProcessorValueTreeState state;
};
} // namespace klov::test
