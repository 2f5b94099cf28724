// The built instrument held on one note for 30 s by a host thread that calls it at the pace of an
// audio device, while the plug-in's own 20 ms timer runs the frame loop: the output keeps up.
// Each block size is its own test, so CTest can run them side by side; every one spends most of
// its time asleep. KLOV_PACING_SECONDS overrides the length (for a quick look).
#include "tests/support/PluginHost.h"
#include "tests/support/RealtimeHost.h"
#include "tests/support/TemporaryHome.h"

#include <gtest/gtest.h>

#include <iostream>

namespace
{
using klov::Variant;
using namespace klov::test;

struct Pacing
{
    const char* name;
    std::vector<int> blockSizes; // used in turn
};

void PrintTo (const Pacing& pacing, std::ostream* stream)
{
    *stream << pacing.name;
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

    auto plugin = loadPlugin (Variant::Instrument, sampleRate, largest);
    ASSERT_NE (plugin, nullptr);
    plugin->setNonRealtime (false);
    plugin->prepareToPlay (sampleRate, largest);

    RealtimePlay play;
    play.sampleRate = sampleRate;
    play.seconds = pacingSeconds();
    play.blockSizes = pacing.blockSizes;
    play.events = { { 0, juce::MidiMessage::noteOn (1, 60, 1.0f) } };
    play.settleSeconds = 0.5;
    const auto report = playInRealTime (*plugin, play);
    plugin->releaseResources();

    std::cout << "pacing " << pacing.name << ": " << report.blocks << " blocks, silent "
              << report.silentBlocksBeforeSettled << " in the first 0.5 s and " << report.silentBlocksAfterSettled
              << " after; host thread at most " << report.worstLatenessMs << " ms late\n";
    for (const double time : report.silentBlockTimes)
        std::cout << "  silent block at " << time << " s\n";

    EXPECT_TRUE (report.allFinite);
    EXPECT_EQ (report.silentBlocksAfterSettled, 0);
    RecordProperty ("silentBlocksBefore", report.silentBlocksBeforeSettled);
    RecordProperty ("silentBlocksAfter", report.silentBlocksAfterSettled);
}

INSTANTIATE_TEST_SUITE_P (BlockSizes, RealtimePacing,
                          ::testing::Values (Pacing { "32", { 32 } }, Pacing { "64", { 64 } },
                                             Pacing { "441", { 441 } }, Pacing { "512", { 512 } },
                                             Pacing { "2048", { 2048 } },
                                             Pacing { "changing", { 32, 441, 2048, 64, 512, 1000, 7, 2048, 300 } }),
                          [] (const auto& testInfo) { return std::string ("block") + testInfo.param.name; });
} // namespace
