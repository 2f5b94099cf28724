// The effect's frame loop: each hop's features heard in the window at the head of the input queue,
// resampled to 16000 Hz and given to the embedded feature-extraction model. The pipeline is driven
// the way the effect's block routine drives it (append a block, run the frame loop, pull a block).
// Where a test must know what the timbre model computes it plays the closed-form fixture:
// amplitude = f0Scaled + pwScaled, harmonic weights ∝ k + 1, noise magnitudes = pwScaled × (k + 1).
#include "engine/pipeline/InferencePipeline.h"

#include "engine/common/FeatureScaling.h"
#include "engine/pipeline/AudioFifo.h"
#include "tests/support/AllocationCounter.h"
#include "tests/support/ParameterStateFixture.h"
#include "tests/support/SpectrumAnalysis.h"
#include "tests/support/TimbreModelFixture.h"
#include "variants/EffectFeatureSource.h"
#include "variants/EffectInputGuard.h"
#include "variants/EffectInputStep.h"
#include "variants/PluginVariants.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>

namespace
{
using klov::InferencePipeline;
using klov::Variant;
using namespace klov::test;

ModelEntry closedFormEntry()
{
    const auto bytes = makeTimbreModel();
    return ModelEntry ("ClosedForm", {}, bytes.data(), bytes.size());
}

/** Scaled power as the feature model reports it: dB × 0.0125 + 1, floored at −80 dB. */
double scaledPower (double meanSquare)
{
    return std::max (10.0 * std::log10 (meanSquare), -80.0) * 0.0125 + 1.0;
}

/** A pipeline over the effect's parameters, prepared for one host rate, with the closed-form
    timbre model. */
class EffectRig
{
public:
    explicit EffectRig (double rate = 48000.0) : sampleRate (rate)
    {
        pipeline.reset(); // as the processor's constructor does
        pipeline.prepare (sampleRate);
        EXPECT_TRUE (pipeline.loadModel (closedFormEntry()));
    }

    ~EffectRig() { pipeline.stopTimer(); }

    /** The input in blocks of blockSize, each as the offline block routine handles it: appended,
        the frame loop, one block pulled (silent when the queue cannot fill it). */
    std::vector<float> play (const std::vector<float>& input, int blockSize)
    {
        std::vector<float> output;
        juce::AudioBuffer<float> block (1, blockSize);
        for (size_t start = 0; start < input.size(); start += (size_t) blockSize)
        {
            const int length = static_cast<int> (std::min (input.size() - start, (size_t) blockSize));
            block.setSize (1, length, false, false, true);
            block.copyFrom (0, 0, input.data() + start, length);
            pipeline.appendInput (block);
            pipeline.processFrames();
            EXPECT_LT (pipeline.getNumInputSamplesReady(), pipeline.getFrameSize()); // every whole window done
            block.clear();
            pipeline.pullOutput (block);
            output.insert (output.end(), block.getReadPointer (0), block.getReadPointer (0) + length);
        }
        return output;
    }

    /** The published scaled power after the reset (nothing analysed yet), then after every hop
        of input, one at a time, so that each frame loop runs exactly one frame: entry k is the
        frame whose window ends at input sample k × hop. */
    std::vector<float> powerPerHop (const std::vector<float>& input)
    {
        const int hop = pipeline.getHopSize();
        std::vector<float> powers;
        pipeline.processFrames();
        powers.push_back (pipeline.getCurrentPowerFeature());
        juce::AudioBuffer<float> block (1, hop);
        for (size_t start = 0; start + (size_t) hop <= input.size(); start += (size_t) hop)
        {
            block.copyFrom (0, 0, input.data() + start, hop);
            pipeline.appendInput (block);
            const int before = pipeline.getNumOutputSamplesReady();
            pipeline.processFrames();
            EXPECT_EQ (pipeline.getNumOutputSamplesReady() - before, hop); // one frame
            pipeline.pullOutput (block);
            powers.push_back (pipeline.getCurrentPowerFeature());
        }
        return powers;
    }

