#pragma once

#include <juce_dsp/juce_dsp.h>

#include <optional>
#include <vector>

/** The additive half of the synthesis: numHarmonics sine oscillators at the integer multiples of
    the frame's fundamental, weighted by the timbre model's harmonic distribution and amplitude.

    One render() is one frame. Between frames the fundamental and every harmonic's amplitude glide
    linearly from the previous frame's values over the first half of the frame and hold for the
    second half; the phase runs on, so frames join without clicks.

    Single precision throughout, in a fixed order of operations: the timbre models were trained
    against exactly this rendering. The frame synthesiser owns one (60 harmonics, 320 samples, 16000 Hz). */
class HarmonicSynth
{
public:
    /** Sizes every buffer once; message thread. Allocates. */
    HarmonicSynth (int numHarmonics, int frameSize, float sampleRate);

    /** Renders one frame of frameSize samples at sampleRate. `harmonics` holds numHarmonics
        weights (the controls' harmonic distribution) and is rewritten in place with the
        band-limited, normalised amplitudes times `amplitude`. `f0` in Hz.
        Returns the frame, valid until the next render or reset. Frame loop; no allocation. */
    const std::vector<float>& render (std::vector<float>& harmonics, float amplitude, float f0) noexcept;

    /** Back to silence: phase 0, no fundamental to glide from, amplitudes from 0, buffers zero.
        Only while the frame loop is stopped; no allocation. */
    void reset() noexcept;

    /** Band limit at half the sample rate, normalise to a sum of 1 (a sum of 0 is left as it is),
        then scale by `amplitude`; in place. */
    void normaliseHarmonics (std::vector<float>& harmonics, float amplitude) const noexcept;

    /** The oscillator bank: f0Ramp (Hz per sample) becomes the phase increment, the phase runs on
        from the previous frame, and every output sample is the ascending-k sum of
        sin ((k + 1) × phase) × amplitudeRamps[k]. */
    void renderOscillators() noexcept;

    /** sin (x) for single-precision x, to within 2.5e-7 of std::sin (x) for |x| ≤ fastSineLimit:
        reduction by π in three parts (exact for |x| below the limit) and a minimax polynomial
        of degree 9 on [−π/2, π/2]. Branch-free, so loops over it vectorise. Larger arguments
        are left to std::sin by renderOscillators. */
    static forcedinline float fastSine (float x) noexcept
    {
        // q = x / π rounded to the nearest integer: adding and removing 1.5 × 2^23 drops the fraction
        // (round to nearest even), valid while |x / π| < 2^22.
        constexpr float roundingShift = 12582912.0f;
        constexpr float inversePi = 0.318309873f;
        const float q = (x * inversePi + roundingShift) - roundingShift;

        // r = x − qπ with π split into 9 + 9 + 24 bits: for |q| < 2^15 the first two products are
        // exact and so are their differences, so r is exact but for the last rounding.
        constexpr float piHigh = 3.140625f;
        constexpr float piMiddle = 9.670257568359375e-4f;
        constexpr float piLow = 6.27832947e-7f;
        const float r = ((x - q * piHigh) - q * piMiddle) - q * piLow;

        // sin (x) = (−1)^q sin (r); q − 2 round (q / 2) is 0 for even q and ±1 for odd q.
        const float halfQ = (q * 0.5f + roundingShift) - roundingShift;
        const float odd = q - 2.0f * halfQ;
        const float sign = 1.0f - 2.0f * (odd * odd);

        // Minimax odd polynomial for sin on [−π/2, π/2], absolute error below 2e-8.
        const float s = r * r;
        const float p = ((2.60002457e-6f * s - 1.98066016e-4f) * s + 8.33301712e-3f) * s - 0.166666567f;
        return sign * (r + r * s * p);
    }
    static constexpr float fastSineLimit = 100000.0f;

    /** Per-sample amplitude of harmonic k (0-based) in the last frame. */
    const std::vector<float>& getAmplitudeRamp (int k) const noexcept { return amplitudeRamps[(size_t) k]; }
    /** Per-sample fundamental of the last frame in Hz before renderOscillators, radians per sample after. */
    const std::vector<float>& getF0Ramp() const noexcept { return f0Ramp; }
    /** Per-sample phase of the fundamental in the last frame, radians, before the wrap. */
    const std::vector<float>& getPhases() const noexcept { return phases; }
    /** Every oscillator's samples of the last frame, frameSize rows × numHarmonics columns. */
    const juce::dsp::Matrix<float>& getOscillators() const noexcept { return oscillators; }
    /** The phase in radians the next frame continues from, in [0, 2π). */
    float getPhase() const noexcept { return phase; }

private:
    /** Samples 0..frameSize/2 − 1 run from `start` by accumulated equal steps towards `end`; the
        rest of the frame holds `end`. */
    void fillRamp (std::vector<float>& ramp, float start, float end) const noexcept;

    /** fillRamp of every harmonic's amplitude glide, from prevAmplitudes to `targets`. */
    void fillAmplitudeRamps (const std::vector<float>& targets) noexcept;

    std::vector<float> prevAmplitudes;
    float phase = 0.0f;
    std::optional<float> prevF0 { 0.0f };
    int numHarmonics;
    int frameSize;
    float sampleRate;
    std::vector<float> harmonicNumbers;
    std::vector<float> f0Ramp;
    std::vector<float> harmonicFrequencies;
    std::vector<float> phases;
    std::vector<float> output;
    std::vector<std::vector<float>> amplitudeRamps;
    juce::dsp::Matrix<float> oscillators;

    JUCE_DECLARE_NON_COPYABLE (HarmonicSynth)
};
