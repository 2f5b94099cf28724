/*
 * Describes the effect to the processor: the bus layouts it takes, its parameter table, and fresh
 * frame parts made on each call.
 */
#include "variants/EffectVariant.h"

#include "variants/EffectFeatureSource.h"
#include "variants/EffectInputStep.h"
#include "variants/EffectParameterTable.h"

namespace klov
{
bool EffectVariant::isBusesLayoutSupported (const juce::AudioProcessor::BusesLayout& layouts) const
{
    const auto output = layouts.getMainOutputChannelSet();
    if (output != juce::AudioChannelSet::mono() && output != juce::AudioChannelSet::stereo())
        return false;
    // So mono in with mono out and stereo in with stereo out pass, while stereo in with mono out,
    // or a disabled input, fails.
    return layouts.getMainInputChannelSet() == output; // a disabled input is an empty set
}

const ParameterDefinitionMap& EffectVariant::getParameterDefinitions() const
{
    return effectParameterTable();
}

FrameParts EffectVariant::makeFrameParts (juce::AudioProcessorValueTreeState&) const
{
    return { std::make_unique<EffectFeatureSource>(), std::make_unique<EffectInputStep>() };
}
} // namespace klov
