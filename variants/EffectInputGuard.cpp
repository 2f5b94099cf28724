/*
 * Cleans the effect's input in place, one sample at a time.
 */
#include "variants/EffectInputGuard.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace klov
{
void guardEffectInput (float* samples, int numSamples) noexcept
{
    constexpr float smallestNormal = std::numeric_limits<float>::min();
    for (int i = 0; i < numSamples; ++i)
    {
        const float sample = samples[i];
        // A magnitude below the smallest normal float is a denormal or a zero, and it becomes 0,
        // so -0.0f and 1e-40f both come out as 0.
        const bool meaningful = std::isfinite (sample) && std::abs (sample) >= smallestNormal;
        samples[i] = meaningful ? std::clamp (sample, -maximumInputMagnitude, maximumInputMagnitude) : 0.0f;
    }
}
} // namespace klov
