// The processor's audio path: latency, preparation, the block routine and model loading. Most
// renders here are offline, where the frame loop runs inside the block routine and the sound is
// exactly repeatable. Where a test needs to know what the model computes it plays the
// closed-form fixture from the user folder: amplitude = f0Scaled + pwScaled, harmonic weights ∝
// harmonic number, noise magnitudes = pwScaled × (band + 1).
#include "engine/processor/PluginProcessor.h"

#include "engine/common/FeatureScaling.h"
#include "tests/support/AllocationCounter.h"
#include "tests/support/BlockRenderer.h"
#include "tests/support/ProcessorFixture.h"
#include "tests/support/SpectrumAnalysis.h"
#include "tests/support/StandardErrorCapture.h"
#include "tests/support/TimbreModelFixture.h"
#include "variants/PluginVariants.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <limits>
#include <numbers>
#include <optional>
#include <thread>

namespace
{
using klov::Variant;
using namespace klov::test;

constexpr double rate = 48000.0;

const TimedMidi noteOn69[] { { 0, juce::MidiMessage::noteOn (1, 69, 1.0f) } };

class ProcessorAudio : public ProcessorFixture
{
protected:
    /** A fresh instrument, prepared as a host does before it plays. */
    std::unique_ptr<KLOVAudioProcessor> makeProcessor (double sampleRate = rate, bool offline = true,
                                                       int maximumBlockSize = 512)
    {
        auto processor = std::make_unique<KLOVAudioProcessor> (klov::makePluginVariant (Variant::Instrument));
        processor->setNonRealtime (offline);
        processor->prepareToPlay (sampleRate, maximumBlockSize);
        return processor;
    }

    /** Adds an entry whose bytes do not build a model, as if the library held one. */
    static int addBrokenEntry (KLOVAudioProcessor& processor)
    {
        const std::vector<uint8_t> bytes (2000, 0x17);
        auto& entries = processor.getModelLibrary().entries;
        entries.emplace_back ("Broken", "broken-time", bytes.data(), bytes.size());
        return static_cast<int> (entries.size()) - 1;
    }
};

// ---- Latency -----------------------------------------------------------------------------------

class LatencyListener final : public juce::AudioProcessorListener
{
public:
    void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails& details) override
    {
        changes += details.latencyChanged ? 1 : 0;
    }
    int changes = 0;
};

TEST_F (ProcessorAudio, ReportsTheLatencyOfOneAnalysisWindowOnlyWhenItChanges)
{
    KLOVAudioProcessor processor (klov::makePluginVariant (Variant::Instrument));
    LatencyListener listener;
    processor.addListener (&listener);

    struct Step
    {
        double sampleRate;
        int latency, changes;
    };
    for (const auto& [sampleRate, latency, changes] : { Step { 44100, 2822, 1 }, Step { 44100, 2822, 1 },
                                                        Step { 48000, 3072, 2 }, Step { 96000, 6144, 3 },
                                                        Step { 22050, 1411, 4 }, Step { 22050, 1411, 4 } })
    {
        processor.prepareToPlay (sampleRate, 512);
        EXPECT_EQ (processor.getLatencySamples(), latency) << sampleRate;
        EXPECT_EQ (listener.changes, changes) << sampleRate;
    }
    processor.removeListener (&listener);
    processor.releaseResources();
}

TEST_F (ProcessorAudio, ReportsALongerLatencyWhereTheAnnouncedBlockNeedsIt)
{
    // The larger of one analysis window (64 ms) and what real time needs: the announced block
    // less one, a 5 ms timer period and 15 ms of lateness, the output interpolator's 100 samples
    // at 16000 Hz, and in the effect the rest of a hop, how far its analysis trails the input
    // (the anti-aliasing filter's delay and the input interpolator's 100 host samples) and how
    // far its hop sounds before the latency after the frame's start, where its window's centre
    // lies (half a window less a quarter hop). At 48000 Hz: block − 1 + 960 + 300, and
    // 959 + (104 + 100) + 1296 more in the effect; at 44100 Hz: block − 1 + 882 + 276, and
    // 881 + (96 + 100) + 1191 more; at 96000 Hz: block − 1 + 1920 + 600, and 1919 + (208 + 100)
    // + 2592 more.
    struct Case
    {
        Variant variant;
        double sampleRate;
        int block, latency;
    };
    for (const auto& [variant, sampleRate, block, latency] :
         { Case { Variant::Instrument, 48000, 512, 3072 }, Case { Variant::Instrument, 48000, 2048, 3307 },
           Case { Variant::Instrument, 48000, 8192, 9451 }, Case { Variant::Instrument, 44100, 2048, 3205 },
           Case { Variant::Instrument, 96000, 2048, 6144 }, Case { Variant::Effect, 48000, 512, 4230 },
           Case { Variant::Effect, 48000, 1024, 4742 }, Case { Variant::Effect, 48000, 8192, 11910 },
           Case { Variant::Effect, 44100, 2048, 5473 }, Case { Variant::Effect, 96000, 2048, 9386 } })
    {
        for (const bool offline : { false, true }) // the same in both modes
        {
            KLOVAudioProcessor processor (klov::makePluginVariant (variant));
            processor.setNonRealtime (offline);
            processor.prepareToPlay (sampleRate, block);
            EXPECT_EQ (processor.getLatencySamples(), latency)
                << (variant == Variant::Effect ? "effect " : "synth ") << sampleRate << " Hz, block " << block;
            processor.releaseResources();
        }
    }
}

