#include "tests/support/PitchEstimation.h"

#include <cmath>
#include <vector>

namespace klov::test
{
double estimateFundamental (const juce::AudioBuffer<float>& audio, int channel, int start, int windowLength,
                            double sampleRate, double lowHz, double highHz)
{
    const int minLag = std::max (2, static_cast<int> (std::floor (sampleRate / highHz)));
    const int maxLag = static_cast<int> (std::ceil (sampleRate / lowHz));
    if (minLag >= maxLag || windowLength <= 0)
        return 0.0;

    const int length = windowLength + maxLag + 2;
    std::vector<double> x (static_cast<size_t> (length), 0.0);
    for (int i = 0; i < length; ++i)
        if (const int s = start + i; s >= 0 && s < audio.getNumSamples())
            x[(size_t) i] = audio.getSample (channel, s);

    // Difference function and its cumulative-mean normalisation, for every lag up to maxLag + 1.
    std::vector<double> normalised (static_cast<size_t> (maxLag + 2), 1.0);
    double runningSum = 0.0;
    for (int lag = 1; lag <= maxLag + 1; ++lag)
    {
        double d = 0.0;
        for (int j = 0; j < windowLength; ++j)
        {
            const double difference = x[(size_t) j] - x[(size_t) (j + lag)];
            d += difference * difference;
        }
        runningSum += d;
        normalised[(size_t) lag] = runningSum > 0.0 ? d * lag / runningSum : 1.0;
    }

    // The first dip that comes close to the deepest: a lag of a third of the period can dip below
    // YIN's usual threshold when one harmonic dominates, but never as deep as the period itself.
    int best = minLag;
    for (int lag = minLag; lag <= maxLag; ++lag)
        if (normalised[(size_t) lag] < normalised[(size_t) best])
            best = lag;
    const double threshold = std::clamp (2.0 * normalised[(size_t) best], 0.02, 0.15);
    for (int lag = minLag; lag <= maxLag; ++lag)
    {
        if (normalised[(size_t) lag] < threshold)
        {
            // Down to the bottom of this dip.
            while (lag < maxLag && normalised[(size_t) (lag + 1)] < normalised[(size_t) lag])
                ++lag;
            best = lag;
            break;
        }
    }

    const double before = normalised[(size_t) (best - 1)], at = normalised[(size_t) best],
                 after = normalised[(size_t) (best + 1)];
    const double curvature = before - 2.0 * at + after;
    const double offset = curvature > 0.0 ? 0.5 * (before - after) / curvature : 0.0;
    return sampleRate / (best + std::clamp (offset, -1.0, 1.0));
}
} // namespace klov::test
