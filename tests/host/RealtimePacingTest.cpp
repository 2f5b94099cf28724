// The built plug-ins played for 30 s by a host thread that calls them at the pace of an audio
// device, while the plug-in's own 5 ms timer runs the frame loop: the output keeps up. The
// instrument holds one note; the effect re-sings a steady tone. Each plug-in and block size is
// its own test, so CTest can run them side by side; every one spends most of its time asleep,
// but those that play on a busy machine keep every core busy with normal-priority threads, as
// the rest of a DAW's work does, and run alone. KLOV_PACING_SECONDS overrides the length (for a
// quick look).
#include "tests/support/BusyCores.h"
#include "tests/support/PluginHost.h"
#include "tests/support/RealtimeHost.h"
#include "tests/support/TemporaryHome.h"

#include <gtest/gtest.h>

#include <cmath>
#include <iostream>
#include <numbers>

namespace
{
using klov::Variant;
using namespace klov::test;

struct Pacing
{
    Variant variant;
    const char* name;
    std::vector<int> blockSizes; // used in turn
    bool busyCores = false;
};

void PrintTo (const Pacing& pacing, std::ostream* stream)
{
    *stream << (pacing.variant == Variant::Effect ? "effect " : "synth ") << pacing.name
            << (pacing.busyCores ? " on busy cores" : "");
}

/** A second of a steady 220 Hz tone with eight harmonics, at about −12 dBFS, for the effect to
    re-sing; it loops without a seam (a whole number of periods). */
juce::AudioBuffer<float> steadyTone (double sampleRate)
{
    juce::AudioBuffer<float> tone (2, static_cast<int> (sampleRate));
    for (int i = 0; i < tone.getNumSamples(); ++i)
    {
        double sample = 0.0;
        for (int k = 1; k <= 8; ++k)
            sample += 0.2 / k * std::sin (2.0 * std::numbers::pi * 220.0 * k * i / sampleRate);
        tone.setSample (0, i, static_cast<float> (sample));
        tone.setSample (1, i, static_cast<float> (sample));
    }
    return tone;
}

class RealtimePacing : public ::testing::TestWithParam<Pacing>
{
protected:
    TemporaryHome home;
};

double pacingSeconds()
{
    const auto text = juce::SystemStats::getEnvironmentVariable ("KLOV_PACING_SECONDS", {});
    return text.isNotEmpty() ? text.getDoubleValue() : 30.0;
}

TEST_P (RealtimePacing, EveryBlockSoundsOnceStartedAndEverySampleIsFinite)
{
    const auto& pacing = GetParam();
    constexpr double sampleRate = 44100.0;
    int largest = 0;
    for (const int size : pacing.blockSizes)
        largest = std::max (largest, size);

    auto plugin = loadPlugin (pacing.variant, sampleRate, largest);
    ASSERT_NE (plugin, nullptr);
    plugin->setNonRealtime (false);
    plugin->prepareToPlay (sampleRate, largest);

    RealtimePlay play;
    play.sampleRate = sampleRate;
    play.seconds = pacingSeconds();
    play.blockSizes = pacing.blockSizes;
    const auto tone = steadyTone (sampleRate);
    if (pacing.variant == Variant::Effect)
        play.input = &tone;
    else
        play.events = { { 0, juce::MidiMessage::noteOn (1, 60, 1.0f) } };
    // The start-up is the plug-in's latency, during which it plays silence by design. A machine
    // that stops running real-time threads (a virtual machine whose host takes its processors
    // away) stops the frame loop too: gaps and silent blocks within the latency after such a
    // stall are reported apart. Normal-priority work never stops the watch, so it cannot excuse
    // a gap it caused.
    play.settleSeconds = plugin->getLatencySamples() / sampleRate + 0.2;
    play.stallExcuseSeconds = plugin->getLatencySamples() / sampleRate + 0.1;
    std::unique_ptr<BusyCores> busy;
    if (pacing.busyCores)
        busy = std::make_unique<BusyCores>();
    const auto report = playInRealTime (*plugin, play);
    const int busyCores = busy != nullptr ? busy->getNumCores() : 0;
    busy.reset();
    plugin->releaseResources();

    std::cout << "pacing " << (pacing.variant == Variant::Effect ? "effect " : "synth ") << pacing.name << " with "
              << busyCores << " cores busy: " << report.blocks << " blocks, silent " << report.silentBlocksBeforeSettled
              << " in the first " << play.settleSeconds << " s and " << report.silentBlocksAfterSettled
              << " after (and " << report.silentBlocksAfterStalls << " after stalls of the machine); "
              << report.gapsAfterSettled << " gaps after (and " << report.gapsAfterStalls << " after "
              << report.machineStalls << " stalls of the machine); host thread "
              << (report.realtimeScheduling ? "real-time" : "at normal priority") << ", at most "
              << report.worstLatenessMs << " ms late, " << report.hostStalls
              << " times more than 15 ms (the machine stalled)\n";
    for (const double time : report.silentBlockTimes)
        std::cout << "  silent block at " << time << " s\n";
    for (const double time : report.gapTimes)
        std::cout << "  gap at " << time << " s\n";

    EXPECT_TRUE (report.allFinite);
    EXPECT_EQ (report.silentBlocksAfterSettled, 0);
    EXPECT_EQ (report.gapsAfterSettled, 0);
    RecordProperty ("silentBlocksBefore", report.silentBlocksBeforeSettled);
    RecordProperty ("silentBlocksAfter", report.silentBlocksAfterSettled);
    RecordProperty ("gapsAfter", report.gapsAfterSettled);
}

const std::vector<int> changingBlocks { 32, 441, 2048, 64, 512, 1000, 7, 2048, 300 };

// The synth at six block sizes; the effect, whose every hop also resamples its input window and
// runs the feature-extraction model on it, at four, so that all of them side by side still fit a
// small machine.
const Pacing synthPacings[] { { Variant::Instrument, "32", { 32 } },     { Variant::Instrument, "64", { 64 } },
                              { Variant::Instrument, "441", { 441 } },   { Variant::Instrument, "512", { 512 } },
                              { Variant::Instrument, "2048", { 2048 } }, { Variant::Instrument, "changing", changingBlocks } };
const Pacing effectPacings[] { { Variant::Effect, "32", { 32 } },
                               { Variant::Effect, "441", { 441 } },
                               { Variant::Effect, "2048", { 2048 } },
                               { Variant::Effect, "changing", changingBlocks } };

// Both plug-ins at three block sizes while every core is busy.
const Pacing busyPacings[] { { Variant::Instrument, "32", { 32 }, true },
                             { Variant::Instrument, "512", { 512 }, true },
                             { Variant::Instrument, "2048", { 2048 }, true },
                             { Variant::Effect, "32", { 32 }, true },
                             { Variant::Effect, "512", { 512 }, true },
                             { Variant::Effect, "2048", { 2048 }, true } };

const auto pacingName = [] (const auto& testInfo) { return std::string ("block") + testInfo.param.name; };
const auto busyPacingName = [] (const auto& testInfo) {
    return std::string (testInfo.param.variant == Variant::Effect ? "effect" : "synth") + "Block" + testInfo.param.name;
};

INSTANTIATE_TEST_SUITE_P (BlockSizes, RealtimePacing, ::testing::ValuesIn (synthPacings), pacingName);
INSTANTIATE_TEST_SUITE_P (EffectBlockSizes, RealtimePacing, ::testing::ValuesIn (effectPacings), pacingName);
INSTANTIATE_TEST_SUITE_P (BusyCores, RealtimePacing, ::testing::ValuesIn (busyPacings), busyPacingName);
} // namespace