// ---- Loading models ----------------------------------------------------------------------------

TEST_F (ProcessorAudio, AnInstanceThatRendersOfflineFromTheStartLoadsItsModel)
{
    auto processor = makeProcessor (rate, true);
    set (*processor, "NoiseGain", 0.0f);
    const auto output = renderBlocks (*processor, 2, 48000, 512, noteOn69);
    EXPECT_GT (rms (channelSpan (output, 0, rate, 0.5, 1.0)), 0.01);
    EXPECT_EQ (processor->getCurrentModelIndex(), 0);
    EXPECT_FLOAT_EQ (processor->getCurrentPowerFeature(), 1.0f);
}

TEST_F (ProcessorAudio, AnOfflinePreparationKeepsAModelAlreadyLoaded)
{
    KLOVAudioProcessor processor (klov::makePluginVariant (Variant::Instrument));
    processor.setModel (5);
    processor.setNonRealtime (true);
    processor.prepareToPlay (rate, 512);
    EXPECT_EQ (processor.getCurrentModelIndex(), 5);
    EXPECT_GT (rms (channelSpan (renderBlocks (processor, 2, 24000, 512, noteOn69), 0, rate)), 0.01);
}

TEST_F (ProcessorAudio, AModelThatDoesNotBuildIsNeverHandedOverAndTheCurrentOnePlaysOn)
{
    auto processor = makeProcessor (rate, true);
    set (*processor, "NoiseGain", 0.0f);
    const int broken = addBrokenEntry (*processor);
    const auto expectStillPlaying = [&] {
        EXPECT_EQ (processor->getCurrentModelIndex(), 0);
        EXPECT_GT (rms (channelSpan (renderBlocks (*processor, 2, 9600, 480, noteOn69), 0, rate, 0.1)), 0.01);
    };

    {
        StandardErrorCapture capture;
        processor->setModel (broken);
        EXPECT_EQ (capture.linesStartingWith ("Failed to load model"),
                   (std::vector<std::string> { "Failed to load model: Broken" }));
    }
    expectStillPlaying();

    // A saved state that names it.
    juce::XmlElement root ("Parent");
    root.addChildElement (processor->getParameterState().copyState().createXml().release());
    root.createNewChildElement ("modelTimestamp")->setAttribute ("timestamp", "broken-time");
    juce::MemoryBlock state;
    juce::AudioProcessor::copyXmlToBinary (root, state);
    {
        StandardErrorCapture capture;
        processor->setStateInformation (state.getData(), static_cast<int> (state.getSize()));
        EXPECT_EQ (capture.linesStartingWith ("Failed to load model").size(), 1u);
    }
    expectStillPlaying();

    // A real-time preparation that rebuilds the current entry, whose bytes no longer build.
    processor->getModelLibrary().entries[0] = processor->getModelLibrary().entries[(size_t) broken];
    {
        StandardErrorCapture capture;
        processor->setNonRealtime (false);
        processor->prepareToPlay (rate, 512);
        EXPECT_EQ (capture.linesStartingWith ("Failed to load model").size(), 1u);
    }
    processor->releaseResources();
    processor->setNonRealtime (true);
    processor->prepareToPlay (rate, 512);
    expectStillPlaying();
}

