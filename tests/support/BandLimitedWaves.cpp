#include "tests/support/BandLimitedWaves.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace klov::test
{
const char* nameOf (Waveform waveform)
{
    switch (waveform)
    {
        case Waveform::sawtooth:
            return "saw";
        case Waveform::square:
            return "square";
        case Waveform::pulse25:
            return "pulse 25 %";
    }
    return "?";
}

double harmonicAmplitude (Waveform waveform, int h)
{
    switch (waveform)
    {
        case Waveform::sawtooth:
            return 1.0 / h;
        case Waveform::square:
            return h % 2 == 1 ? 1.0 / h : 0.0;
        case Waveform::pulse25:
            // sin (π h / 4) / h relative to the fundamental's sin (π / 4); exactly 0 where h % 4 == 0.
            return h % 4 == 0 ? 0.0 : std::sin (std::numbers::pi * h / 4.0) / (h * std::sin (std::numbers::pi / 4.0));
    }
    return 0.0;
}

std::vector<float> bandLimitedWave (Waveform waveform, double f0Hz, double seconds, double sampleRate,
                                    double amplitude, double maxHarmonicHz)
{
    const int numHarmonics = static_cast<int> (std::floor (maxHarmonicHz / f0Hz));
    std::vector<double> weights ((size_t) numHarmonics + 1, 0.0);
    for (int h = 1; h <= numHarmonics; ++h)
        weights[(size_t) h] = amplitude * harmonicAmplitude (waveform, h);

    std::vector<float> samples (static_cast<size_t> (std::llround (seconds * sampleRate)));
    const double cyclesPerSample = f0Hz / sampleRate;

    // The fundamental's phase from the sample index (never accumulated), the harmonics' from
    // sin ((h + 1) θ) = 2 cos θ sin (h θ) − sin ((h − 1) θ), which for the 660 harmonics of the
    // lowest note at 96000 Hz strays by less than 1e-10. A block of samples at a time, each its
    // own recurrence, so that the compiler runs them side by side.
    constexpr size_t block = 64;
    double twoCos[block], previous[block], current[block], sum[block];
    for (size_t start = 0; start < samples.size(); start += block)
    {
        const size_t count = std::min (block, samples.size() - start);
        for (size_t b = 0; b < block; ++b)
        {
            const double cycles = std::fmod (cyclesPerSample * static_cast<double> (start + b), 1.0);
            twoCos[b] = 2.0 * std::cos (2.0 * std::numbers::pi * cycles);
            current[b] = std::sin (2.0 * std::numbers::pi * cycles);
            previous[b] = 0.0;
            sum[b] = 0.0;
        }
        for (int h = 1; h <= numHarmonics; ++h)
        {
            const double weight = weights[(size_t) h];
            for (size_t b = 0; b < block; ++b)
            {
                sum[b] += weight * current[b];
                const double next = twoCos[b] * current[b] - previous[b];
                previous[b] = current[b];
                current[b] = next;
            }
        }
        for (size_t b = 0; b < count; ++b)
            samples[start + b] = static_cast<float> (sum[b]);
    }
    return samples;
}

std::vector<float> semitoneScale (Waveform waveform, int lowest, int highest, double noteSeconds, double sampleRate,
                                  double amplitude)
{
    std::vector<float> scale;
    for (int note = lowest; note <= highest; ++note)
    {
        const auto wave =
            bandLimitedWave (waveform, midiNoteHz (note), noteSeconds, sampleRate, amplitude, 0.45 * sampleRate);
        scale.insert (scale.end(), wave.begin(), wave.end());
    }
    return scale;
}

double midiNoteHz (int note)
{
    return 440.0 * std::pow (2.0, (note - 69) / 12.0);
}
} // namespace klov::test
