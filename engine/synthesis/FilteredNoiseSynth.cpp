#include "engine/synthesis/FilteredNoiseSynth.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr float twoPi = 6.2831855f; // 2π rounded to single precision
} // namespace

FilteredNoiseSynth::FilteredNoiseSynth()
{
    // The sizes are members declared after the buffers, so the buffers are sized here.
    window.assign ((size_t) irSize, 0.0f);
    output.assign ((size_t) frameSize, 0.0f);
    irSpectrum.assign ((size_t) fft128.getSize() * 2, 0.0f);
    paddedIr.assign ((size_t) fft512.getSize() * 2, 0.0f);
    noise.assign ((size_t) fft512.getSize() * 2, 0.0f);
    initWindow();
}

void FilteredNoiseSynth::initWindow() noexcept
{
    for (int i = 0; i < irSize; ++i)
        window[(size_t) i] = (1.0f - std::cos (static_cast<float> (i) * twoPi / static_cast<float> (irSize))) * 0.5f;

    // Peak (old index 64) to index 0, where the zero-phase response is centred.
    std::rotate (window.begin(), window.begin() + irSize / 2, window.end());
}

void FilteredNoiseSynth::reset() noexcept
{
    for (auto* buffer : { &output, &noise, &paddedIr, &irSpectrum })
        std::fill (buffer->begin(), buffer->end(), 0.0f);

    random.setSeed (42);
}

const std::vector<float>& FilteredNoiseSynth::render (const std::vector<float>& magnitudes) noexcept
{
    computeImpulseResponse (magnitudes);
    synthesize();
    return output;
}

void FilteredNoiseSynth::computeImpulseResponse (const std::vector<float>& magnitudes) noexcept
{
    jassert ((int) magnitudes.size() == numNoiseBands);

    // Real magnitudes, zero phase: the inverse transform mirrors bins 0..64 into a conjugate-
    // symmetric spectrum and leaves a real response, scaled by 1/128, centred on sample 0.
    std::fill (irSpectrum.begin(), irSpectrum.end(), 0.0f);
    const int bands = std::min (numNoiseBands, (int) magnitudes.size());

    for (int k = 0; k < bands; ++k)
        irSpectrum[(size_t) (2 * k)] = magnitudes[(size_t) k];

    fft128.performRealOnlyInverseTransform (irSpectrum.data());

    for (int i = 0; i < irSize; ++i)
        irSpectrum[(size_t) i] *= window[(size_t) i];

    // Centred on sample 64: a causal linear-phase filter of 128 taps.
    std::rotate (irSpectrum.begin(), irSpectrum.begin() + fft128.getSize() / 2, irSpectrum.begin() + irSize);

    std::fill (paddedIr.begin(), paddedIr.end(), 0.0f);
    std::copy_n (irSpectrum.begin(), irSize, paddedIr.begin());
}

void FilteredNoiseSynth::synthesize() noexcept
{
    for (auto& sample : noise)
        sample = 2.0f * random.nextFloat() - 1.0f;

    fft512.performRealOnlyForwardTransform (noise.data());
    fft512.performRealOnlyForwardTransform (paddedIr.data());

    // The spectra's product over the non-negative bins; the inverse mirrors the rest, so the
    // result is the 512-sample circular convolution of the noise with the filter.
    const int bins = fft512.getSize() / 2 + 1;

    for (int bin = 0; bin < bins; ++bin)
    {
        const float nr = noise[(size_t) (2 * bin)];
        const float ni = noise[(size_t) (2 * bin + 1)];
        const float ir = paddedIr[(size_t) (2 * bin)];
        const float ii = paddedIr[(size_t) (2 * bin + 1)];
        noise[(size_t) (2 * bin)] = nr * ir - ni * ii;
        noise[(size_t) (2 * bin + 1)] = nr * ii + ni * ir;
    }

    fft512.performRealOnlyInverseTransform (noise.data());
    copyOutput (noise);
}

void FilteredNoiseSynth::copyOutput (const std::vector<float>& source) noexcept
{
    const int start = (irSize - 1) / 2 - 1;
    std::copy_n (source.begin() + start, frameSize, output.begin());
}
