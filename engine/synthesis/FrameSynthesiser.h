#pragma once

#include "engine/common/FrameRecords.h"
#include "engine/synthesis/FilteredNoiseSynth.h"
#include "engine/synthesis/HarmonicSynth.h"

#include <juce_audio_basics/juce_audio_basics.h>

namespace klov
{
/** One frame's sound: the timbre model's controls become 320 samples of harmonics plus filtered
    noise at 16000 Hz, resampled to one hop at the host rate.

    Nothing that is not finite leaves it: controls that are not all finite give a silent frame,
    and a hop that overflows anyway (finite but huge controls, in the oscillator sums, the noise
    filter or the interpolation) is dropped for silence together with what it left behind in the
    interpolator and the oscillators. The resampler keeps its fractional position and history
    from frame to frame, so the hops join seamlessly.

    Threads: construction and prepare on the message thread (they allocate); reset while the
    frame loop is stopped; render on the frame loop, without lock or allocation. */
class FrameSynthesiser
{
public:
    static constexpr double modelSampleRate = 16000.0;
    static constexpr int frameLength = 320; // one frame at the model rate
    /** The harmonic synthesiser glides to a frame's controls over the first half of its hop and
        holds them over the second: a control that moves steadily from frame to frame sounds, on
        average, this many hops after the start of the hop of the frame that carries it, and a
        step between two frames is half crossed a quarter hop into the hop. */
    static constexpr double controlDelayInHops = 0.75;

    /** Both synthesisers sized for 60 harmonics and 320 samples at 16000 Hz; no hop yet.
        Allocates. */
    FrameSynthesiser();

    /** Sizes the hop for the host rate: hopSize host samples per frame. Allocates when the size
        changes, and only then; reset before the first render. */
    void prepare (double hostSampleRate, int hopSize);

    /** Back to silence: both synthesisers (the noise generator at its seed), the frame, the hop
        and the resampler's history and position. */
    void reset() noexcept;

    /** One frame of `controls` into the hop, which is returned (1 × hopSize, valid until the
        next render or reset). The harmonic distribution is rewritten in place with the
        amplitudes the oscillators played. Frame loop; no lock, no allocation. */
    const juce::AudioBuffer<float>& render (SynthesisControls& controls) noexcept;

private:
    /** Harmonics plus filtered noise of the controls into synthFrame; controls that are not
        all finite give a silent frame. */
    void synthesiseFrame (SynthesisControls& controls) noexcept;
    void silenceFrame() noexcept;
    /** synthFrame into hostHop at the host rate. A function of its own, so that the
        interpolation loop, most of a frame's work, is compiled apart from the code around it:
        compiled within render it made a frame some 5 % slower. */
    void resampleToHop() noexcept;

    double sampleRate = 0.0;
    int hopSize = 0;
    juce::WindowedSincInterpolator outputResampler; // 16000 Hz to host rate, one hop per frame
    juce::AudioBuffer<float> synthFrame;            // 1 × 320 at 16000 Hz
    juce::AudioBuffer<float> hostHop;               // 1 × hopSize
    FilteredNoiseSynth noiseSynth;
    HarmonicSynth harmonicSynth { SynthesisControls::numHarmonics, frameLength, static_cast<float> (modelSampleRate) };

    JUCE_DECLARE_NON_COPYABLE (FrameSynthesiser)
};
} // namespace klov
