// What the built instrument module sounds like to a host that plays it: in real time, with the
// host's audio thread calling it at the pace of an audio device and the plug-in's own timer
// running the frame loop, and offline, as a bounce. It plays its first built-in timbre model,
// "Flute" (MIDI notes 60 to 96).
#include "tests/support/BlockRenderer.h"
#include "tests/support/PluginHost.h"
#include "tests/support/RealtimeHost.h"
#include "tests/support/SpectrumAnalysis.h"
#include "tests/support/TemporaryHome.h"

#include <gtest/gtest.h>

#include <iomanip>
#include <iostream>

namespace
{
using klov::Variant;
using namespace klov::test;

/** A loaded instrument, prepared as a host prepares it for real time or for a bounce. */
std::unique_ptr<juce::AudioPluginInstance> preparedSynth (double sampleRate, int blockSize, bool offline)
{
    auto plugin = loadPlugin (Variant::Instrument, sampleRate, blockSize);
    if (plugin != nullptr)
    {
        plugin->setNonRealtime (offline);
        plugin->prepareToPlay (sampleRate, blockSize);
    }
    return plugin;
}

const std::vector<TimedMidi> noteOn69 { { 0, juce::MidiMessage::noteOn (1, 69, 1.0f) } };

class InstrumentSound : public ::testing::Test
{
protected:
    TemporaryHome home; // no user models
};

TEST_F (InstrumentSound, ReportsTheLatencyOfOneAnalysisWindow)
{
    for (const auto& [sampleRate, latency] : { std::pair { 44100.0, 2822 }, std::pair { 48000.0, 3072 } })
    {
        auto plugin = preparedSynth (sampleRate, 512, false);
        ASSERT_NE (plugin, nullptr);
        EXPECT_EQ (plugin->getLatencySamples(), latency) << sampleRate;
        plugin->releaseResources();
    }
}

TEST_F (InstrumentSound, ANoteSoundsAtItsPitchInRealTimeAfterTheFirstModelLoad)
{
    struct Case
    {
        double sampleRate;
        int shift;
        double expectedHz;
    };
    for (const auto& [sampleRate, shift, expectedHz] :
         { Case { 48000.0, 0, 440.0 }, Case { 44100.0, 0, 440.0 }, Case { 48000.0, 12, 880.0 } })
    {
        SCOPED_TRACE (testing::Message() << sampleRate << " Hz, shift " << shift);
        auto plugin = preparedSynth (sampleRate, 512, false); // real time: loads the first model
        ASSERT_NE (plugin, nullptr);
        setParameter (*plugin, "NoiseGain", 0.0f);
        setParameter (*plugin, "PitchShift", static_cast<float> (shift));

        RealtimePlay play;
        play.sampleRate = sampleRate;
        play.seconds = 1.5;
        play.events = noteOn69;
        play.keepOutput = true;
        const auto report = playInRealTime (*plugin, play);
        plugin->releaseResources();

        ASSERT_TRUE (report.allFinite);
        // Half a second of the held note, well after the attack: a Hann window that long places
        // a steady harmonic to a small fraction of a cent, far inside the 5 cents allowed.
        const auto steady = channelSpan (report.output, 0, sampleRate, 0.8, 1.3);
        ASSERT_GT (rms (steady), 0.01);
        EXPECT_NEAR (cents (fundamentalFromHarmonics (steady, sampleRate, expectedHz), expectedHz), 0.0, 5.0);
    }
}

TEST_F (InstrumentSound, ABounceOfANoteSoundsAtItsPitch)
{
    for (const double sampleRate : { 48000.0, 44100.0 })
    {
        auto plugin = preparedSynth (sampleRate, 512, true); // offline from the start: loads too
        ASSERT_NE (plugin, nullptr);
        setParameter (*plugin, "NoiseGain", 0.0f);
        const auto output = renderBlocks (*plugin, 2, static_cast<int> (sampleRate), 512, noteOn69);
        for (int channel = 0; channel < 2; ++channel)
        {
            const auto steady = channelSpan (output, channel, sampleRate, 0.4, 0.9);
            EXPECT_NEAR (cents (fundamentalFromHarmonics (steady, sampleRate, 440.0), 440.0), 0.0, 5.0) << sampleRate;
        }
    }
}

TEST_F (InstrumentSound, ANoteOffFadesOverTheReleaseTime)
{
    // Sustain 1 and a release of 1 s: the power falls linearly from 1 to 0 in a second. The
    // models hear power on the scale dB × 0.0125 + 1, 80 dB to the unit, so the level falls by
    // about 80 dB a second and the note is silent once the release is over.
    auto plugin = preparedSynth (48000.0, 480, true);
    ASSERT_NE (plugin, nullptr);
    setParameter (*plugin, "Sustain", 1.0f);
    setParameter (*plugin, "Release", 1.0f);
    const std::vector<TimedMidi> events { { 0, juce::MidiMessage::noteOn (1, 69, 1.0f) },
                                          { 48000, juce::MidiMessage::noteOff (1, 69) } };
    const auto output = renderBlocks (*plugin, 2, 48000 * 3, 480, events);
    const auto levelDb = [&] (double seconds) {
        return juce::Decibels::gainToDecibels (static_cast<float> (rms (channelSpan (output, 0, 48000.0, seconds, seconds + 0.05))), -200.0f);
    };

    const float sustained = levelDb (0.8f);
    ASSERT_GT (sustained, -40.0f);
    EXPECT_NEAR (levelDb (0.9), sustained, 1.0f); // steady before the note-off

    // Falling all the way through the release (allowing 1 dB of wobble between windows) ...
    for (double t = 1.1; t < 1.9; t += 0.05)
        EXPECT_LT (levelDb (t + 0.05), levelDb (t) + 1.0f) << t;
    // ... about 40 dB down half way (the model's own loudness curve may bend it: ±15 dB) ...
    EXPECT_NEAR (levelDb (1.5), sustained - 40.0f, 15.0f);
    // ... and silent once the release and the pipeline's delay (under 100 ms) are over.
    EXPECT_LT (levelDb (2.1), sustained - 80.0f);
    EXPECT_EQ (output.getMagnitude (0, 48000 * 2 + 4800, 48000 - 4800), 0.0f);
}

TEST_F (InstrumentSound, AFullVelocityNoteSoundsAtTheLevelOfTheLoudestMaterial)
{
    // Full velocity and sustain 1 stand for a power of 0 dB, the level of the loudest frame of
    // the material the model was fitted to: a held note plays there, at most about 0 dBFS RMS.
    for (const double sampleRate : { 48000.0, 44100.0 })
    {
        auto plugin = preparedSynth (sampleRate, 512, true);
        ASSERT_NE (plugin, nullptr);
        const std::vector<TimedMidi> events { { 0, juce::MidiMessage::noteOn (1, 69, static_cast<juce::uint8> (127)) } };
        const auto output = renderBlocks (*plugin, 2, static_cast<int> (2.5 * sampleRate), 512, events);
        for (int channel = 0; channel < 2; ++channel)
        {
            const double level = 20.0 * std::log10 (rms (channelSpan (output, channel, sampleRate, 0.5, 2.5)));
            EXPECT_LE (level, 0.5) << sampleRate << " channel " << channel;
            EXPECT_GE (level, -3.0) << sampleRate << " channel " << channel;
        }
    }
}

TEST_F (InstrumentSound, OutputGainAtItsMinimumScalesByOneThousandth)
{
    const auto bounceAt = [] (float decibels) {
        auto plugin = preparedSynth (48000.0, 512, true);
        setParameter (*plugin, "OutputGain", decibels);
        return renderBlocks (*plugin, 2, 24000, 512, noteOn69);
    };
    const auto full = bounceAt (0.0f);
    const auto quiet = bounceAt (-60.0f);
    ASSERT_GT (full.getMagnitude (0, 24000), 0.1f);
    for (int i = 0; i < 24000; ++i)
        ASSERT_NEAR (quiet.getSample (0, i), 0.001f * full.getSample (0, i), 1e-6f) << i;
}

// ---- A model load while playing ---------------------------------------------------------------------

TEST_F (InstrumentSound, ANoteOffThatComesWhileAStateRestoreLoadsTheModelEndsTheNote)
{
    // Six short notes in real time at 48000 Hz, blocks of 512; a host restores the plug-in's state
    // on its message thread just before the block that holds each note-off is due, so that the
    // block comes while the model loads (as it does for at least one of them). Every note's
    // release (0.1 s) must run, and the output fall silent soon after, as without the restores.
    constexpr double sampleRate = 48000.0;
    constexpr int blockSize = 512, notes = 6;
    std::vector<int> offBlocks;
    RealtimePlay play;
    play.sampleRate = sampleRate;
    for (int i = 0; i < notes; ++i)
    {
        const int offBlock = (60 + 57 * i) * blockSize; // 0.61 s apart
        offBlocks.push_back (offBlock);
        play.events.push_back ({ offBlock - 20 * blockSize, juce::MidiMessage::noteOn (1, 69, 1.0f) });
        play.events.push_back ({ offBlock + 200, juce::MidiMessage::noteOff (1, 69) });
    }
    play.seconds = offBlocks.back() / sampleRate + 0.6;
    const auto prepare = [&] {
        auto plugin = preparedSynth (sampleRate, blockSize, false);
        if (plugin != nullptr)
            setParameter (*plugin, "Release", 0.1f);
        return plugin;
    };
    const auto [output, latency, blocksMet, takes] = playWithStateRestores (prepare, play, offBlocks);
    ASSERT_FALSE (blocksMet.empty()) << "no load reached a note-off's block in " << takes << " takes";

    for (int i = 0; i < notes; ++i)
    {
        const int offBlock = offBlocks[(size_t) i];
        const bool met = std::find (blocksMet.begin(), blocksMet.end(), offBlock) != blocksMet.end();
        SCOPED_TRACE (testing::Message() << "note " << i << (met ? ", its note-off during a load" : ""));
        // Where a load silenced the note-off's block, the note sounded there (its output is the
        // input of the latency before), so only the load can have silenced it: it sounds in the
        // blocks before, of which a load takes only a few.
        ASSERT_GT (output.getMagnitude (offBlock - 8 * blockSize, 8 * blockSize), 0.01f);
        // After the load's short silence the note goes on until its note-off is heard, the
        // latency after it ...
        const int heard = offBlock + 200 + latency;
        EXPECT_GT (rms (channelSpan (output, 0, sampleRate, (heard - 480) / sampleRate, heard / sampleRate)), 0.01);
        // ... and its release ends it: silent once the release and what the model and the output's
        // interpolation take are over, until the next note sounds.
        const int silentFrom = heard + static_cast<int> (0.3 * sampleRate);
        const int silentTo = i + 1 < notes ? offBlocks[(size_t) i + 1] - 20 * blockSize + latency
                                           : output.getNumSamples();
        const int stillSounding = firstSampleAbove (output, 1.0e-5f, silentFrom);
        EXPECT_TRUE (stillSounding < 0 || stillSounding >= silentTo)
            << "still sounding at " << stillSounding / sampleRate << " s";
    }
}

// ---- The delay from a note-on to the first sound ---------------------------------------------------

struct Delay
{
    int firstOutput;  // samples from the note-on to the first sample that is not 0
    int firstAudible; // ... to the first above −80 dBFS, which the attack's rise delays further
};

Delay measureDelay (const juce::AudioBuffer<float>& output, int noteOnAt)
{
    const auto after = [&] (float threshold) {
        const int first = firstSampleAbove (output, threshold, noteOnAt);
        return first < 0 ? -1 : first - noteOnAt;
    };
    return { after (0.0f), after (1e-4f) };
}

TEST_F (InstrumentSound, DelayFromANoteOnToItsFirstSound)
{
    // The first built-in model is silent, to the bit, while no note plays.
    constexpr double sampleRate = 48000.0;
    const int hop = 960;
    std::cout << "note-on to first output / first sound above -80 dBFS, in samples at 48000 Hz, against the "
              << "reported latency and the wait for the next frame boundary:\n"
              << "  block  latency  wait    offline     real time (3 notes)\n";

    for (const int blockSize : { 32, 64, 256, 441, 512, 1024, 2048 })
    {
        // A note on a block boundary about 0.5 s in, after silence.
        const int noteOnAt = (24000 / blockSize + 1) * blockSize;
        const int wait = (hop - noteOnAt % hop) % hop; // frames start on multiples of the hop
        const std::vector<TimedMidi> events { { noteOnAt, juce::MidiMessage::noteOn (1, 60, 1.0f) } };

        auto bounce = preparedSynth (sampleRate, blockSize, true);
        ASSERT_NE (bounce, nullptr);
        const int latency = bounce->getLatencySamples();
        const auto bounced = renderBlocks (*bounce, 2, noteOnAt + latency + 24000, blockSize, events);
        ASSERT_EQ (bounced.getMagnitude (0, noteOnAt), 0.0f);
        const auto offline = measureDelay (bounced, noteOnAt);

        std::vector<Delay> realtime;
        for (int take = 0; take < 3; ++take)
        {
            auto live = preparedSynth (sampleRate, blockSize, false);
            EXPECT_EQ (live->getLatencySamples(), latency);
            RealtimePlay play;
            play.sampleRate = sampleRate;
            play.seconds = (noteOnAt + latency + 24000) / sampleRate;
            play.blockSizes = { blockSize };
            play.events = events;
            play.keepOutput = true;
            realtime.push_back (measureDelay (playInRealTime (*live, play).output, noteOnAt));
            live->releaseResources();
        }

        std::cout << "  " << std::setw (5) << blockSize << "  " << std::setw (7) << latency << "  " << std::setw (4)
                  << wait << "  " << std::setw (5) << offline.firstOutput << " / " << std::setw (4)
                  << offline.firstAudible << "  ";
        for (const auto& delay : realtime)
            std::cout << "  " << std::setw (5) << delay.firstOutput << " / " << std::setw (4) << delay.firstAudible;
        std::cout << "\n";

        // The note's first frame starts on the next boundary, and the latency later the output
        // interpolator centres its first sample; the interpolator reaches 100 samples at 16000 Hz
        // (300 here) ahead of that centre, and the attack takes a little longer to rise above
        // -80 dBFS.
        EXPECT_GE (offline.firstOutput, wait + latency - 300);
        EXPECT_LE (offline.firstOutput, wait + latency);
        EXPECT_GE (offline.firstAudible, wait + latency);
        EXPECT_LE (offline.firstAudible, wait + latency + hop);
        for (const auto& delay : realtime)
        {
            // In real time, where the timer runs the frame loop, at the same place within 1 ms.
            EXPECT_NEAR (delay.firstOutput, offline.firstOutput, 48);
            EXPECT_NEAR (delay.firstAudible, offline.firstAudible, 48);
        }
    }
}
} // namespace
