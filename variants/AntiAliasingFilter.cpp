#include "variants/AntiAliasingFilter.h"

#include <algorithm>
#include <cstring>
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

/** Four floats in one register, through the compiler's vector extension: what it computes on
    them, lane by lane, is exactly what it computes on single floats. */
struct Vector
{
    static constexpr int size = 4;
    using Values = float __attribute__ ((vector_size (size * sizeof (float))));

    static Vector load (const float* source) noexcept
    {
        Vector vector;
        std::memcpy (&vector.values, source, sizeof (Values));
        return vector;
    }
    static Vector broadcast (float value) noexcept
    {
        Vector vector;
        vector.values = Values { value, value, value, value };
        return vector;
    }
    void store (float* destination) const noexcept { std::memcpy (destination, &values, sizeof (Values)); }

    Values values {};
};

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

    // y[i] = Σ h[j] x[i − j], every output summed in ascending j, so that it comes out the same
    // however the input is cut into blocks. Thirty-two outputs at a time stay in eight vector
    // registers over all the taps: one load, one multiply and one add per four products.
    float* samples = line.data() + history; // x[0] of the block; x[−history .. −1] before it
    std::copy (input, input + numSamples, samples);
    const float* taps = kernel.data();
    int i = 0;
    constexpr int registers = 8;
    for (; i + registers * Vector::size <= numSamples; i += registers * Vector::size)
    {
        Vector sums[registers] {};
        for (int j = 0; j <= history; ++j)
        {
            const Vector tap = Vector::broadcast (taps[j]);
            const float* x = samples + i - j;
            for (int r = 0; r < registers; ++r)
                sums[r].values += tap.values * Vector::load (x + r * Vector::size).values;
        }
        for (int r = 0; r < registers; ++r)
            sums[r].store (output + i + r * Vector::size);
    }
    for (; i < numSamples; ++i)
    {
        float sum = 0.0f;
        for (int j = 0; j <= history; ++j)
            sum += taps[j] * samples[i - j];
        output[i] = sum;
    }
    std::copy (samples + numSamples - history, samples + numSamples, line.data());
}
} // namespace klov
