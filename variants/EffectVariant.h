#pragma once

#include "engine/processor/PluginVariant.h"

namespace klov
{
/** "KLOV Effect": a monophonic input (mono in and out, or stereo in and out, mixed to mono)
    re-synthesised in the model's timbre. Its frames take their features from the analysis of the
    input (EffectFeatureSource), whose samples its input step makes safe first
    (EffectInputStep); it has no envelope and reads no MIDI. */
class EffectVariant final : public PluginVariant
{
public:
    juce::String getName() const override { return "KLOV Effect"; }
    bool acceptsMidi() const noexcept override { return false; }
    bool hasAudioInput() const noexcept override { return true; }
    bool isBusesLayoutSupported (const juce::AudioProcessor::BusesLayout& layouts) const override;
    const ParameterDefinitionMap& getParameterDefinitions() const override;
    FrameParts makeFrameParts (juce::AudioProcessorValueTreeState& parameters) const override;
};
} // namespace klov