TEST_F (ProcessorAudio, WithoutAModelEveryBlockIsSilentAndItsMidiIsDropped)
{
    KLOVAudioProcessor processor (klov::makePluginVariant (Variant::Instrument));
    processor.getModelLibrary().entries[0] = processor.getModelLibrary().entries[(size_t) addBrokenEntry (processor)];
    {
        StandardErrorCapture capture; // the first model does not build
        processor.setNonRealtime (true);
        processor.prepareToPlay (rate, 512);
    }
    juce::AudioBuffer<float> buffer (2, 512);
    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::noteOn (1, 72, 1.0f), 0);
    for (int block = 0; block < 50; ++block)
    {
        buffer.clear();
        buffer.setSample (0, 7, 0.5f); // input that would be heard if it passed
        processor.processBlock (buffer, midi);
        ASSERT_EQ (buffer.getMagnitude (0, 512), 0.0f);
    }

    // Once a model loads, the note-ons that arrived before are not played.
    processor.setModel (1);
    renderBlocks (processor, 2, 9600, 512);
    EXPECT_EQ (processor.getCurrentPowerFeature(), 0.0f);
    EXPECT_FLOAT_EQ (processor.getCurrentPitchFeature(), klov::hzToScaledMidi (440.0f));
}

// ---- What a note sounds like -------------------------------------------------------------------

TEST_F (ProcessorAudio, ANoteSoundsAtItsPitchAtBothRatesAndPitchShiftMovesIt)
{
    struct Case
    {
        double sampleRate;
        int shift;
        double expectedHz;
    };
    for (const auto& [sampleRate, shift, expectedHz] :
         { Case { 48000.0, 0, 440.0 }, Case { 44100.0, 0, 440.0 }, Case { 48000.0, 12, 880.0 },
           Case { 44100.0, 12, 880.0 } })
    {
        SCOPED_TRACE (testing::Message() << sampleRate << " Hz, shift " << shift);
        auto processor = makeProcessor (sampleRate, true);
        set (*processor, "NoiseGain", 0.0f);
        set (*processor, "PitchShift", static_cast<float> (shift));
        const auto output = renderBlocks (*processor, 2, static_cast<int> (sampleRate), 512, noteOn69);

        // Half a second of the sustained note: a Hann window that long places a steady
        // harmonic's peak to a small fraction of a cent, far inside the 5 cents allowed.
        for (int channel = 0; channel < 2; ++channel)
        {
            const auto steady = channelSpan (output, channel, sampleRate, 0.4, 0.9);
            EXPECT_NEAR (cents (fundamentalFromHarmonics (steady, sampleRate, expectedHz), expectedHz), 0.0, 5.0);
        }
    }
}

TEST_F (ProcessorAudio, ANoteOffFadesTheNoteAsTheEnvelopeSays)
{
    // The harmonic amplitude is f0Scaled + pwScaled, so the level tells the power:
    // pw = level / sustained level × (f0Scaled + 1) − f0Scaled.
    addClosedFormModel();
    auto processor = makeProcessor (rate, true);
    processor->setModel (closedFormIndex);
    set (*processor, "NoiseGain", 0.0f);
    set (*processor, "Sustain", 1.0f);
    set (*processor, "Release", 0.5f);
    const TimedMidi events[] { { 0, juce::MidiMessage::noteOn (1, 69, 1.0f) },
                               { 48000, juce::MidiMessage::noteOff (1, 69) } };
    const auto output = renderBlocks (*processor, 1, 96000, 480, events);

    // Windows of 11 periods of 440 Hz (1200 samples), so the level of a steady tone is exact.
    const double f0Scaled = 69.0 / 127.0;
    const auto levelAt = [&] (int start) {
        return rms (std::span<const float> (output.getReadPointer (0) + start, 1200));
    };
    const double sustained = levelAt (36000);
    std::vector<double> power;
    for (int start = 0; start + 1200 <= 96000; start += 240)
        power.push_back (levelAt (start) / sustained * (f0Scaled + 1.0) - f0Scaled);

    // From 0.9 down to 0.1 the release takes 0.8 of its 0.5 s; the level moves in 20 ms frames
    // with 10 ms glides, so each crossing is known to within one frame.
    const auto firstBelow = [&] (double level, size_t from) {
        for (size_t i = from; i < power.size(); ++i)
            if (power[i] < level)
                return static_cast<double> (i) * 240.0 / rate;
        return -1.0;
    };
    const size_t afterNoteOff = 48000 / 240;
    const double highCrossing = firstBelow (0.9, afterNoteOff);
    const double lowCrossing = firstBelow (0.1, afterNoteOff);
    ASSERT_GT (highCrossing, 0.0);
    EXPECT_NEAR (lowCrossing - highCrossing, 0.4, 0.025);
    EXPECT_NEAR (power.back(), 0.0, 0.01); // idle at the end, the pitch still sounding
}

