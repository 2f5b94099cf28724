#pragma once

#include <cmath>
#include <numbers>
#include <vector>

namespace klov
{
/** The low-pass that the effect's input passes at the host rate before its analysis resamples
    it to 16000 Hz. The resampler filters nothing when it reads faster than one input sample per
    output sample, so without it every partial between 8000 Hz and the host's Nyquist frequency
    folds back below 8000 Hz, where it lands between the harmonics of a bright tone and makes
    the analysis hear another pitch.

    A linear-phase FIR, a Kaiser-windowed sinc designed for the host rate: flat within 0.01 dB up
    to 7000 Hz, at least 69 dB down from 8000 Hz on. Its delay is a constant (length − 1) / 2
    host samples, which the latency includes. At 16000 Hz and below there is nothing to fold and
    it passes its input on unchanged, with no delay.

    Each input sample is filtered once, as it arrives: the filter keeps the last length − 1 of
    them. prepare on the message thread; reset and process on the frame loop's thread (reset
    also while it is stopped), without allocation. */
class AntiAliasingFilter
{
public:
    static constexpr double passbandEdgeHz = 7000.0;
    static constexpr double stopbandEdgeHz = 8000.0;
    static constexpr double stopbandAttenuationDb = 70.0; // the design's; measured at least 69

    /** Taps at a host rate: 1 (a pass-through) at 16000 Hz and below, otherwise Kaiser's
        estimate for the attenuation over the transition band, made odd so that the delay is a
        whole number of samples (193 at 44100 Hz, 209 at 48000 Hz, 417 at 96000 Hz). */
    static int lengthFor (double sampleRate) noexcept
    {
        if (! (sampleRate > 16000.0))
            return 1;
        const double transition = 2.0 * std::numbers::pi * (stopbandEdgeHz - passbandEdgeHz) / sampleRate;
        const auto order = static_cast<int> (std::ceil ((stopbandAttenuationDb - 7.95) / (2.285 * transition)));
        return order + order % 2 + 1;
    }

    /** Host samples by which the output trails the input: (lengthFor − 1) / 2. */
    static int delayFor (double sampleRate) noexcept { return (lengthFor (sampleRate) - 1) / 2; }

    /** Designs the filter for the host rate and sizes it for blocks of up to maximumBlockSize
        samples; then resets. Allocates unless the rate and size are those it has already. */
    void prepare (double sampleRate, int maximumBlockSize);

    /** Forgets the input: what came before is silence. */
    void reset() noexcept;

    /** Filters `numSamples` samples (at most maximumBlockSize; `output` may be `input`). */
    void process (const float* input, float* output, int numSamples) noexcept;

    int getDelay() const noexcept { return (static_cast<int> (kernel.size()) - 1) / 2; }
    /** The taps, symmetric, summing to 1. */
    const std::vector<float>& getKernel() const noexcept { return kernel; }

private:
    std::vector<float> kernel { 1.0f };
    std::vector<float> line;   // the last length − 1 inputs, then the block being filtered
    double designedRate = 0.0; // the rate the kernel is for
};
} // namespace klov
