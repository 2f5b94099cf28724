#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

namespace klov::test
{
/** Every sample of every channel exactly 0 (a NaN is not silence). */
inline bool isSilent (const juce::AudioBuffer<float>& block)
{
    for (int channel = 0; channel < block.getNumChannels(); ++channel)
        for (int i = 0; i < block.getNumSamples(); ++i)
            if (block.getSample (channel, i) != 0.0f)
                return false;
    return true;
}
} // namespace klov::test