TEST_F (ProcessorAudio, OutputGainScalesTheWholeBlock)
{
    const auto renderAt = [this] (float decibels) {
        auto processor = makeProcessor (rate, true);
        set (*processor, "OutputGain", decibels);
        return renderBlocks (*processor, 2, 24000, 512, noteOn69);
    };
    const auto full = renderAt (0.0f);
    const auto quiet = renderAt (-60.0f);
    ASSERT_GT (full.getMagnitude (0, 24000), 0.1f);

    // 10^(0.05 × −60) in single precision is 0.001 to within a float's rounding.
    for (int channel = 0; channel < 2; ++channel)
        for (int i = 0; i < 24000; ++i)
            ASSERT_NEAR (quiet.getSample (channel, i), 0.001f * full.getSample (channel, i), 1e-6f) << i;
}

TEST_F (ProcessorAudio, AMonoOutputPlaysChannelZeroAndAStereoOneCopiesIt)
{
    auto stereo = makeProcessor();
    auto mono = makeProcessor();
    const auto stereoOutput = renderBlocks (*stereo, 2, 24000, 512, noteOn69);
    const auto monoOutput = renderBlocks (*mono, 1, 24000, 512, noteOn69);
    for (int i = 0; i < 24000; ++i)
    {
        ASSERT_EQ (stereoOutput.getSample (1, i), stereoOutput.getSample (0, i)); // reverb off: identical
        ASSERT_EQ (monoOutput.getSample (0, i), stereoOutput.getSample (0, i));
    }

    // With reverb the stereo image may differ, but the mono path stays playable.
    set (*mono, "ReverbWet", 0.5f);
    const auto wet = renderBlocks (*mono, 1, 24000, 512, noteOn69);
    EXPECT_TRUE (allFinite (wet));
    EXPECT_GT (wet.getMagnitude (0, 24000), 0.1f);
}

TEST_F (ProcessorAudio, AnEmptyBlockChangesNothing)
{
    auto processor = makeProcessor();
    renderBlocks (*processor, 2, 4800, 480);
    const int input = processor->getPipeline().getNumInputSamplesReady();
    const int output = processor->getPipeline().getNumOutputSamplesReady();

    juce::AudioBuffer<float> empty (2, 0);
    juce::MidiBuffer midi;
    processor->processBlock (empty, midi);
    EXPECT_EQ (processor->getPipeline().getNumInputSamplesReady(), input);
    EXPECT_EQ (processor->getPipeline().getNumOutputSamplesReady(), output);
}

TEST_F (ProcessorAudio, ABlockWithoutChannelsIsLeftAloneInBothPlugIns)
{
    // No accepted layout gives such a block, but a host may send one; the first offline block
    // already finds a whole hop to pull, so the output step would write into a missing channel.
    for (const auto variant : { Variant::Instrument, Variant::Effect })
        for (const bool offline : { true, false })
        {
            KLOVAudioProcessor processor (klov::makePluginVariant (variant));
            processor.setNonRealtime (offline);
            processor.prepareToPlay (rate, 512);
            const int input = processor.getPipeline().getNumInputSamplesReady();

            juce::AudioBuffer<float> noChannels (0, 512);
            juce::MidiBuffer midi;
            midi.addEvent (juce::MidiMessage::noteOn (1, 69, 1.0f), 0);
            processor.processBlock (noChannels, midi);
            EXPECT_EQ (processor.getPipeline().getNumInputSamplesReady(), input)
                << (variant == Variant::Effect ? "effect" : "instrument") << (offline ? ", offline" : ", real time");

            // It plays on as before.
            const auto output = renderBlocks (processor, 2, 4800, 480);
            EXPECT_TRUE (allFinite (output));
            processor.releaseResources();
        }
}

TEST_F (ProcessorAudio, ABlockLongerThanAnnouncedPlaysWhereItBelongs)
{
    // 512 announced, then one block of 70000, more than the queues were sized for: it goes
    // through in pieces and plays exactly what blocks of the announced size would have played,
    // reverb included.
    const auto renderWith = [this] (bool oneHugeBlock) {
        auto processor = makeProcessor (rate, true, 512);
        set (*processor, "ReverbWet", 0.5f);
        const auto start = renderBlocks (*processor, 2, 24000, 480, noteOn69);
        const auto rest = renderBlocks (*processor, 2, 70000, oneHugeBlock ? 70000 : 500);
        juce::AudioBuffer<float> whole (2, 94000);
        for (int channel = 0; channel < 2; ++channel)
        {
            whole.copyFrom (channel, 0, start, channel, 0, 24000);
            whole.copyFrom (channel, 24000, rest, channel, 0, 70000);
        }
        return whole;
    };
    const auto expected = renderWith (false);
    const auto huge = renderWith (true);
    ASSERT_GT (expected.getMagnitude (0, 24000, 70000), 0.1f);
    for (int channel = 0; channel < 2; ++channel)
        EXPECT_EQ (std::memcmp (huge.getReadPointer (channel), expected.getReadPointer (channel),
                                sizeof (float) * 94000),
                   0);
}

