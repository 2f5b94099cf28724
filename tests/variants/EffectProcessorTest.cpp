// The effect's processor: the layouts it accepts, a block routine that analyses its input and never
// reads MIDI, and what it makes of input that no instrument produces. Renders are offline, where
// the frame loop runs inside the block routine and the sound is exactly repeatable. Where a test
// must know what the timbre model computes it plays the closed-form fixture from the user folder:
// amplitude = f0Scaled + pwScaled, harmonic weights ∝ k + 1, noise magnitudes = pwScaled × (k + 1).
#include "engine/processor/PluginProcessor.h"

#include "tests/support/AllocationCounter.h"
#include "tests/support/BlockRenderer.h"
#include "tests/support/ProcessorFixture.h"
#include "tests/support/SpectrumAnalysis.h"
#include "variants/EffectInputGuard.h"
#include "variants/PluginVariants.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <numbers>

namespace
{
using klov::Variant;
using namespace klov::test;
using Layout = juce::AudioProcessor::BusesLayout;

constexpr float nan = std::numeric_limits<float>::quiet_NaN();
constexpr float infinity = std::numeric_limits<float>::infinity();
constexpr float largest = std::numeric_limits<float>::max();

Layout layoutOf (const juce::AudioChannelSet& input, const juce::AudioChannelSet& output)
{
    Layout layout;
    layout.inputBuses.add (input);
    layout.outputBuses.add (output);
    return layout;
}

/** A tone gliding up an octave from 220 Hz in two seconds with three harmonics, `seconds` long,
    the right channel a little quieter than the left. */
juce::AudioBuffer<float> glidingTone (int numChannels, double rate, double seconds = 2.0)
{
    juce::AudioBuffer<float> tone (numChannels, static_cast<int> (seconds * rate));
    double phase = 0.0;
    for (int i = 0; i < tone.getNumSamples(); ++i)
    {
        phase += 2.0 * std::numbers::pi * 220.0 * std::pow (2.0, i / (2.0 * rate)) / rate;
        const double sample = 0.3 * std::sin (phase) + 0.1 * std::sin (2.0 * phase) + 0.05 * std::sin (3.0 * phase);
        for (int channel = 0; channel < numChannels; ++channel)
            tone.setSample (channel, i, static_cast<float> (sample * (channel == 0 ? 1.0 : 0.7)));
    }
    return tone;
}

bool bitIdentical (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    if (a.getNumChannels() != b.getNumChannels() || a.getNumSamples() != b.getNumSamples())
        return false;
    for (int channel = 0; channel < a.getNumChannels(); ++channel)
        if (std::memcmp (a.getReadPointer (channel), b.getReadPointer (channel),
                         sizeof (float) * static_cast<size_t> (a.getNumSamples()))
            != 0)
            return false;
    return true;
}

class EffectProcessor : public ProcessorFixture
{
protected:
    /** A fresh effect on the given channel count, prepared as a host prepares a bounce. */
    std::unique_ptr<KLOVAudioProcessor> makeEffect (int numChannels = 2, double rate = 48000.0, bool offline = true)
    {
        auto processor = std::make_unique<KLOVAudioProcessor> (klov::makePluginVariant (Variant::Effect));
        const auto set = numChannels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
        EXPECT_TRUE (processor->setBusesLayout (layoutOf (set, set)));
        processor->setNonRealtime (offline);
        processor->prepareToPlay (rate, 512);
        return processor;
    }
};

// ---- Buses and MIDI -----------------------------------------------------------------------------

TEST_F (EffectProcessor, AcceptsMonoOrStereoOnBothBusesAlike)
{
    const auto mono = juce::AudioChannelSet::mono(), stereo = juce::AudioChannelSet::stereo();
    const auto disabled = juce::AudioChannelSet::disabled();
    struct Case
    {
        const char* description;
        Layout layout;
        bool accepted;
    };
    const Case cases[] {
        { "mono in, mono out", layoutOf (mono, mono), true },
        { "stereo in, stereo out", layoutOf (stereo, stereo), true },
        { "mono in, stereo out", layoutOf (mono, stereo), false },
        { "stereo in, mono out", layoutOf (stereo, mono), false },
        { "input disabled, stereo out", layoutOf (disabled, stereo), false },
        { "input disabled, mono out", layoutOf (disabled, mono), false },
        { "stereo in, output disabled", layoutOf (stereo, disabled), false },
        { "5.1 in and out", layoutOf (juce::AudioChannelSet::create5point1(), juce::AudioChannelSet::create5point1()),
          false },
    };
    KLOVAudioProcessor processor (klov::makePluginVariant (Variant::Effect));
    for (const auto& [description, layout, accepted] : cases)
        EXPECT_EQ (processor.isBusesLayoutSupported (layout), accepted) << description;

    EXPECT_FALSE (processor.acceptsMidi());
    EXPECT_FALSE (processor.producesMidi());
    EXPECT_EQ (processor.getTotalNumInputChannels(), 2);
    EXPECT_EQ (processor.getTotalNumOutputChannels(), 2);
}

TEST_F (EffectProcessor, MidiIsNeverRead)
{
    // Notes, pitch bend and a sustain pedal in every block change nothing of what comes out.
    const auto input = glidingTone (2, 48000.0);
    std::vector<TimedMidi> events;
    for (int at = 0; at < input.getNumSamples(); at += 700)
    {
        events.push_back ({ at, juce::MidiMessage::noteOn (1, 40 + at % 50, 1.0f) });
        events.push_back ({ at + 300, juce::MidiMessage::pitchWheel (1, at % 16384) });
        events.push_back ({ at + 500, juce::MidiMessage::controllerEvent (1, 64, 127) });
    }
    auto plain = makeEffect();
    auto withMidi = makeEffect();
    const auto expected = processBlocks (*plain, input, 512);
    ASSERT_GT (expected.getMagnitude (0, 0, expected.getNumSamples()), 0.01f);
    EXPECT_TRUE (bitIdentical (processBlocks (*withMidi, input, 512, events), expected));
}

// ---- Silence ----------------------------------------------------------------------------------------

TEST_F (EffectProcessor, DigitalSilenceReachesTheModelAsZeroPower)
{
    // Only the fixture's noise part plays, whose magnitudes are the power the model hears ×
    // (band + 1): a silent output means it heard exactly 0, that is −80 dB.
    addClosedFormModel();
    auto processor = makeEffect();
    processor->setModel (closedFormIndex);
    set (*processor, "HarmonicGain", 0.0f);
    juce::AudioBuffer<float> silence (2, 48000);
    silence.clear();

    const auto output = processBlocks (*processor, silence, 512);
    EXPECT_EQ (output.getMagnitude (0, 0, 48000), 0.0f);
    EXPECT_EQ (processor->getCurrentPowerFeature(), 0.0f);

    // With "InputGain" at −0.25 the model hears 0.25; the published power stays 0.
    set (*processor, "InputGain", -0.25f);
    const auto offset = processBlocks (*processor, silence, 512);
    EXPECT_GT (offset.getMagnitude (0, 4800, 43200), 1e-3f);
    EXPECT_EQ (processor->getCurrentPowerFeature(), 0.0f);
}

// ---- Input that no instrument makes ---------------------------------------------------------------------

TEST_F (EffectProcessor, InputThatIsNotFiniteCountsAsSilenceAndHugeInputIsHeldAtSixtyDecibelsAboveFullScale)
{
    // What the block routine makes of each sample, shown by what comes out: the spoilt input
    // sounds to the bit like the input with each spoilt sample replaced as the guard says.
    struct Case
    {
        const char* description;
        float spoilt, heardAs;
    };
    const float limit = klov::maximumInputMagnitude;
    const Case cases[] {
        { "NaN", nan, 0.0f },
        { "+infinity", infinity, 0.0f },
        { "-infinity", -infinity, 0.0f },
        { "denormal", 1e-40f, 0.0f },
        { "1e30", 1e30f, limit },
        { "the largest float", largest, limit },
        { "just above the limit", 1000.5f, limit },
        { "-1e30", -1e30f, -limit },
        { "the limit itself", -limit, -limit },
    };
    for (const int numChannels : { 1, 2 })
    {
        const auto clean = glidingTone (numChannels, 48000.0, 1.2);
        // Every 50th sample from 0.2 to 0.6 s, and all of them from 0.8 to 0.9 s, on every
        // channel: a stereo mix of two equal samples is that sample again (halves of ±1000 and
        // of 0 are exact), so the guard sees the spoilt value itself.
        const auto spoilt = [&] (float value)
        {
            auto input = clean;
            const auto spoil = [&] (int i)
            {
                for (int channel = 0; channel < numChannels; ++channel)
                    input.setSample (channel, i, value);
            };
            for (int i = 9600; i < 28800; i += 50)
                spoil (i);
            for (int i = 38400; i < 43200; ++i)
                spoil (i);
            return input;
        };
        std::map<float, juce::AudioBuffer<float>> heard; // the output for each replacement
        for (const auto& [description, value, heardAs] : cases)
        {
            SCOPED_TRACE (testing::Message() << description << ", " << numChannels << " channels");
            if (heard.count (heardAs) == 0)
                heard[heardAs] = processBlocks (*makeEffect (numChannels), spoilt (heardAs), 512);
            const auto output = processBlocks (*makeEffect (numChannels), spoilt (value), 512);
            ASSERT_TRUE (allFinite (output));
            EXPECT_TRUE (bitIdentical (output, heard[heardAs]));
        }
        // The replacements themselves are heard: the spoilt stretch is no longer the tone.
        EXPECT_FALSE (bitIdentical (heard[limit], heard[0.0f]));
    }
}

TEST_F (EffectProcessor, NoSampleThatIsNotFiniteLeavesTheBlockRoutine)
{
    // Whole blocks of each, on one channel or both, with the reverb on and off; the tone after
    // them sounds as usual.
    const float patterns[] { nan, infinity, -infinity, 1e30f, -1e30f, largest, 1e-40f };
    for (const int numChannels : { 1, 2 })
        for (const float wet : { 0.0f, 0.8f })
        {
            SCOPED_TRACE (testing::Message() << numChannels << " channels, reverb wet " << wet);
            auto processor = makeEffect (numChannels);
            set (*processor, "ReverbWet", wet);
            auto input = glidingTone (numChannels, 48000.0);
            int at = 4800;
            for (const float value : patterns)
            {
                for (int i = at; i < at + 2400; ++i)
                    input.setSample (numChannels - 1, i, i % 3 == 0 ? value : -value);
                at += 4800;
            }
            const auto output = processBlocks (*processor, input, 480);
            EXPECT_TRUE (allFinite (output));
            EXPECT_GT (rms (channelSpan (output, 0, 48000.0, 1.6, 2.0)), 0.01);
        }
}

// ---- Real-time safety -----------------------------------------------------------------------------

TEST_F (EffectProcessor, TheBlockRoutineAllocatesNothingInSteadyState)
{
    if (! ScopedAllocationCounter::isAvailable())
        GTEST_SKIP() << "allocation counting is not compiled into sanitizer builds";

    // Offline the frame loop, the feature-extraction model's call included, runs in the block
    // routine. The closed-form timbre model allocates nothing of its own (the built-in models'
    // graphs hold operators whose TensorFlow Lite kernels allocate at every inference).
    addClosedFormModel();
    const auto input = glidingTone (2, 48000.0);
    for (const bool offline : { false, true })
    {
        SCOPED_TRACE (offline ? "offline" : "real time");
        auto processor = makeEffect (2, 48000.0, offline);
        processor->setModel (closedFormIndex);
        set (*processor, "ReverbWet", 0.4f);
        juce::AudioBuffer<float> block (2, 256);
        juce::MidiBuffer midi;
        midi.addEvent (juce::MidiMessage::noteOn (1, 60, 1.0f), 10); // never read
        processBlocks (*processor, glidingTone (2, 48000.0), 256);   // the hand-over

        ScopedAllocationCounter counter;
        for (int start = 0; start + 256 <= input.getNumSamples(); start += 256)
        {
            for (int channel = 0; channel < 2; ++channel)
                block.copyFrom (channel, 0, input, channel, start, 256);
            processor->processBlock (block, midi);
        }
        EXPECT_EQ (counter.getNumAllocations(), 0u);
        EXPECT_EQ (counter.getNumDeallocations(), 0u);
        processor->releaseResources();
    }
}
} // namespace
