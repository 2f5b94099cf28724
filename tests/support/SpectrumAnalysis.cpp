/*
 * Measures rendered audio in double precision. windowedMagnitude evaluates a single Hann-windowed
 * DTFT bin directly, with no FFT grid. peakFrequency scans that bin over a fine frequency grid and
 * then refines the best point by golden-section search. fundamentalFromHarmonics runs the peak
 * search around each expected harmonic and fits their common spacing. rms, peakAbsolute and cents
 * are small helpers for comparing levels and pitches.
 */
#include "tests/support/SpectrumAnalysis.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <numbers>

namespace klov::test
{
double windowedMagnitude (std::span<const float> samples, double sampleRate, double frequencyHz)
{
    const auto n = samples.size();
    // The Hann window divides by n − 1, so a single sample would divide by zero; fewer than two
    // samples give 0.
    if (n < 2)
        return 0.0;

    // e^(−iωn) by rotation, renormalised now and then so the recurrence does not drift.
    const double omega = 2.0 * std::numbers::pi * frequencyHz / sampleRate;
    const std::complex<double> step (std::cos (omega), -std::sin (omega));
    std::complex<double> rotation (1.0, 0.0), sum (0.0, 0.0);
    for (size_t i = 0; i < n; ++i)
    {
        // The weight is 0 at i = 0 and at i = n − 1, and 1 at the middle of the buffer.
        const double window = 0.5 - 0.5 * std::cos (2.0 * std::numbers::pi * static_cast<double> (i)
                                                     / static_cast<double> (n - 1));
        sum += window * static_cast<double> (samples[i]) * rotation;
        rotation *= step;
        // Every 1024th sample the rotation is scaled back to unit length.
        if (i % 1024 == 1023)
            rotation /= std::abs (rotation);
    }
    return std::abs (sum);
}

double peakFrequency (std::span<const float> samples, double sampleRate, double lowHz, double highHz)
{
    // For example, 48 000 Hz over 4 800 samples gives 10 Hz bins, so the grid steps 2.5 Hz.
    const double resolution = sampleRate / static_cast<double> (samples.size());
    const double gridStep = resolution / 4.0;

    double best = lowHz, bestMagnitude = -1.0;
    for (double f = lowHz; f <= highHz; f += gridStep)
    {
        const double magnitude = windowedMagnitude (samples, sampleRate, f);
        // Only a strictly larger magnitude replaces the best, so ties keep the lower frequency;
        // when lowHz > highHz the scan does not run and best stays at lowHz.
        if (magnitude > bestMagnitude)
        {
            bestMagnitude = magnitude;
            best = f;
        }
    }

    // The main lobe is four bins wide, so the maximum lies within one grid step of `best`.
    const double ratio = (std::sqrt (5.0) - 1.0) / 2.0;
    double a = best - gridStep, b = best + gridStep;
    // c and d split [a, b] at about 0.382 and 0.618 of its width. Each round drops the part beyond
    // the smaller magnitude and reuses one old evaluation, so each round costs one new DTFT. A 5
    // Hz bracket needs about 23 rounds to fall below 1e-4 Hz.
    double c = b - ratio * (b - a), d = a + ratio * (b - a);
    double fc = windowedMagnitude (samples, sampleRate, c), fd = windowedMagnitude (samples, sampleRate, d);
    while (b - a > 1e-4)
    {
        if (fc > fd)
        {
            b = d;
            d = c;
            fd = fc;
            c = b - ratio * (b - a);
            fc = windowedMagnitude (samples, sampleRate, c);
        }
        else
        {
            a = c;
            c = d;
            fc = fd;
            d = a + ratio * (b - a);
            fd = windowedMagnitude (samples, sampleRate, d);
        }
    }
    return 0.5 * (a + b);
}

double fundamentalFromHarmonics (std::span<const float> samples, double sampleRate, double guessHz, double maxHz)
{
    double sumKF = 0.0, sumKK = 0.0;
    // With a guess of 220 Hz and maxHz 6000, k runs from 1 to 27. Each search spans ±3 % of the
    // harmonic, capped at 0.4 × guess from k = 14 on, so it cannot reach a neighbouring harmonic.
    for (int k = 1; k * guessHz < maxHz; ++k)
    {
        const double centre = k * guessHz;
        const double halfWidth = std::min (0.03 * centre, 0.4 * guessHz);
        const double f = peakFrequency (samples, sampleRate, centre - halfWidth, centre + halfWidth);
        sumKF += k * f;
        sumKK += static_cast<double> (k) * k;
    }
    // The least-squares fit through the origin gives f0 = Σ k f_k / Σ k², which weights the higher
    // harmonics more. When no k fits below maxHz the result is 0.
    return sumKK > 0.0 ? sumKF / sumKK : 0.0;
}

double rms (std::span<const float> samples)
{
    double sum = 0.0;
    for (const float s : samples)
        sum += static_cast<double> (s) * static_cast<double> (s);
    // An empty span gives 0 instead of dividing by zero.
    return samples.empty() ? 0.0 : std::sqrt (sum / static_cast<double> (samples.size()));
}

double peakAbsolute (std::span<const float> samples)
{
    double peak = 0.0;
    for (const float s : samples)
        peak = std::max (peak, std::abs (static_cast<double> (s)));
    return peak;
}

double cents (double a, double b)
{
    // The result is positive when a is above b, with 1200 cents per octave; a = 880, b = 440 gives
    // 1200.
    return 1200.0 * std::log2 (a / b);
}
} // namespace klov::test
