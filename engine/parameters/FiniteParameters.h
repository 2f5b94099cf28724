#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace klov
{
/** The raw value (in the parameter's own range) of the parameter with this ID, or its default
    when the raw value is not finite. JUCE's range clamp lets a NaN through, from a host's
    automation as from a restored state, and one NaN gain would silence every block after it.
    0 for an ID that names no parameter. Any thread; no lock, no allocation. */
float readParameter (const juce::AudioProcessorValueTreeState& parameters, juce::StringRef parameterId) noexcept;

/** The default of the parameter with this ID in its own range (Decay's stored default clamped
    to its minimum, for instance); 0 for an ID that names no parameter. Any thread. */
float parameterDefault (const juce::AudioProcessorValueTreeState& parameters, juce::StringRef parameterId) noexcept;

/** In a parameter state tree (children with an "id" and a "value"), replaces every value that
    is not finite ("nan", "inf", "1e999") by that parameter's default, so that no such value is
    restored or saved. Values of IDs that name no parameter stay as they are. Message thread;
    allocates. */
void replaceNonFiniteValues (juce::ValueTree& state, const juce::AudioProcessorValueTreeState& parameters);
} // namespace klov
