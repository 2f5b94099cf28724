#pragma once

#include <juce_dsp/juce_dsp.h>

#include <vector>

/** The noise half of the synthesis: each frame turns 65 noise-band magnitudes (0..8000 Hz in
    125 Hz steps at 16000 Hz) into a 128-tap linear-phase filter and filters 512 samples of fresh
    white noise with it by fast (circular) convolution, keeping 320 samples.

    The generator restarts from seed 42 at every reset, so the noise is repeatable. Single
    precision throughout. The frame synthesiser owns one. */
class FilteredNoiseSynth
{
public:
    static constexpr int numNoiseBands = 65;

    /** Builds both transforms and the window and sizes every buffer once; message thread.
        Allocates. */
    FilteredNoiseSynth();

    /** The filter of this frame's magnitudes (numNoiseBands values) into the padded response:
        zero-phase inverse transform, Hann window, shifted to be causal with its centre at sample
        64. Frame loop; no allocation. */
    void computeImpulseResponse (const std::vector<float>& magnitudes) noexcept;

    /** Filters 1024 fresh draws (the transform reads the first 512) with the response from
        computeImpulseResponse into the frame's output; the padded response holds its spectrum
        afterwards, so every call needs a computeImpulseResponse before it. Frame loop; no
        allocation. */
    void synthesize() noexcept;

    /** computeImpulseResponse, then synthesize; returns the frame's 320 samples, valid until the
        next call or reset. Frame loop; no allocation. */
    const std::vector<float>& render (const std::vector<float>& magnitudes) noexcept;

    /** Buffers zero, generator back to seed 42. Only while the frame loop is stopped. */
    void reset() noexcept;

    /** output[n] = source[(irSize − 1) / 2 − 1 + n] for the frame's samples. */
    void copyOutput (const std::vector<float>& source) noexcept;

    /** The frame's samples (320). */
    const std::vector<float>& getOutput() const noexcept { return output; }
    /** The padded filter: 128 taps then zeros, between computeImpulseResponse and synthesize. */
    const std::vector<float>& getPaddedImpulseResponse() const noexcept { return paddedIr; }
    /** The rotated periodic Hann window, peak at index 0. */
    const std::vector<float>& getWindow() const noexcept { return window; }

private:
    void initWindow() noexcept;

    std::vector<float> window;
    std::vector<float> output;
    std::vector<float> paddedIr;
    std::vector<float> noise;
    std::vector<float> irSpectrum;
    int irSize = 128;
    int frameSize = 320;
    juce::dsp::FFT fft128 { 7 };
    juce::dsp::FFT fft512 { 9 };
    juce::Random random;

    JUCE_DECLARE_NON_COPYABLE (FilteredNoiseSynth)
};
