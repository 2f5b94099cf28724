#include "variants/AntiAliasingFilter.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>
#include <numeric>

namespace klov
{
namespace
{
/** The modified Bessel function of the first kind, order 0, from its power series. */
double besselI0 (double x) noexcept
{
    double sum = 1.0, term = 1.0;
    for (int k = 1; k < 100 && term > 1.0e-17 * sum; ++k)
    {
        const double factor = x / (2.0 * k);
        term *= factor * factor;
        sum += term;
    }
    return sum;
}

/** Kaiser's β for a stopband attenuation above 50 dB. */
constexpr double kaiserBeta = 0.1102 * (AntiAliasingFilter::stopbandAttenuationDb - 8.7);
} // namespace

void AntiAliasingFilter::prepare (double sampleRate, int maximumBlockSize)
{
    const int length = lengthFor (sampleRate);
    const auto lineLength = (size_t) (length - 1 + std::max (1, maximumBlockSize));
    if (sampleRate == designedRate && lineLength == line.size())
    {
        reset(); // a host that prepares again for the same stream allocates nothing
        return;
    }

    designedRate = sampleRate;
    kernel.assign ((size_t) length, 1.0f);
    if (length > 1)
    {
        // A windowed sinc cut off in the middle of the transition band, designed in double
        // precision, normalised to unity gain at 0 Hz, then rounded.
        const int middle = (length - 1) / 2;
        const double cutoff = 0.5 * (passbandEdgeHz + stopbandEdgeHz) / sampleRate; // of the rate
        std::vector<double> taps ((size_t) length);
        for (int n = 0; n < length; ++n)
        {
            const double offset = n - middle, position = offset / middle;
            const double sinc = offset == 0.0
                                    ? 2.0 * cutoff
                                    : std::sin (2.0 * std::numbers::pi * cutoff * offset) / (std::numbers::pi * offset);
            const double window = besselI0 (kaiserBeta * std::sqrt (std::max (0.0, 1.0 - position * position)))
                                  / besselI0 (kaiserBeta);
            taps[(size_t) n] = sinc * window;
        }
        const double sum = std::accumulate (taps.begin(), taps.end(), 0.0);
        std::transform (taps.begin(), taps.end(), kernel.begin(),
                        [sum] (double tap) { return static_cast<float> (tap / sum); });
    }
    line.resize (lineLength);
    reset();
}

void AntiAliasingFilter::reset() noexcept
{
    std::fill (line.begin(), line.end(), 0.0f);
}

void AntiAliasingFilter::process (const float* input, float* output, int numSamples) noexcept
{
    const int history = static_cast<int> (kernel.size()) - 1;
    numSamples = std::clamp (numSamples, 0, static_cast<int> (line.size()) - history);
    if (history == 0)
    {
        if (output != input)
            std::copy (input, input + numSamples, output);
        return;
    }

    // y[i] = Σ h[j] x[i − j], summed tap by tap over the whole block: each pass is one vectorised
    // multiply-add, and every output sample is summed in the same order however the input is cut
    // into blocks.
    float* samples = line.data() + history; // x[0] of the block; x[−history .. −1] before it
    std::copy (input, input + numSamples, samples);
    juce::FloatVectorOperations::clear (output, numSamples);
    for (int j = 0; j <= history; ++j)
        juce::FloatVectorOperations::addWithMultiply (output, samples - j, kernel[(size_t) j], numSamples);
    std::copy (samples + numSamples - history, samples + numSamples, line.data());
}
} // namespace klov