TEST_F (ProcessorAudio, NoSampleThatIsNotFiniteLeavesTheBlockRoutine)
{
    // User models that validate but emit what no instrument should: their controls are
    // infinite, NaN, or finite but so large that the synthesis, the gain or the reverb overflow.
    struct Case
    {
        const char* name;
        TensorRole role;
        std::vector<float> offsets;
    };
    const float huge = std::numeric_limits<float>::max();
    const Case cases[] {
        { "InfiniteAmplitude", TensorRole::Amplitude, { std::numeric_limits<float>::infinity() } },
        { "NaNNoise", TensorRole::Noise, std::vector<float> (65, std::numeric_limits<float>::quiet_NaN()) },
        { "HugeAmplitude", TensorRole::Amplitude, { huge } },
        { "HugeNoise", TensorRole::Noise, std::vector<float> (65, 1e30f) },
        { "NaNState", TensorRole::NextState, std::vector<float> (512, std::numeric_limits<float>::quiet_NaN()) },
    };
    for (const auto& testCase : cases)
    {
        TimbreModelSpec spec;
        spec.outputOffsets[testCase.role] = testCase.offsets;
        spec.metadataJson = fixtureMetadata (testCase.name);
        home.addModelFile (juce::String (testCase.name) + ".tflite", makeTimbreModel (spec));
    }

    auto processor = makeProcessor();
    ASSERT_EQ (processor->getModelLibrary().entries.size(), 11u + std::size (cases));
    for (const float wet : { 0.0f, 1.0f })
    {
        set (*processor, "ReverbWet", wet);
        for (int index = 11; index < 11 + static_cast<int> (std::size (cases)); ++index)
        {
            SCOPED_TRACE (processor->getModelLibrary().entries[(size_t) index].name + (wet > 0 ? " with reverb" : ""));
            processor->setModel (index);
            const auto output = renderBlocks (*processor, 2, 24000, 512, noteOn69);
            EXPECT_TRUE (allFinite (output));
        }

        // And a sane model afterwards plays again.
        processor->setModel (0);
        const auto output = renderBlocks (*processor, 2, 24000, 512, noteOn69);
        EXPECT_TRUE (allFinite (output));
        EXPECT_GT (rms (channelSpan (output, 0, rate, 0.25)), 0.01);
    }
}

// ---- Offline rendering ---------------------------------------------------------------------------

TEST_F (ProcessorAudio, OfflineRendersOfTheSameMidiAreBitIdentical)
{
    const TimedMidi events[] {
        { 100, juce::MidiMessage::noteOn (1, 60, 0.8f) },     { 20000, juce::MidiMessage::pitchWheel (1, 12000) },
        { 30000, juce::MidiMessage::noteOn (2, 67, 0.5f) },   { 40000, juce::MidiMessage::noteOff (1, 60) },
        { 50000, juce::MidiMessage::noteOff (2, 67) },        { 70000, juce::MidiMessage::noteOn (1, 48, 1.0f) },
        { 90000, juce::MidiMessage::pitchWheel (1, 2000) },
    };
    for (const int blockSize : { 480, 1000, 37 })
    {
        const auto renderFresh = [&] {
            auto processor = makeProcessor (44100.0, true, blockSize);
            set (*processor, "NoiseGain", 0.3f);
            set (*processor, "ReverbWet", 0.3f);
            set (*processor, "Release", 0.2f);
            return renderBlocks (*processor, 2, 110250, blockSize, events);
        };
        const auto first = renderFresh();
        const auto second = renderFresh();
        ASSERT_TRUE (allFinite (first));
        ASSERT_GT (first.getMagnitude (0, 110250), 0.01f);
        for (int channel = 0; channel < 2; ++channel)
            ASSERT_EQ (std::memcmp (first.getReadPointer (channel), second.getReadPointer (channel),
                                    sizeof (float) * 110250),
                       0)
                << "block size " << blockSize;
    }
}