    double sampleRate;
    ParameterStateFixture parameters { Variant::Effect };
    InferencePipeline pipeline { parameters.parameters(), klov::makePluginVariant (Variant::Effect)->makeFrameParts (parameters.parameters()) };
};

/** A steady tone: `numHarmonics` harmonics of f0 with amplitudes `amplitude` / k. */
std::vector<float> tone (double f0, double amplitude, int numHarmonics, double seconds, double rate)
{
    std::vector<float> samples (static_cast<size_t> (seconds * rate));
    for (size_t i = 0; i < samples.size(); ++i)
    {
        double sample = 0.0;
        for (int k = 1; k <= numHarmonics; ++k)
            sample += amplitude / k * std::sin (2.0 * std::numbers::pi * f0 * k * static_cast<double> (i) / rate);
        samples[i] = static_cast<float> (sample);
    }
    return samples;
}

double toneMeanSquare (double amplitude, int numHarmonics)
{
    double sum = 0.0;
    for (int k = 1; k <= numHarmonics; ++k)
        sum += 0.5 * (amplitude / k) * (amplitude / k);
    return sum;
}

// ---- Silence --------------------------------------------------------------------------------------

TEST (EffectFeatureSource, DigitalSilenceDrivesTheModelWithZeroPowerLessTheInputGain)
{
    // Only the noise part plays, whose magnitudes are the power the model hears × (band + 1):
    // silence out means the model heard exactly 0.
    EffectRig rig (44100.0);
    rig.parameters.set ("HarmonicGain", 0.0f);

    // Right after the reset the queue holds the silence the first window reaches back into: one
    // hop of input completes it, and one hop comes out.
    rig.pipeline.processFrames();
    EXPECT_EQ (rig.pipeline.getNumOutputSamplesReady(), 0);
    juce::AudioBuffer<float> hop (1, 882);
    hop.clear();
    rig.pipeline.appendInput (hop);
    rig.pipeline.processFrames();
    EXPECT_EQ (rig.pipeline.getNumOutputSamplesReady(), 882);
    EXPECT_EQ (rig.pipeline.getNumInputSamplesReady(), 2823 - 882);
    EXPECT_EQ (rig.pipeline.getCurrentPowerFeature(), 0.0f); // −80 dB
    // A pitch is reported all the same, within the model's range of about 31.7 to 2005.5 Hz.
    EXPECT_GE (rig.pipeline.getCurrentPitchFeature(), klov::hzToScaledMidi (31.0f));
    EXPECT_LE (rig.pipeline.getCurrentPitchFeature(), klov::hzToScaledMidi (2010.0f));

    const std::vector<float> silence (44100, 0.0f);
    EXPECT_EQ (peakAbsolute (rig.play (silence, 512)), 0.0);

    // "InputGain" is subtracted from what the model hears, not from what is published.
    rig.parameters.set ("InputGain", -0.25f);
    const auto offset = rig.play (silence, 512);
    EXPECT_GT (rms (std::span (offset).subspan (4410)), 1e-3);
    EXPECT_EQ (rig.pipeline.getCurrentPowerFeature(), 0.0f);
}

// ---- What the analysis hears ------------------------------------------------------------------------

TEST (EffectFeatureSource, AToneIsHeardAtItsPitchAndPowerAtEveryHostRate)
{
    struct Case
    {
        double rate;
        int shift;
    };
    constexpr double f0 = 330.0, amplitude = 0.3;
    constexpr int numHarmonics = 6; // up to 1980 Hz, far below 8000 Hz: nothing lost or folded
    for (const auto& [rate, shift] : { Case { 16000, 0 }, Case { 22050, 0 }, Case { 44100, 0 }, Case { 48000, 0 },
                                       Case { 96000, 0 }, Case { 48000, 12 }, Case { 44100, -7 } })
    {
        SCOPED_TRACE (testing::Message() << rate << " Hz, shift " << shift);
        EffectRig rig (rate);
        rig.parameters.set ("PitchShift", static_cast<float> (shift));
        rig.play (tone (f0, amplitude, numHarmonics, 0.5, rate), 512);

        // The window holds about 21 periods, so the mean square of whole and partial periods
        // is within 0.05 dB of the tone's; but its first samples are interpolated partly from the
        // end of the previous window, which the interpolator carries over, and that moves the
        // power heard by up to 0.2 dB, as the tone's phase at the join falls. 0.25 dB allowed,
        // 0.003125 on the scaled power.
        EXPECT_NEAR (rig.pipeline.getCurrentPowerFeature(), scaledPower (toneMeanSquare (amplitude, numHarmonics)),
                     0.003125);
        // The published pitch is the analysed one moved by the shift; a resampling at the wrong
        // ratio would move it by as much as the ratio is off. 10 cents allowed.
        const float expected = klov::hzToScaledMidi (klov::shiftFrequency (static_cast<float> (f0), shift));
        EXPECT_NEAR (rig.pipeline.getCurrentPitchFeature(), expected, 0.1 / 127.0);
    }
}

TEST (EffectFeatureSource, WhatLiesAbove8000HzNeverReachesTheAnalysisAndWhatLiesBelow7000HzDoes)
{
    // The analysis hears the input at 16000 Hz: a partial above 8000 Hz would fold back below it
    // and be heard at another frequency. The power the analysis reports is the mean square of the
    // 1024 samples it heard, so a loud sine (+37 dB, far above the −80 dB floor even 60 dB down)
    // shows what of it reached the model.
    struct Case
    {
        double rate, frequency;
        bool passes;
    };
    constexpr double amplitude = 100.0;
    const double sineDb = 20.0 * std::log10 (amplitude) - 10.0 * std::log10 (2.0);
    for (const auto& [rate, frequency, passes] :
         { Case { 48000, 1000, true }, Case { 48000, 4000, true }, Case { 48000, 7000, true },
           Case { 48000, 9000, false }, Case { 48000, 12000, false }, Case { 48000, 20000, false },
           Case { 44100, 6999, true }, Case { 44100, 8500, false }, Case { 44100, 15000, false },
           Case { 44100, 21900, false }, Case { 96000, 7000, true }, Case { 96000, 9000, false },
           Case { 96000, 30000, false }, Case { 96000, 47000, false } })
    {
        SCOPED_TRACE (testing::Message() << frequency << " Hz at " << rate << " Hz");
        EffectRig rig (rate);
        std::vector<float> sine (static_cast<size_t> (0.5 * rate));
        for (size_t i = 0; i < sine.size(); ++i)
            sine[i] = static_cast<float> (amplitude * std::sin (2.0 * std::numbers::pi * frequency * i / rate));
        rig.play (sine, 512);

        const double heardDb = (static_cast<double> (rig.pipeline.getCurrentPowerFeature()) - 1.0) / 0.0125;
        if (passes)
            EXPECT_NEAR (heardDb, sineDb, 1.0);
        else
            EXPECT_LT (heardDb, sineDb - 60.0);
    }
}

TEST (EffectFeatureSource, EachHopAnalysesAWholeWindowOneHopAfterThePrevious)
{
    // A short burst in silence is heard by every window that holds it, and by no other: windows
    // of frameSize samples that start one hop apart, each read without being consumed. Window k
    // covers the input's [k hop − frameSize, k hop), earlier by the input's low-pass (which also
    // spreads the burst over its 193 or 209 taps) and interpolator, some 200 samples. A burst a
    // quarter of a hop in lies clear of every window's edge, so exactly three windows hold it
    // (frameSize is 3.2 hops).
    for (const double rate : { 44100.0, 48000.0 })
    {
        SCOPED_TRACE (rate);
        EffectRig rig (rate);
        const int hop = rig.pipeline.getHopSize();
        const int burstHop = 10, burstStart = burstHop * hop + hop / 4, burstLength = 64;

        std::vector<float> input (static_cast<size_t> (20 * hop), 0.0f);
        double energy = 0.0;
        for (int i = 0; i < burstLength; ++i)
        {
            const double envelope = 0.5 - 0.5 * std::cos (2.0 * std::numbers::pi * (i + 0.5) / burstLength);
            const auto sample = static_cast<float> (envelope * std::sin (2.0 * std::numbers::pi * 1000.0 * i / rate));
            input[(size_t) (burstStart + i)] = sample;
            energy += static_cast<double> (sample) * static_cast<double> (sample);
        }

        const auto powers = rig.powerPerHop (input);
        // At 16000 Hz the burst keeps its energy over 1 / ratio as many samples, among 1024.
        const double heard = scaledPower (energy * 16000.0 / rate / 1024.0);
        for (size_t k = 0; k < powers.size(); ++k)
        {
            const bool holdsBurst = k >= burstHop + 1 && k <= burstHop + 3;
            if (holdsBurst)
                EXPECT_NEAR (powers[k], heard, 0.5 * 0.0125) << "hop " << k; // 0.5 dB: the burst's edges
            else
                EXPECT_LT (powers[k], scaledPower (1e-6)) << "hop " << k;   // below −60 dB
        }
    }
}

TEST (EffectFeatureSource, TheInputInterpolatorCarriesItsHistoryFromWindowToWindow)
{
    // At 16000 Hz the interpolator reads one sample per output sample, so it is a fixed filter of
    // the last 200 samples it has read, centred 100 samples back (its kernel is measured here
    // with an impulse). The samples it has read before window k are not those that precede the
    // window in the input but the end of the previous window, one hop earlier; only the
    // pipeline's reset clears them. The input's level grows from hop to hop, so what is carried
    // is louder than what really precedes each window.
    constexpr double rate = 16000.0;
    std::vector<double> kernel (200);
    {
        juce::WindowedSincInterpolator interpolator;
        std::vector<float> impulse (200, 0.0f), response (200);
        impulse[0] = 1.0f;
        interpolator.process (1.0, impulse.data(), response.data(), 200, 200, 0);
        std::copy (response.begin(), response.end(), kernel.begin()); // kernel[n]: n samples back
    }

    std::vector<float> input (16000);
    uint32_t noise = 12345;
    for (size_t i = 0; i < input.size(); ++i)
    {
        noise = noise * 1664525u + 1013904223u;
        const double white = (noise >> 8) / double (1 << 24) - 0.5;
        input[i] = static_cast<float> (white * std::pow (10.0, static_cast<double> (i) / 4000.0) * 0.01);
    }
    const auto at = [&] (int index) { return index >= 0 ? static_cast<double> (input[(size_t) index]) : 0.0; };

    /** Mean square of window k's 1024 analysis samples when the interpolator had last read the
        200 samples before input index `historyEnd`. */
    const auto analysedPower = [&] (int k, int historyEnd)
    {
        const int start = 320 * k - 1024;
        double sum = 0.0;
        for (int j = 0; j < 1024; ++j)
        {
            double value = 0.0;
            for (int n = 0; n < 200; ++n)
                value += kernel[(size_t) n] * (j - n >= 0 ? at (start + j - n) : at (historyEnd + j - n));
            sum += value * value;
        }
        return scaledPower (sum / 1024.0);
    };

    EffectRig rig (rate);
    const auto powers = rig.powerPerHop (input);
    for (int k = 5; k < static_cast<int> (powers.size()); ++k)
    {
        const int start = 320 * k - 1024;
        const double carried = analysedPower (k, start - 320 + 1024); // the previous window's end
        const double preceding = analysedPower (k, start);
        // The feature model's mean square in single precision: 0.01 dB.
        EXPECT_NEAR (powers[(size_t) k], carried, 0.01 * 0.0125) << "hop " << k;
        EXPECT_GT (std::abs (carried - preceding), 0.05 * 0.0125) << "hop " << k;
    }
}

TEST (EffectFeatureSource, HowTheInputIsCutIntoBlocksChangesNothing)
{
    // Every hop's analysis depends on the input stream alone, and offline the output never runs
    // short, so the output is the same to the bit whether the host sends single samples, blocks
    // shorter than a hop or several hops at once.
    constexpr double rate = 44100.0;
    std::vector<float> input (static_cast<size_t> (2.5 * rate), 0.0f);
    double phase = 0.0;
    for (size_t i = 0; i < static_cast<size_t> (2.0 * rate); ++i)
    {
        const double t = static_cast<double> (i) / rate;
        phase += 2.0 * std::numbers::pi * 200.0 * std::pow (4.0, t / 2.0) / rate; // 200 to 800 Hz
        input[i] = static_cast<float> (std::sin (t * 2.0) * 0.5 * (std::sin (phase) + 0.3 * std::sin (2.0 * phase)));
    }

    const auto reference = EffectRig (rate).play (input, 882);
    ASSERT_GT (rms (reference), 0.01);
    for (const int blockSize : { 1, 100, 1000, 4096 })
        EXPECT_EQ (EffectRig (rate).play (input, blockSize), reference) << blockSize;
}

TEST (EffectFeatureSource, PreparingAgainStartsTheAnalysisAfresh)
{
    // A render that ends loud leaves its samples in the input interpolator's history: the reset
    // must clear it along with everything else, or the next render's first windows would differ.
    constexpr double rate = 48000.0;
    const auto input = tone (220.0, 0.4, 4, 1.0, rate);
    EffectRig rig (rate);
    const auto first = rig.play (input, 480);
    {
        ScopedAllocationCounter counter;
        rig.pipeline.prepare (rate);
        if (ScopedAllocationCounter::isAvailable())
        {
            EXPECT_EQ (counter.getNumAllocations(), 0u);
        }
    }
    EXPECT_EQ (rig.pipeline.getNumInputSamplesReady(), 3072 - 960);
    EXPECT_EQ (rig.play (input, 480), first);
}

// ---- Input the block routine would never let through -----------------------------------------------

TEST (EffectFeatureSource, AnAnalysisThatIsNotFiniteIsHeardAsSilence)
{
    // The effect's block routine bounds its input; fed directly, the pipeline still keeps what it
    // publishes and plays finite, and hears the tone again once the spoilt samples have left its
    // windows and its interpolator.
    constexpr float nan = std::numeric_limits<float>::quiet_NaN();
    constexpr float infinity = std::numeric_limits<float>::infinity();
    constexpr double rate = 48000.0;
    const auto clean = tone (220.0, 0.4, 4, 1.0, rate);
    EffectRig cleanRig (rate);
    cleanRig.play (clean, 480);
    for (const float spoilt : { nan, infinity, -infinity, 3e38f, 1e30f })
    {
        SCOPED_TRACE (spoilt);
        EffectRig rig (rate);
        auto input = clean;
        for (size_t i = 4800; i < 14400; ++i)
            input[i] = (i % 2 == 0) ? spoilt : -spoilt;

        juce::AudioBuffer<float> block (1, 480);
        bool published = true, played = true;
        for (size_t start = 0; start < input.size(); start += 480)
        {
            block.copyFrom (0, 0, input.data() + start, 480);
            rig.pipeline.appendInput (block);
            rig.pipeline.processFrames();
            published = published && std::isfinite (rig.pipeline.getCurrentPitchFeature())
                        && std::isfinite (rig.pipeline.getCurrentPowerFeature());
            block.clear();
            rig.pipeline.pullOutput (block);
            played = played && block.getMagnitude (0, 0, 480) < 1e6f && std::isfinite (block.getMagnitude (0, 0, 480));
        }
        EXPECT_TRUE (published);
        EXPECT_TRUE (played);
        // The last windows and the interpolator's history hold clean samples only.
        EXPECT_EQ (rig.pipeline.getCurrentPowerFeature(), cleanRig.pipeline.getCurrentPowerFeature());
        EXPECT_EQ (rig.pipeline.getCurrentPitchFeature(), cleanRig.pipeline.getCurrentPitchFeature());
    }
}

// ---- Real-time safety --------------------------------------------------------------------------------

TEST (EffectFeatureSource, AppendFrameLoopAndPullAllocateNothingInSteadyState)
{
    if (! ScopedAllocationCounter::isAvailable())
        GTEST_SKIP() << "allocation counting is not compiled into sanitizer builds";

    // The frame loop's every hop runs the feature-extraction model on this thread (its worker
    // threads are its own); the closed-form timbre model allocates nothing of its own, nor do the
    // input's filter and resampler.
    constexpr double rate = 44100.0;
    EffectRig rig (rate);
    const auto input = tone (330.0, 0.3, 5, 2.0, rate);
    rig.play (std::vector<float> (input.begin(), input.begin() + 22050), 512); // the hand-over

    juce::AudioBuffer<float> block (1, 512);
    ScopedAllocationCounter counter;
    for (size_t start = 22050; start + 512 <= input.size(); start += 512)
    {
        block.copyFrom (0, 0, input.data() + start, 512);
        rig.pipeline.appendInput (block);
        rig.pipeline.processFrames();
        rig.pipeline.pullOutput (block);
    }
    EXPECT_EQ (counter.getNumAllocations(), 0u);
    EXPECT_EQ (counter.getNumDeallocations(), 0u);
}

// ---- The feature source alone ---------------------------------------------------------------------

TEST (EffectFeatureSource, AloneHearsAToneInTheWindowAtTheHeadOfTheQueueAndLeavesItThere)
{
    // No pipeline, no timbre model: a queue primed as the pipeline primes it, one window of a
    // 220 Hz tone, and the source asked for the frames the queue holds.
    constexpr double rate = 48000.0;
    constexpr int frameSize = 3072, hop = 960;
    klov::EffectFeatureSource source;
    source.prepare (rate, frameSize, hop);
    source.reset();
    EXPECT_EQ (source.inputNeededForFrame (frameSize, hop), frameSize);

    AudioFifo queue;
    const auto input = tone (220.0, 0.5, 1, 1.0, rate);
    queue.push (input.data(), static_cast<int> (input.size()));

    std::vector<klov::AudioFeatures> frames;
    while (queue.getNumReady() >= frameSize)
    {
        const int before = queue.getNumReady();
        frames.push_back (source.nextFeatures (queue));
        EXPECT_EQ (queue.getNumReady(), before) << "the window stays for the frame loop to consume";
        queue.advance (hop);
    }
    ASSERT_GT (frames.size(), 10u);
    // Past the first frames, whose interpolator history starts from silence.
    for (size_t k = 4; k < frames.size(); ++k)
    {
        EXPECT_NEAR (1200.0 * std::log2 (static_cast<double> (frames[k].f0Hz) / 220.0), 0.0, 50.0) << "frame " << k;
        EXPECT_NEAR (static_cast<double> (frames[k].pwScaled), scaledPower (toneMeanSquare (0.5, 1)), 0.05) << "frame " << k;
    }
}

TEST (EffectInputStep, AloneMakesWhatTheAnalysisCannotTakeHarmlessAndIgnoresMidi)
{
    klov::EffectInputStep step;
    const float inf = std::numeric_limits<float>::infinity();
    std::vector<float> samples { 0.25f, std::numeric_limits<float>::quiet_NaN(), inf, -inf, 1.0e6f, -1.0e6f,
                                 std::numeric_limits<float>::denorm_min(), -0.5f };
    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::noteOn (1, 60, 1.0f), 0);
    step.take (samples.data(), static_cast<int> (samples.size()), midi, 0, true, 0);
    EXPECT_EQ (samples, (std::vector<float> { 0.25f, 0.0f, 0.0f, 0.0f, klov::maximumInputMagnitude,
                                              -klov::maximumInputMagnitude, 0.0f, -0.5f }));
}
} // namespace
