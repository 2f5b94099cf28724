/*
 * Describes the instrument to the processor: any input with a mono or stereo output, the
 * instrument's table, and a note source fed by its input step.
 */
#include "variants/InstrumentVariant.h"

#include "engine/notes/NoteFeatureSource.h"
#include "engine/notes/NoteInputStep.h"

namespace klov
{
bool InstrumentVariant::isBusesLayoutSupported (const juce::AudioProcessor::BusesLayout& layouts) const
{
    const auto output = layouts.getMainOutputChannelSet();
    return output == juce::AudioChannelSet::mono() || output == juce::AudioChannelSet::stereo();
}

const ParameterDefinitionMap& InstrumentVariant::getParameterDefinitions() const
{
    return instrumentParameterTable();
}

FrameParts InstrumentVariant::makeFrameParts (juce::AudioProcessorValueTreeState& parameters) const
{
    auto features = std::make_unique<NoteFeatureSource>();
    // The input step is tied to the features object's note source, so it is built before that
    // pointer is moved.
    auto input = std::make_unique<NoteInputStep> (features->getNoteSource(), parameters);
    return { std::move (features), std::move (input) };
}
} // namespace klov