TEST_F (ProcessorAudio, ABounceDoesNotDependOnHowLongTheHostWaitsBeforeItsFirstBlock)
{
    // The first block carries a note-on: a frame loop that ran between the preparation and that
    // block would render the first hop without it.
    // The timer runs from the preparation on, in both modes; before the first block no frame has
    // its input, so its ticks render nothing.
    auto waited = makeProcessor (rate, true);
    EXPECT_TRUE (waited->getPipeline().isTimerRunning());
    juce::Thread::sleep (100);
    auto immediate = makeProcessor (rate, true);

    const auto first = renderBlocks (*waited, 2, 24000, 512, noteOn69);
    const auto second = renderBlocks (*immediate, 2, 24000, 512, noteOn69);
    for (int channel = 0; channel < 2; ++channel)
        ASSERT_EQ (std::memcmp (first.getReadPointer (channel), second.getReadPointer (channel), sizeof (float) * 24000), 0);
}

TEST_F (ProcessorAudio, OfflineBlocksTakeTheFrameLoopOverFromTheTimerAndRealTimeBlocksHandItBack)
{
    // A host that switches to offline rendering without preparing again: the timer the
    // preparation started keeps running (stopping it would lock on the audio thread), but leaves
    // the frame loop to the offline blocks, which run it themselves.
    auto processor = makeProcessor (rate, false);
    juce::Thread::sleep (50); // let the timer take the model over
    EXPECT_TRUE (processor->getPipeline().isTimerRunning());
    processor->setNonRealtime (true);

    // Gaps far longer than a timer period between the blocks: a timer that still ran the frame
    // loop would run it on its own thread meanwhile (which the thread sanitizer build would flag).
    juce::AudioBuffer<float> block (2, 480);
    juce::MidiBuffer noteOn, none;
    noteOn.addEvent (juce::MidiMessage::noteOn (1, 69, 1.0f), 0);
    for (int i = 0; i < 20; ++i)
    {
        block.clear();
        processor->processBlock (block, i == 0 ? noteOn : none);
        EXPECT_TRUE (processor->getPipeline().isFrameLoopOnAudioThread());
        EXPECT_TRUE (processor->getPipeline().isTimerRunning());
        EXPECT_LT (processor->getPipeline().getNumInputSamplesReady(), processor->getPipeline().getFrameSize());
        juce::Thread::sleep (25);
    }
    EXPECT_GT (block.getMagnitude (0, 480), 0.01f);

    // Back in real time the timer runs it again, and the note plays on.
    processor->setNonRealtime (false);
    for (int i = 0; i < 20; ++i)
    {
        block.clear();
        processor->processBlock (block, none);
        EXPECT_FALSE (processor->getPipeline().isFrameLoopOnAudioThread());
        EXPECT_GT (block.getMagnitude (0, 480), 0.01f) << "block " << i;
        juce::Thread::sleep (10);
    }
    EXPECT_EQ (processor->getPipeline().getNumDropouts(), 0);
    processor->releaseResources();
}

// ---- Loudness of the built-in models -------------------------------------------------------------

TEST_F (ProcessorAudio, BuiltInModelsHoldANoteAtTheLevelItsVelocityStandsFor)
{
    // The instrument feeds velocity × envelope as the scaled power, dB × 0.0125 + 1: a note held
    // at full velocity stands for 0 dB (the loudest frame of the model's material), and every
    // velocity step below it for 80 / 127 dB less. Through the whole processor, reverb's dry path
    // included, with the default envelope (sustain 1), every built-in model must hold a note of
    // the middle of its range there: at most about 0 dBFS at full velocity, and following the
    // velocity down. The bounds allow what the fitted models do across pitches (they follow the
    // power within a dB or two, and sit just below it at full power).
    struct Level
    {
        int velocity;
        double below, above; // allowed distance from the level the velocity stands for (dB)
    };
    const Level levels[] { { 127, 3.0, 0.5 }, { 100, 3.0, 2.0 }, { 64, 4.0, 3.0 } };
    auto processor = makeProcessor (rate, true);
    for (int model = 0; model < ModelLibrary::numBuiltInModels; ++model)
    {
        processor->setModel (model);
        const auto metadata = processor->getCurrentModelMetadata();
        const auto note = juce::roundToInt (69.0 + 6.0 * std::log2 (static_cast<double> (metadata.minPitchHz)
                                                                    * static_cast<double> (metadata.maxPitchHz) / (440.0 * 440.0)));
        for (const auto& level : levels)
        {
            SCOPED_TRACE (processor->getModelLibrary().entries[(size_t) model].name + " note " + juce::String (note)
                          + " velocity " + juce::String (level.velocity));
            processor->prepareToPlay (rate, 512); // offline: a fresh start with the model kept
            const TimedMidi noteOn[] { { 0, juce::MidiMessage::noteOn (1, note, static_cast<juce::uint8> (level.velocity)) } };
            const auto output = renderBlocks (*processor, 2, 96000, 512, noteOn);
            const double expected = (level.velocity / 127.0 - 1.0) / 0.0125;
            const double measured = 20.0 * std::log10 (rms (channelSpan (output, 0, rate, 0.5, 2.0)));
            EXPECT_GE (measured, expected - level.below);
            EXPECT_LE (measured, expected + level.above);
        }
    }
}

