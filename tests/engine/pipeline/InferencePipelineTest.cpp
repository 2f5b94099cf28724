// The frame loop between the two queues, driven the way the block routine drives it: push a host
// block, run the frame loop, pull a block. Timbre models are fixtures whose outputs are known:
// amplitude = f0Scaled + pwScaled, harmonic weights ∝ k + 1, noise magnitudes = pwScaled × (k + 1).
#include "engine/pipeline/InferencePipeline.h"

#include "engine/models/BuiltInModels.h"
#include "engine/notes/MidiNoteSource.h"
#include "engine/common/FeatureScaling.h"
#include "tests/support/AllocationCounter.h"
#include "tests/support/ParameterStateFixture.h"
#include "tests/support/SpectrumAnalysis.h"
#include "tests/support/StandardErrorCapture.h"
#include "tests/support/TimbreModelFixture.h"
#include "variants/PluginVariants.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <limits>
#include <thread>

namespace
{
using klov::InferencePipeline;
using klov::Variant;
using namespace klov::test;

constexpr float nan = std::numeric_limits<float>::quiet_NaN();
constexpr float infinity = std::numeric_limits<float>::infinity();

ModelEntry fixtureEntry (const TimbreModelSpec& spec = {}, const char* name = "Fixture")
{
    const auto bytes = makeTimbreModel (spec);
    return ModelEntry (name, {}, bytes.data(), bytes.size());
}

/** A model that is silent without a note: every harmonic weight NaN, so amplitude 0, and noise
    magnitudes pwScaled × (k + 1), 0 at zero power. */
ModelEntry silentWithoutNoteEntry()
{
    TimbreModelSpec spec;
    spec.outputOffsets[TensorRole::Harmonics] = std::vector<float> (60, nan);
    return fixtureEntry (spec, "Silent");
}

ModelEntry brokenEntry()
{
    const std::vector<uint8_t> bytes (1000, 0x42);
    return ModelEntry ("Broken", {}, bytes.data(), bytes.size());
}

struct TimedMidi
{
    int samplePosition;
    juce::MidiMessage message;
};

/** A pipeline over the instrument's parameters, prepared for one host rate. */
class PipelineRig
{
public:
    explicit PipelineRig (double rate = 48000.0, int maximumBlockSize = 512) : sampleRate (rate)
    {
        pipeline.reset(); // as the processor's constructor does
        pipeline.prepare (sampleRate, maximumBlockSize);
    }

    ~PipelineRig() { pipeline.stopTimer(); }

    void load (const ModelEntry& entry) { ASSERT_TRUE (pipeline.loadModel (entry)); }

    /** numSamples of output in blocks of blockSize (the last one shorter), each block as the
        offline block routine handles it. */
    std::vector<float> render (int numSamples, int blockSize, const std::vector<TimedMidi>& events = {})
    {
        std::vector<float> output;
        juce::AudioBuffer<float> block (1, blockSize);
        for (int start = 0; start < numSamples; start += blockSize)
        {
            const int length = std::min (blockSize, numSamples - start);
            juce::MidiBuffer midi;
            for (const auto& event : events)
                if (event.samplePosition >= start && event.samplePosition < start + length)
                    midi.addEvent (event.message, event.samplePosition - start);

            block.setSize (1, length, false, false, true);
            block.clear();
            pipeline.pushInput (block, midi);
            pipeline.processFrames();
            block.clear();
            pipeline.pullOutput (block);
            output.insert (output.end(), block.getReadPointer (0), block.getReadPointer (0) + length);
        }
        return output;
    }

