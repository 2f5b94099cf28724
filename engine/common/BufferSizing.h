#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

namespace klov
{
/** Makes the buffer one channel of `numSamples`, allocating only when that is not what it is
    already (a prepare that changes nothing then allocates nothing). */
inline void setSizeIfDifferent (juce::AudioBuffer<float>& buffer, int numSamples)
{
    if (buffer.getNumChannels() != 1 || buffer.getNumSamples() != numSamples)
        buffer.setSize (1, numSamples);
}
} // namespace klov