// ---- Real-time safety of the block routine ---------------------------------------------------------

TEST_F (ProcessorAudio, TheBlockRoutineAllocatesNothingInSteadyState)
{
    if (! ScopedAllocationCounter::isAvailable())
        GTEST_SKIP() << "allocation counting is not compiled into sanitizer builds";

    // The built-in models, as the plug-in plays them: in real time the frame loop runs on the
    // timer thread, offline inside the block routine, where every model passes through it.
    struct Case
    {
        bool offline;
        int model;
    };
    std::vector<Case> cases { { false, 0 } };
    for (int model = 0; model < ModelLibrary::numBuiltInModels; ++model)
        cases.push_back ({ true, model });

    for (const auto& [offline, model] : cases)
    {
        auto processor = makeProcessor (rate, offline);
        SCOPED_TRACE (processor->getModelLibrary().entries[(size_t) model].name + (offline ? " offline" : " in real time"));
        processor->setModel (model);
        set (*processor, "ReverbWet", 0.4f);
        juce::AudioBuffer<float> block (2, 256);
        juce::MidiBuffer noteOn, noteOff, none;
        noteOn.addEvent (juce::MidiMessage::noteOn (1, 64, 0.8f), 3);
        noteOff.addEvent (juce::MidiMessage::noteOff (1, 64), 100);
        renderBlocks (*processor, 2, 9600, 256); // the hand-over

        float loudest = 0.0f;
        ScopedAllocationCounter counter;
        for (int i = 0; i < 300; ++i)
        {
            block.clear();
            processor->processBlock (block, i % 50 == 0 ? noteOn : i % 50 == 25 ? noteOff : none);
            loudest = std::max (loudest, block.getMagnitude (0, 0, 256));
        }
        EXPECT_EQ (counter.getNumAllocations(), 0u);
        EXPECT_EQ (counter.getNumDeallocations(), 0u);
        if (offline) // in real time the timer plays at its own pace, perhaps not yet
        {
            EXPECT_GT (loudest, 0.001f);
        }
        processor->releaseResources();
    }
}
TEST_F (ProcessorAudio, BlocksThatComeWhileAModelLoadsAllocateNothing)
{
    // In real time, as a host's audio thread plays on while its message thread restores a state
    // or the editor picks a model: the blocks that come during each load pass their MIDI and
    // input into the pipeline and come out silent, allocating nothing. (Sanitizer builds count
    // nothing; there the same play is watched for races.)
    for (const auto variant : { Variant::Instrument, Variant::Effect })
    {
        SCOPED_TRACE (variant == Variant::Effect ? "effect" : "instrument");
        KLOVAudioProcessor processor (klov::makePluginVariant (variant));
        processor.setNonRealtime (false);
        processor.prepareToPlay (rate, 256);

        std::atomic<bool> stop { false };
        std::size_t allocations = 0, deallocations = 0;
        int silentBlocks = 0;
        std::thread audio ([&] {
            juce::AudioBuffer<float> block (2, 256);
            juce::MidiBuffer noteOn, none;
            noteOn.addEvent (juce::MidiMessage::noteOn (1, 69, 1.0f), 0);
            std::optional<ScopedAllocationCounter> counter;
            auto due = std::chrono::steady_clock::now();
            for (int i = 0; ! stop.load(); ++i)
            {
                if (i == 10 && ScopedAllocationCounter::isAvailable())
                    counter.emplace(); // past the first blocks, which the loads do not reach
                for (int n = 0; n < 256; ++n)
                {
                    const double phase = 2.0 * std::numbers::pi * 440.0 * (i * 256 + n) / rate;
                    for (int channel = 0; channel < 2; ++channel)
                        block.setSample (channel, n, static_cast<float> (0.3 * std::sin (phase)));
                }
                processor.processBlock (block, i == 0 ? noteOn : none);
                // A held note or a steady tone, heard from well after the latency on (64 ms).
                silentBlocks += i > 24 && block.getMagnitude (0, 256) == 0.0f ? 1 : 0;
                due += std::chrono::microseconds (5333); // 256 samples at 48000 Hz
                std::this_thread::sleep_until (due);
            }
            allocations = counter ? counter->getNumAllocations() : 0;
            deallocations = counter ? counter->getNumDeallocations() : 0;
        });
        juce::Thread::sleep (100);
        for (int load = 1; load <= 6; ++load)
        {
            juce::Thread::sleep (100);
            processor.setModel (load % 3);
        }
        juce::Thread::sleep (50);
        stop = true;
        audio.join();
        processor.releaseResources();

        EXPECT_EQ (allocations, 0u);
        EXPECT_EQ (deallocations, 0u);
        EXPECT_GT (silentBlocks, 0) << "no block came while a model loaded";
    }
}

