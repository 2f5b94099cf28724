#pragma once

#include "engine/processor/PluginVariant.h"

namespace klov
{
/** "KLOV Synth": MIDI notes in, a stereo (or mono) output in the model's timbre. Its frames take
    their features from the note source, which its input step fills with the block's MIDI and the
    envelope parameters. */
class InstrumentVariant final : public PluginVariant
{
public:
    juce::String getName() const override { return "KLOV Synth"; }
    bool acceptsMidi() const noexcept override { return true; }
    bool hasAudioInput() const noexcept override { return false; }
    bool isBusesLayoutSupported (const juce::AudioProcessor::BusesLayout& layouts) const override;
    const ParameterDefinitionMap& getParameterDefinitions() const override;
    FrameParts makeFrameParts (juce::AudioProcessorValueTreeState& parameters) const override;
};
} // namespace klov
