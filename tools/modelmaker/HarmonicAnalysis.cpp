#include "tools/modelmaker/HarmonicAnalysis.h"

#include "tools/modelmaker/DeterministicMath.h"

#include <algorithm>
#include <cmath>

namespace klov::tools
{
namespace
{
using Complex = std::complex<double>;

Complex multiply (Complex a, Complex b)
{
    return {a.real() * b.real() - a.imag() * b.imag(), a.real() * b.imag() + a.imag() * b.real()};
}

// Analysis window: about three periods, within 16 and 64 ms. Least squares keeps
// neighbouring harmonics apart even where their window responses overlap.
int windowLengthFor (double f0Hz)
{
    const double periods = 3.0 * sampleRate / std::max (f0Hz, 20.0);
    return std::clamp (2 * static_cast<int> (std::ceil (periods / 2.0)), 256, 1024);
}

// Passes of the least-squares refinement: each fits the residual of the previous one.
constexpr int leastSquaresPasses = 3;

// The noise filter's response at band k is 0.5 H[k] + 0.25 (H[k-1] + H[k+1]): the Hann
// window, multiplied onto the impulse response, smooths the magnitudes over three bands
// (mirrored at both ends, as the real spectrum is).
std::array<double, numNoiseBands> smoothOverBands (const std::array<double, numNoiseBands>& h)
{
    std::array<double, numNoiseBands> s{};
    for (int k = 0; k < numNoiseBands; ++k)
    {
        const double below = h[static_cast<size_t> (k == 0 ? 1 : k - 1)];
        const double above = h[static_cast<size_t> (k == numNoiseBands - 1 ? numNoiseBands - 2 : k + 1)];
        s[static_cast<size_t> (k)] = 0.5 * h[static_cast<size_t> (k)] + 0.25 * (below + above);
    }
    return s;
}
} // namespace

HarmonicAnalyser::HarmonicAnalyser() = default;

std::array<double, numNoiseBands>
HarmonicAnalyser::noiseMagnitudesFor (const std::array<double, numNoiseBands>& density)
{
    // Uniform noise in [-1, 1) has variance 1/3, so a flat magnitude m gives variance m^2 / 3.
    std::array<double, numNoiseBands> target{};
    for (size_t b = 0; b < target.size(); ++b)
        target[b] = std::sqrt (3.0 * density[b]);

    // Undo the smoothing over bands by a few multiplicative corrections, which keep the
    // magnitudes non-negative.
    auto magnitudes = target;
    for (int iteration = 0; iteration < 6; ++iteration)
    {
        const auto smoothed = smoothOverBands (magnitudes);
        for (size_t b = 0; b < magnitudes.size(); ++b)
            if (smoothed[b] > 0.0)
                magnitudes[b] *= target[b] / smoothed[b];
    }
    return magnitudes;
}

std::array<double, numNoiseBands> HarmonicAnalyser::noiseBandGains (const std::array<double, numNoiseBands>& magnitudes)
{
    auto response = smoothOverBands (magnitudes);
    for (auto& r : response)
        r = std::fabs (r) / std::sqrt (3.0);
    return response;
}

FrameAnalysis HarmonicAnalyser::analyse (const std::vector<double>& audio, int64_t centre,
                                         const PitchTrack& track) const
{
    FrameAnalysis result;
    auto& controls = result.controls;
    const double f0 = track.f0At (static_cast<double> (centre));
    const int length = windowLengthFor (f0);
    const int64_t start = centre - length / 2;
    const auto window = hannWindow (length, false);
    double windowSum = 0.0, windowSquares = 0.0;
    for (double w : window)
    {
        windowSum += w;
        windowSquares += w * w;
    }
    const auto n = static_cast<size_t> (length);

    std::vector<double> x (n);
    for (size_t i = 0; i < n; ++i)
    {
        const int64_t s = start + static_cast<int64_t> (i);
        x[i] = s >= 0 && s < static_cast<int64_t> (audio.size()) ? audio[static_cast<size_t> (s)] : 0.0;
    }

    // e^{i k theta(n)} for every sample and harmonic below 8000 Hz.
    const int usable = std::clamp (static_cast<int> (std::ceil (0.5 * sampleRate / f0)) - 1, 0, numHarmonics);
    const auto k = static_cast<size_t> (usable);
    std::vector<Complex> basis (n * k);
    for (size_t i = 0; i < n; ++i)
    {
        const double theta = track.phaseAt (static_cast<double> (start) + static_cast<double> (i));
        const Complex z{dmath::cos (theta), dmath::sin (theta)};
        Complex zk = z;
        for (size_t h = 0; h < k; ++h)
        {
            basis[i * k + h] = zk;
            zk = multiply (zk, z);
        }
    }

    // Least squares by refinement: demodulate the residual, add, repeat. The Hann-weighted
    // sinusoids are nearly orthogonal, so a few passes converge.
    auto& c = result.harmonics;
    std::vector<double> residual = x;
    const double scale = 2.0 / windowSum;
    for (int pass = 0; pass < leastSquaresPasses; ++pass)
    {
        std::array<Complex, numHarmonics> update{};
        for (size_t i = 0; i < n; ++i)
        {
            const double weighted = window[i] * residual[i];
            const Complex* b = basis.data() + i * k;
            for (size_t h = 0; h < k; ++h)
                update[h] += Complex{weighted * b[h].real(), -weighted * b[h].imag()};
        }
        for (size_t h = 0; h < k; ++h)
            c[h] += update[h] * scale;
        for (size_t i = 0; i < n; ++i)
        {
            double harmonic = 0.0;
            const Complex* b = basis.data() + i * k;
            for (size_t h = 0; h < k; ++h)
                harmonic += c[h].real() * b[h].real() - c[h].imag() * b[h].imag();
            residual[i] = x[i] - harmonic;
        }
    }

    double amplitude = 0.0;
    for (size_t h = 0; h < k; ++h)
    {
        // Written out rather than std::abs, whose hypot the library may round differently by machine.
        const double a = std::sqrt (c[h].real() * c[h].real() + c[h].imag() * c[h].imag());
        controls.distribution[h] = a;
        amplitude += a;
    }
    controls.amplitude = amplitude;
    if (amplitude > 0.0)
        for (auto& d : controls.distribution)
            d /= amplitude;

    // The residual's power per band, windowed, in the units of a variance density: white noise
    // of variance s^2 gives s^2 in every band.
    const int fftSize = length <= 512 ? 512 : 1024;
    const Fft& fft = fftSize == 512 ? fft512 : fft1024;
    std::vector<Complex> spectrum (static_cast<size_t> (fftSize));
    for (size_t i = 0; i < n; ++i)
        spectrum[i] = {window[i] * residual[i], 0.0};
    fft.forward (spectrum.data());

    const double binHz = sampleRate / fftSize;
    for (int band = 0; band < numNoiseBands; ++band)
    {
        const double low = (band - 0.5) * 125.0, high = (band + 0.5) * 125.0;
        double sum = 0.0;
        int count = 0;
        for (int bin = 0; bin <= fftSize / 2; ++bin)
        {
            const double hz = bin * binHz;
            if (hz < low || hz >= high)
                continue;
            const auto& s = spectrum[static_cast<size_t> (bin)];
            sum += s.real() * s.real() + s.imag() * s.imag();
            ++count;
        }
        const double value = count > 0 ? sum / count : 0.0;
        result.noiseDensity[static_cast<size_t> (band)] = value / windowSquares;
    }
    controls.noise = noiseMagnitudesFor (result.noiseDensity);
    return result;
}
} // namespace klov::tools
