#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <optional>

namespace klov
{
/** Writes the state a host keeps, in JUCE's binary XML wrapper: "Parent" holding the parameter
    state (a value that is not finite written as its parameter's default) and "modelTimestamp",
    whose "timestamp" names the model that plays. Message thread; allocates. */
void writeSavedState (juce::AudioProcessorValueTreeState& parameters, const juce::String& playingTimestamp,
                      juce::MemoryBlock& destData);

/** Restores the parameters from a state block and returns the time stamp of the model it names
    (empty without the attribute), or nothing when it names none. The parameters come from the
    root's "PARAMETERS" child, else from a bare "PARAMETERS" root, else stay; a value that is not
    finite restores as its default. A block that is not one whole binary XML document within
    maxSavedStateDepth is ignored whole: nothing changes and nothing is returned. Tags match
    ignoring letter case, as JUCE's element-name test does. Message thread; allocates. */
std::optional<juce::String> restoreSavedState (const void* data, int sizeInBytes,
                                               juce::AudioProcessorValueTreeState& parameters);
} // namespace klov
