#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace klov
{
/** True when no value is NaN or infinite. Any thread; allocates nothing. */
inline bool allFinite (const float* values, size_t count) noexcept
{
    return std::all_of (values, values + count, [] (float value) { return std::isfinite (value); });
}

/** True when no sample of any channel is NaN or infinite. */
inline bool allFinite (const juce::AudioBuffer<float>& buffer) noexcept
{
    for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
        if (! allFinite (buffer.getReadPointer (channel), static_cast<size_t> (buffer.getNumSamples())))
            return false;
    return true;
}
} // namespace klov