// ---- Parameter values that are not finite ---------------------------------------------------

TEST_F (ProcessorAudio, ARawValueThatIsNotFiniteIsPlayedAsTheParametersDefault)
{
    // A host's automation can send a NaN: JUCE's range clamp lets it through to the raw value,
    // which the block routine (gain, reverb) and the frame loop (pitch shift, offsets, gains,
    // envelope) read. Each then plays as its default: offline renders of the same MIDI at the
    // defaults are bit-identical.
    const auto render = [this] (const char* id) {
        auto processor = makeProcessor (rate, true);
        if (id != nullptr)
        {
            auto* parameter = processor->getParameterState().getParameter (id);
            parameter->setValueNotifyingHost (std::numeric_limits<float>::quiet_NaN());
            // The integer parameter's rounding happens to turn a NaN into 0 on its own.
            if (dynamic_cast<juce::AudioParameterFloat*> (parameter) != nullptr)
            {
                EXPECT_TRUE (std::isnan (processor->getParameterState().getRawParameterValue (id)->load()));
            }
        }
        const TimedMidi events[] { { 0, juce::MidiMessage::noteOn (1, 69, 1.0f) }, { 14400, juce::MidiMessage::noteOff (1, 69) } };
        return renderBlocks (*processor, 2, 24000, 480, events);
    };
    const auto reference = render (nullptr);
    ASSERT_GT (reference.getRMSLevel (0, 4800, 9600), 0.01f);

    KLOVAudioProcessor ids (klov::makePluginVariant (Variant::Instrument));
    for (auto* parameter : ids.getParameters())
    {
        const auto id = dynamic_cast<juce::RangedAudioParameter&> (*parameter).getParameterID();
        SCOPED_TRACE (id);
        const auto output = render (id.toRawUTF8());
        for (int channel = 0; channel < 2; ++channel)
            EXPECT_EQ (std::memcmp (output.getReadPointer (channel), reference.getReadPointer (channel), 24000 * sizeof (float)), 0);
    }
}

TEST_F (ProcessorAudio, ReadingRawValuesThatAreNotFiniteAllocatesNothing)
{
    if (! ScopedAllocationCounter::isAvailable())
        GTEST_SKIP() << "allocation counting is not compiled into sanitizer builds";

    auto processor = makeProcessor (rate, true);
    for (auto* parameter : processor->getParameters())
        parameter->setValueNotifyingHost (std::numeric_limits<float>::quiet_NaN());
    juce::AudioBuffer<float> block (2, 256);
    juce::MidiBuffer noteOn, none;
    noteOn.addEvent (juce::MidiMessage::noteOn (1, 64, 0.8f), 3);
    renderBlocks (*processor, 2, 9600, 256); // the hand-over

    float loudest = 0.0f;
    ScopedAllocationCounter counter;
    for (int i = 0; i < 100; ++i)
    {
        block.clear();
        processor->processBlock (block, i == 0 ? noteOn : none);
        loudest = std::max (loudest, block.getMagnitude (0, 0, 256));
    }
    EXPECT_EQ (counter.getNumAllocations(), 0u);
    EXPECT_EQ (counter.getNumDeallocations(), 0u);
    EXPECT_GT (loudest, 0.001f);
}

TEST_F (ProcessorAudio, TheOneProgramIsNamedDefault)
{
    for (const auto variant : { Variant::Instrument, Variant::Effect })
    {
        KLOVAudioProcessor processor (klov::makePluginVariant (variant));
        EXPECT_EQ (processor.getNumPrograms(), 1);
        EXPECT_EQ (processor.getCurrentProgram(), 0);
        EXPECT_EQ (processor.getProgramName (0), "Default");
    }
}
} // namespace