    double sampleRate;
    ParameterStateFixture parameters;
    InferencePipeline pipeline { parameters.parameters(), klov::makePluginVariant (Variant::Instrument)->makeFrameParts (parameters.parameters()) };
};

std::span<const float> slice (const std::vector<float>& samples, double fromSeconds, double toSeconds, double rate)
{
    const auto from = static_cast<size_t> (fromSeconds * rate);
    const auto to = std::min (samples.size(), static_cast<size_t> (toSeconds * rate));
    return std::span<const float> (samples).subspan (from, to - from);
}

bool allFinite (std::span<const float> samples)
{
    return std::all_of (samples.begin(), samples.end(), [] (float s) { return std::isfinite (s); });
}

// ---- Sizes, the stream's start and the frame grid ------------------------------------------------

TEST (InferencePipeline, SizesFollowTheHostRate)
{
    struct Case
    {
        double rate;
        int frameSize, hopSize;
    };
    for (const auto& [rate, frameSize, hopSize] : { Case { 22050, 1412, 441 }, Case { 44100, 2823, 882 },
                                                    Case { 48000, 3072, 960 }, Case { 88200, 5645, 1764 },
                                                    Case { 96000, 6144, 1920 }, Case { 16000, 1024, 320 } })
    {
        PipelineRig rig (rate);
        EXPECT_EQ (rig.pipeline.getFrameSize(), frameSize) << rate;
        EXPECT_EQ (rig.pipeline.getHopSize(), hopSize) << rate;
        // The silence before the stream that the first window reaches back into.
        EXPECT_EQ (rig.pipeline.getNumInputSamplesReady(), frameSize - hopSize) << rate;
        EXPECT_EQ (rig.pipeline.getNumOutputSamplesReady(), 0) << rate;
    }
}

TEST (InferencePipeline, TheInstrumentsFirstFrameRunsOnceTheBlockHoldingItsFirstSampleHasCome)
{
    // Frame k applies the note events up to input position k × hop, so it may run as soon as the
    // block holding that sample is in.
    PipelineRig rig (44100.0);
    rig.load (fixtureEntry());
    rig.pipeline.processFrames();
    EXPECT_EQ (rig.pipeline.getNumOutputSamplesReady(), 0);

    juce::AudioBuffer<float> block (1, 1);
    block.clear();
    rig.pipeline.pushInput (block, {});
    rig.pipeline.processFrames();
    EXPECT_EQ (rig.pipeline.getNumOutputSamplesReady(), 882);
    EXPECT_EQ (rig.pipeline.getNumInputSamplesReady(), 2823 - 882 + 1 - 882);

    // The next frame starts at input sample 882: it waits for the block that holds it.
    block.setSize (1, 881, false, false, true);
    block.clear();
    rig.pipeline.pushInput (block, {});
    rig.pipeline.processFrames();
    EXPECT_EQ (rig.pipeline.getNumOutputSamplesReady(), 882);
    block.setSize (1, 1, false, false, true);
    rig.pipeline.pushInput (block, {});
    rig.pipeline.processFrames();
    EXPECT_EQ (rig.pipeline.getNumOutputSamplesReady(), 2 * 882);
}

TEST (InferencePipeline, TheFirstFrameIsPlayedThePlacementAfterTheStreamStartsAndEveryHopOnTheGrid)
{
    // A model that sounds from the first frame on: the output is exactly silent before the first
    // frame's position and sounds from there, whatever the blocks.
    for (const int blockSize : { 1, 64, 960, 1000, 4096 })
    {
        SCOPED_TRACE (blockSize);
        PipelineRig rig (48000.0, blockSize);
        rig.load (fixtureEntry());
        const int placement = rig.pipeline.getLatency().placement();
        const auto output = rig.render (placement + 9600, blockSize);
        EXPECT_EQ (peakAbsolute (std::span (output).first ((size_t) placement - 400)), 0.0);
        EXPECT_GT (peakAbsolute (std::span (output).subspan ((size_t) placement + 400, 960)), 0.1);
        EXPECT_EQ (rig.pipeline.getNumDropouts(), 0);
    }
}

TEST (InferencePipeline, ANoteInsideAFrameSoundsExactlyAsOneOnTheNextBoundary)
{
    // Frame k applies the events up to k × hop: a note-on one sample after a boundary waits for
    // the next one, and then plays exactly as a note-on there. Whatever the blocks.
    const auto renderWith = [] (int noteAt, int blockSize) {
        PipelineRig rig (48000.0, 1024);
        rig.parameters.set ("InputGain", -0.3f); // the noise part plays too
        rig.load (fixtureEntry());
        return rig.render (48000, blockSize, { { noteAt, juce::MidiMessage::noteOn (1, 72, 1.0f) },
                                               { 30 * 960, juce::MidiMessage::noteOff (1, 72) } });
    };
    const auto onTheBoundary = renderWith (10 * 960, 480);
    for (const auto& [noteAt, blockSize] : { std::pair { 9 * 960 + 1, 480 }, std::pair { 10 * 960 - 1, 480 },
                                             std::pair { 9 * 960 + 500, 1 }, std::pair { 10 * 960, 1024 },
                                             std::pair { 9 * 960 + 17, 333 } })
        EXPECT_EQ (renderWith (noteAt, blockSize), onTheBoundary) << noteAt << " in blocks of " << blockSize;
    EXPECT_NE (renderWith (10 * 960 + 1, 480), onTheBoundary); // the next frame's
}

TEST (InferencePipeline, OutputKeepsPaceWithInputAtAnyBlockSize)
{
    for (const int blockSize : { 1, 32, 441, 882, 1000, 4096 })
    {
        PipelineRig rig (44100.0);
        rig.load (fixtureEntry());
        const auto output = rig.render (44100, blockSize);
        // Each frame consumes one hop and produces one; after the loop fewer than a window wait.
        EXPECT_LT (rig.pipeline.getNumInputSamplesReady(), 2823) << blockSize;
        const int produced = (static_cast<int> (output.size()) + 2823 - 882 - rig.pipeline.getNumInputSamplesReady());
        EXPECT_EQ (produced % 882, 0) << blockSize;
    }
}

TEST (InferencePipeline, ALateFrameIsACountedDropoutAndItsSamplesAreSkippedSoTheTimelineStays)
{
    // Blocks pulled while the frame loop does not run: once what it had rendered ahead is played,
    // each short block is silent where its samples are missing and counts as a dropout. When the
    // frames come, the samples whose time has passed are dropped and the rest play at their own
    // positions: the output is what an on-time frame loop gives, with silence where it was late.
    constexpr int blockSize = 480;
    const auto onTime = [] {
        PipelineRig rig;
        rig.load (fixtureEntry());
        return rig.render (48000, blockSize);
    }();

    PipelineRig rig;
    rig.load (fixtureEntry());
    std::vector<float> output;
    juce::AudioBuffer<float> block (1, blockSize);
    for (int i = 0; i < 100; ++i)
    {
        block.clear();
        rig.pipeline.pushInput (block, {});
        if (i < 10 || i >= 25) // 15 blocks, 150 ms, without the frame loop
            rig.pipeline.processFrames();
        block.clear();
        rig.pipeline.pullOutput (block);
        output.insert (output.end(), block.getReadPointer (0), block.getReadPointer (0) + blockSize);
    }

    ASSERT_EQ (output.size(), onTime.size());
    std::int64_t silenced = 0;
    size_t firstSilenced = output.size(), lastSilenced = 0;
    for (size_t i = 0; i < output.size(); ++i)
    {
        if (output[i] == onTime[i])
            continue;
        ASSERT_EQ (output[i], 0.0f) << "sample " << i << " moved";
        ++silenced;
        firstSilenced = std::min (firstSilenced, i);
        lastSilenced = i;
    }
    EXPECT_EQ (silenced, rig.pipeline.getNumDroppedSamples());
    EXPECT_EQ (static_cast<std::int64_t> (lastSilenced - firstSilenced + 1), silenced); // one stretch
    // It starts once what was rendered ahead has played and ends with the stall.
    EXPECT_GT (firstSilenced, 10u * blockSize);
    EXPECT_EQ (lastSilenced, 25u * blockSize - 1);
    const auto blocksTouched = (lastSilenced + 1) / blockSize - firstSilenced / blockSize;
    EXPECT_EQ (rig.pipeline.getNumDropouts(), static_cast<int> (blocksTouched));
}

TEST (InferencePipeline, ABlockLongerThanTheQueueHoldsKeepsTheTimeline)
{
    // Through the block routine's entry a block far longer than announced goes in pieces: offline
    // it plays exactly what blocks of the announced size play.
    PipelineRig reference (48000.0, 512);
    reference.load (fixtureEntry());
    const auto expected = reference.render (200000, 512);

    PipelineRig rig (48000.0, 512);
    rig.load (fixtureEntry());
    std::vector<float> samples (200000, 0.0f);
    rig.pipeline.processBlock (samples.data(), 1000, {}, true);
    rig.pipeline.processBlock (samples.data() + 1000, 199000, {}, true);
    EXPECT_EQ (samples, expected);
    EXPECT_EQ (rig.pipeline.getNumDropouts(), 0);
}

TEST (InferencePipeline, WithoutAModelTheLoopConsumesNothingButAppliesTheNoteEvents)
{
    PipelineRig rig (44100.0);
    juce::AudioBuffer<float> block (1, 10);
    block.clear();

    // 1000 blocks of five note-source events each, more than the event queue holds: only a loop
    // that empties it every time keeps the last note-on.
    for (int i = 0; i < 1000; ++i)
    {
        juce::MidiBuffer midi;
        midi.addEvent (juce::MidiMessage::noteOn (1, i == 999 ? 72 : 60, 1.0f), 0);
        rig.pipeline.pushInput (block, midi);
        rig.pipeline.processFrames();
    }
    EXPECT_EQ (rig.pipeline.getNumInputSamplesReady(), 2823 - 882 + 10000);
    EXPECT_EQ (rig.pipeline.getNumOutputSamplesReady(), 0);
    EXPECT_EQ (rig.pipeline.getCurrentPitchFeature(), 0.0f);
    EXPECT_EQ (rig.pipeline.getCurrentPowerFeature(), 0.0f);

    rig.load (fixtureEntry());
    rig.pipeline.processFrames();
    EXPECT_EQ (rig.pipeline.getCurrentPitchFeature(), klov::hzToScaledMidi (klov::midiToHz (72, 8192)));
}

// ---- Model hand-over ---------------------------------------------------------------------------

TEST (InferencePipeline, OfTwoLoadsBeforeTheNextLoopOnlyTheSecondIsTaken)
{
    for (const bool soundingSecond : { false, true })
    {
        const auto sounding = fixtureEntry();
        const auto silent = silentWithoutNoteEntry();
        PipelineRig rig;
        rig.load (soundingSecond ? silent : sounding);
        rig.load (soundingSecond ? sounding : silent);
        const auto output = rig.render (9600, 960);
        EXPECT_EQ (rms (output) > 0.01, soundingSecond);
    }
}

TEST (InferencePipeline, AModelThatDoesNotBuildIsReportedAndTheOthersStay)
{
    PipelineRig rig;
    rig.load (fixtureEntry());
    EXPECT_GT (rms (rig.render (9600, 960)), 0.01);

    // Current model: still playing after a failed load.
    {
        StandardErrorCapture capture;
        EXPECT_FALSE (rig.pipeline.loadModel (brokenEntry()));
        EXPECT_EQ (capture.linesStartingWith ("Failed to load model"),
                   (std::vector<std::string> { "Failed to load model: Broken" }));
    }
    EXPECT_GT (rms (rig.render (9600, 960)), 0.01);

    // Pending model: still taken at the next loop after a failed load.
    rig.load (silentWithoutNoteEntry());
    {
        StandardErrorCapture capture;
        EXPECT_FALSE (rig.pipeline.loadModel (brokenEntry()));
    }
    const auto output = rig.render (19200, 960);
    EXPECT_EQ (rms (slice (output, 0.1, 0.4, 48000.0)), 0.0);
}

// ---- Reset -------------------------------------------------------------------------------------

TEST (InferencePipeline, PreparingAgainAtTheSameRateResetsEverythingWithoutAllocating)
{
    PipelineRig rig (44100.0);
    rig.parameters.set ("InputGain", -0.3f); // power 0.3: the noise part plays too
    TimbreModelSpec spec;
    spec.amplitudeFollowsState = true; // the recurrent state shapes the sound
    rig.load (fixtureEntry (spec));
    const auto first = rig.render (44100, 512);

    {
        ScopedAllocationCounter counter;
        rig.pipeline.prepare (44100.0);
        if (ScopedAllocationCounter::isAvailable())
        {
            EXPECT_EQ (counter.getNumAllocations(), 0u);
        }
    }
    EXPECT_EQ (rig.pipeline.getNumInputSamplesReady(), 2823 - 882);
    EXPECT_EQ (rig.pipeline.getNumOutputSamplesReady(), 0);

    // State, synthesisers, noise seed, resamplers, queues and the stream all start again.
    const auto second = rig.render (44100, 512);
    EXPECT_EQ (first, second);
    EXPECT_GT (rms (first), 0.01);
}

// ---- What the frame loop plays ------------------------------------------------------------------

TEST (InferencePipeline, ANoteSoundsAtItsPitchAndPitchShiftMovesIt)
{
    struct Case
    {
        double rate;
        int shift;
        double expectedHz;
    };
    for (const auto& [rate, shift, expectedHz] : { Case { 48000.0, 0, 440.0 }, Case { 44100.0, 0, 440.0 },
                                                   Case { 48000.0, 12, 880.0 }, Case { 48000.0, -5, 440.0 * std::pow (2.0, -5.0 / 12.0) } })
    {
        SCOPED_TRACE (testing::Message() << rate << " Hz, shift " << shift);
        PipelineRig rig (rate);
        rig.parameters.set ("NoiseGain", 0.0f);
        rig.parameters.set ("PitchShift", static_cast<float> (shift));
        rig.load (fixtureEntry());
        const auto output = rig.render (static_cast<int> (rate), 512, { { 0, juce::MidiMessage::noteOn (1, 69, 1.0f) } });

        // The steady part, after the attack: harmonics spaced by the shifted fundamental. A
        // half-second Hann window resolves a steady harmonic's peak to well under a cent.
        const auto steady = slice (output, 0.4, 0.9, rate);
        EXPECT_NEAR (cents (fundamentalFromHarmonics (steady, rate, expectedHz), expectedHz), 0.0, 5.0);
        EXPECT_FLOAT_EQ (rig.pipeline.getCurrentPitchFeature(), klov::hzToScaledMidi (static_cast<float> (expectedHz)));
    }
}

TEST (InferencePipeline, OffsetsChangeWhatTheModelHearsButNotWhatIsPublished)
{
    const auto renderWith = [] (float inputPitch, float inputGain, float& pitch, float& power)
    {
        PipelineRig rig;
        rig.parameters.set ("NoiseGain", 0.0f);
        rig.parameters.set ("InputPitch", inputPitch);
        rig.parameters.set ("InputGain", inputGain);
        rig.load (fixtureEntry());
        const auto output = rig.render (48000, 480, { { 0, juce::MidiMessage::noteOn (1, 69, 1.0f) } });
        pitch = rig.pipeline.getCurrentPitchFeature();
        power = rig.pipeline.getCurrentPowerFeature();
        return rms (slice (output, 0.5, 1.0, 48000.0));
    };

    float pitch = 0, power = 0, offsetPitch = 0, offsetPower = 0;
    const double plain = renderWith (0.0f, 0.0f, pitch, power);
    const double offset = renderWith (0.25f, 0.25f, offsetPitch, offsetPower);

    EXPECT_EQ (pitch, offsetPitch);
    EXPECT_EQ (power, offsetPower);
    EXPECT_FLOAT_EQ (power, 1.0f); // the envelope's sustain at full velocity

    // The fixture's amplitude is f0Scaled + pwScaled, so the level follows what the model heard.
    const double heard = (69.0 / 127.0 + 1.0), heardWithOffsets = (69.0 / 127.0 - 0.25 + 1.0 - 0.25);
    EXPECT_NEAR (offset / plain, heardWithOffsets / heard, 0.01 * heardWithOffsets / heard);
}

TEST (InferencePipeline, TheInstrumentNeverAnalysesThePushedSamples)
{
    const auto renderPushing = [] (float inputValue)
    {
        PipelineRig rig;
        rig.load (fixtureEntry());
        juce::AudioBuffer<float> block (1, 480);
        std::vector<float> output;
        for (int i = 0; i < 100; ++i)
        {
            for (int s = 0; s < 480; ++s)
                block.setSample (0, s, inputValue);
            rig.pipeline.pushInput (block, {});
            rig.pipeline.processFrames();
            block.clear();
            rig.pipeline.pullOutput (block);
            output.insert (output.end(), block.getReadPointer (0), block.getReadPointer (0) + 480);
        }
        return output;
    };
    EXPECT_EQ (renderPushing (0.0f), renderPushing (0.9f));
    EXPECT_EQ (renderPushing (0.0f), renderPushing (nan));
}

// ---- Nothing that is not finite leaves the frame loop ----------------------------------------------

TEST (InferencePipeline, AFrameWhoseControlsAreNotFinitePlaysSilence)
{
    struct Case
    {
        const char* description;
        TensorRole role;
        std::vector<float> offsets;
    };
    const Case cases[] {
        { "infinite amplitude", TensorRole::Amplitude, { infinity } },
        { "NaN amplitude", TensorRole::Amplitude, { nan } },
        { "NaN noise magnitude", TensorRole::Noise, [] { std::vector<float> v (65, 0.0f); v[10] = nan; return v; }() },
        { "infinite noise magnitude", TensorRole::Noise, [] { std::vector<float> v (65, 0.0f); v[0] = infinity; return v; }() },
        { "infinite harmonic weight", TensorRole::Harmonics, [] { std::vector<float> v (60, 0.0f); v[2] = infinity; return v; }() },
        // Finite, but the filtered noise overflows.
        { "huge noise magnitudes", TensorRole::Noise, std::vector<float> (65, 3e38f) },
    };
    for (const auto& testCase : cases)
    {
        SCOPED_TRACE (testCase.description);
        PipelineRig rig;
        TimbreModelSpec spec;
        spec.outputOffsets[testCase.role] = testCase.offsets;
        rig.load (fixtureEntry (spec));
        const auto output = rig.render (48000, 512, { { 0, juce::MidiMessage::noteOn (1, 69, 1.0f) } });
        ASSERT_TRUE (allFinite (output));
        EXPECT_EQ (peakAbsolute (output), 0.0);
    }
}

TEST (InferencePipeline, AStateThatIsNotFiniteIsClearedAndTheModelPlaysOn)
{
    // Every call leaves NaN in state[0], and amplitude = f0 + pw + state[0]: without clearing,
    // every frame after the first would be silent.
    TimbreModelSpec spec;
    spec.amplitudeFollowsState = true;
    spec.outputOffsets[TensorRole::NextState] = [] { std::vector<float> v (512, 0.0f); v[0] = nan; return v; }();

    PipelineRig rig;
    rig.parameters.set ("NoiseGain", 0.0f);
    rig.load (fixtureEntry (spec));
    const auto output = rig.render (48000, 480);
    ASSERT_TRUE (allFinite (output));
    for (double t = 0.1; t < 0.9; t += 0.1)
        EXPECT_GT (rms (slice (output, t, t + 0.05, 48000.0)), 0.01) << t;
}

TEST (InferencePipeline, HugeButFiniteControlsNeverGiveSamplesThatAreNotFinite)
{
    // Amplitudes near the largest float overflow in the oscillator sums or the resampler.
    for (const float amplitude : { 1e30f, 3e38f, std::numeric_limits<float>::max() })
    {
        PipelineRig rig;
        TimbreModelSpec spec;
        spec.outputOffsets[TensorRole::Amplitude] = { amplitude };
        rig.load (fixtureEntry (spec));
        const auto output = rig.render (48000, 512, { { 0, juce::MidiMessage::noteOn (1, 69, 1.0f) } });
        EXPECT_TRUE (allFinite (output)) << amplitude;
    }
}

TEST (InferencePipeline, AfterUnplayableFramesTheNextModelSoundsAgain)
{
    PipelineRig rig;
    TimbreModelSpec spec;
    spec.outputOffsets[TensorRole::Amplitude] = { std::numeric_limits<float>::max() };
    rig.load (fixtureEntry (spec));
    const auto broken = rig.render (24000, 480);
    ASSERT_TRUE (allFinite (broken));

    rig.load (fixtureEntry());
    const auto output = rig.render (24000, 480);
    ASSERT_TRUE (allFinite (output));
    EXPECT_GT (rms (slice (output, 0.1, 0.5, 48000.0)), 0.01);
    EXPECT_LT (peakAbsolute (slice (output, 0.1, 0.5, 48000.0)), 2.0);
}

// ---- Real-time safety --------------------------------------------------------------------------

TEST (InferencePipeline, PushFrameLoopAndPullAllocateNothingInSteadyState)
{
    if (! ScopedAllocationCounter::isAvailable())
        GTEST_SKIP() << "allocation counting is not compiled into sanitizer builds";

    // The first built-in model: the frame loop as the plug-in runs it.
    PipelineRig rig (44100.0);
    const auto& builtIn = klov::builtInTimbreModels()[0];
    rig.load (ModelEntry (builtIn.name, {}, builtIn.data, builtIn.size));
    juce::AudioBuffer<float> block (2, 512);
    juce::MidiBuffer noteOn, noteOff, bend, empty;
    noteOn.addEvent (juce::MidiMessage::noteOn (1, 64, 0.8f), 10);
    noteOff.addEvent (juce::MidiMessage::noteOff (1, 64), 100);
    bend.addEvent (juce::MidiMessage::pitchWheel (1, 12000), 0);
    rig.render (44100, 512); // the hand-over and the first frames

    ScopedAllocationCounter counter;
    for (int i = 0; i < 400; ++i)
    {
        const auto& midi = i % 40 == 0 ? noteOn : i % 40 == 20 ? noteOff : i % 7 == 0 ? bend : empty;
        block.clear();
        rig.pipeline.pushInput (block, midi);
        rig.pipeline.processFrames();
        rig.pipeline.pullOutput (block);
    }
    EXPECT_EQ (counter.getNumAllocations(), 0u);
    EXPECT_EQ (counter.getNumDeallocations(), 0u);
}

// ---- The timer ---------------------------------------------------------------------------------

TEST (InferencePipeline, TheTimerRunsTheFrameLoopUntilPrepareStopsIt)
{
    PipelineRig rig;
    rig.load (fixtureEntry());
    rig.pipeline.startFrameTimer();
    EXPECT_EQ (rig.pipeline.getTimerInterval(), 5);
    rig.pipeline.startFrameTimer(); // already running at 5 ms: keeps running
    EXPECT_TRUE (rig.pipeline.isTimerRunning());

    // A tick takes the model over and renders the frame whose input has come.
    juce::AudioBuffer<float> block (1, 100);
    block.clear();
    rig.pipeline.pushInput (block, {});
    for (int waited = 0; rig.pipeline.getNumOutputSamplesReady() == 0 && waited < 2000; waited += 5)
        juce::Thread::sleep (5);
    EXPECT_EQ (rig.pipeline.getNumOutputSamplesReady(), 960);

    rig.pipeline.prepare (48000.0);
    EXPECT_FALSE (rig.pipeline.isTimerRunning());
}

TEST (InferencePipeline, TheTimerLeavesTheFrameLoopAloneWhileTheAudioThreadOwnsIt)
{
    PipelineRig rig;
    rig.load (fixtureEntry());
    rig.pipeline.startFrameTimer();
    juce::AudioBuffer<float> block (1, 960);
    block.clear();

    // Owned by the audio thread (offline): ticks come and go, nothing is rendered but by hand.
    rig.pipeline.takeFrameLoopOver();
    rig.pipeline.pushInput (block, {});
    juce::Thread::sleep (100);
    EXPECT_EQ (rig.pipeline.getNumOutputSamplesReady(), 0);
    rig.pipeline.processFrames();
    EXPECT_EQ (rig.pipeline.getNumOutputSamplesReady(), 960);

    // Handed back: the timer renders again.
    rig.pipeline.handFrameLoopToTimer();
    rig.pipeline.pushInput (block, {});
    for (int waited = 0; rig.pipeline.getNumOutputSamplesReady() < 2 * 960 && waited < 2000; waited += 5)
        juce::Thread::sleep (5);
    EXPECT_EQ (rig.pipeline.getNumOutputSamplesReady(), 2 * 960);
    rig.pipeline.stopTimer();
}

TEST (InferencePipeline, TheFrameLoopsThreadIsRaisedAsFarAsTheSystemAllows)
{
    // As far as any thread of this process is raised: real time where allowed (the test root
    // runs as root, which is allowed), else as far as the limits let it.
    klov::ThreadPriority expected = klov::ThreadPriority::unchanged;
    std::thread ([&] { expected = klov::raiseThreadPriority (klov::frameLoopRealtimePriority); }).join();

    PipelineRig rig;
    EXPECT_EQ (rig.pipeline.getFrameLoopPriority(), klov::ThreadPriority::unchanged);
    rig.pipeline.startFrameTimer();
    for (int waited = 0; rig.pipeline.getFrameLoopPriority() != expected && waited < 2000; waited += 5)
        juce::Thread::sleep (5);
    EXPECT_EQ (rig.pipeline.getFrameLoopPriority(), expected);
    rig.pipeline.stopTimer();
}

TEST (InferencePipeline, ModelsChangeWhileTheTimerPlays)
{
    PipelineRig rig;
    rig.load (fixtureEntry());
    rig.pipeline.startFrameTimer();

    // A host thread plays 10 ms blocks in real time while this thread changes the model.
    std::atomic<bool> stop { false };
    std::atomic<bool> finite { true };
    std::thread host ([&] {
        juce::AudioBuffer<float> block (1, 480);
        juce::MidiBuffer noteOn;
        noteOn.addEvent (juce::MidiMessage::noteOn (1, 60, 1.0f), 0);
        for (int i = 0; ! stop.load(); ++i)
        {
            block.clear();
            rig.pipeline.pushInput (block, i == 0 ? noteOn : juce::MidiBuffer());
            block.clear();
            rig.pipeline.pullOutput (block);
            finite = finite && allFinite (std::span<const float> (block.getReadPointer (0), 480));
            std::this_thread::sleep_for (std::chrono::milliseconds (10));
        }
    });

    const auto sounding = fixtureEntry();
    const auto silent = silentWithoutNoteEntry();
    for (int i = 0; i < 30; ++i)
    {
        ASSERT_TRUE (rig.pipeline.loadModel (i % 2 == 0 ? silent : sounding));
        juce::Thread::sleep (i % 3 == 0 ? 0 : 15);
    }
    stop = true;
    host.join();
    rig.pipeline.stopTimer();
    EXPECT_TRUE (finite.load());
}
} // namespace
