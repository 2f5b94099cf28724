#pragma once

#include <span>

namespace klov::test
{
/** Independent measurements of rendered audio, all in double precision straight from the
    definition (a direct Hann-windowed DTFT), for comparing with the engine's single-precision
    output. */

/** |Σ w[n] x[n] e^(−2πi f n / rate)| over the Hann window w; a steady sine of amplitude a far
    from other components gives about a × N / 4. */
double windowedMagnitude (std::span<const float> samples, double sampleRate, double frequencyHz);

/** The frequency of the largest windowed magnitude between lowHz and highHz: a grid of a
    quarter of the transform's resolution, then a golden-section search around the best point. */
double peakFrequency (std::span<const float> samples, double sampleRate, double lowHz, double highHz);

/** The fundamental from the spacing of the harmonics: the peaks nearest k × guessHz for every k
    with k × guessHz below maxHz, fitted by least squares to f_k = k × f0. */
double fundamentalFromHarmonics (std::span<const float> samples, double sampleRate, double guessHz,
                                 double maxHz = 6000.0);

double rms (std::span<const float> samples);
double peakAbsolute (std::span<const float> samples);

/** 1200 × log2 (a / b). */
double cents (double a, double b);
} // namespace klov::test
