// The host opening and closing the editor again and again while audio runs on its own thread at
// real-time pace: nothing leaks, the audio thread never allocates and is never held up.
#include "engine/processor/PluginProcessor.h"
#include "tests/support/AllocationCounter.h"
#include "tests/support/UiTesting.h"
#include "ui/PluginEditor.h"
#include "variants/PluginVariants.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace
{
/** A host's audio thread: one block of 512 samples every 512 / 48000 s. */
class AudioThread
{
public:
    explicit AudioThread (KLOVAudioProcessor& p) : processor (p)
    {
        processor.setPlayConfigDetails (0, 2, sampleRate, blockSize);
        processor.prepareToPlay (sampleRate, blockSize);
        thread = std::thread ([this] { run(); });
    }

    ~AudioThread()
    {
        running = false;
        thread.join();
        processor.releaseResources();
    }

    std::int64_t blocks() const { return blockCount.load(); }
    std::int64_t allocations() const { return allocationCount.load(); }
    double longestBlockMs() const { return longestBlock.load(); }

private:
    void run()
    {
        juce::AudioBuffer<float> buffer (2, blockSize);
        juce::MidiBuffer midi;
        midi.ensureSize (256);
        const auto period = std::chrono::duration<double> (blockSize / sampleRate);
        auto next = std::chrono::steady_clock::now();
        bool noteSent = false;
        const klov::test::ScopedAllocationCounter counter;
        while (running)
        {
            midi.clear();
            if (! noteSent)
                midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 0);
            noteSent = true;

            const auto start = std::chrono::steady_clock::now();
            processor.processBlock (buffer, midi);
            const auto took = std::chrono::duration<double, std::milli> (std::chrono::steady_clock::now() - start).count();
            if (took > longestBlock.load())
                longestBlock = took;
            ++blockCount;
            allocationCount = (std::int64_t) counter.getNumAllocations();

            next += std::chrono::duration_cast<std::chrono::steady_clock::duration> (period);
            std::this_thread::sleep_until (next);
        }
    }

    static constexpr double sampleRate = 48000.0;
    static constexpr int blockSize = 512;

    KLOVAudioProcessor& processor;
    std::atomic<bool> running { true };
    std::atomic<std::int64_t> blockCount { 0 }, allocationCount { 0 };
    std::atomic<double> longestBlock { 0.0 };
    std::thread thread;
};

/** One open-look-close cycle as a host's plug-in wrapper runs it: the editor in a window, its
    30 ms timer ticking at least once, then the window closed, the processor told, and the
    editor deleted. */
void openAndClose (KLOVAudioProcessor& processor)
{
    std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditorAndMakeActive());
    editor->addToDesktop (0);
    editor->setVisible (true);
    klov::test::runMessageLoop (40);
    editor->removeFromDesktop();
    processor.editorBeingDeleted (editor.get());
    editor.reset();
    klov::test::runMessageLoop (2);
}

TEST (PluginEditorLifecycle, OpeningAndClosingAHundredTimesWhileAudioRunsLeaksNothingAndNeverHoldsUpTheAudio)
{
    if (! klov::test::ScopedAllocationCounter::isAvailable())
        GTEST_SKIP() << "no allocation counting in sanitizer builds";

    KLOVAudioProcessor processor (klov::makePluginVariant (klov::Variant::Instrument), createPluginEditor);
    AudioThread audio (processor);

    // The first openings fill caches that live as long as the process (typefaces, glyphs,
    // the desktop's windowing state); count from there.
    for (int i = 0; i < 5; ++i)
        openAndClose (processor);
    const auto liveAfterWarmUp = klov::test::getNumLiveObjects();
    const auto blocksBefore = audio.blocks();

    constexpr int cycles = 100;
    for (int i = 0; i < cycles; ++i)
        openAndClose (processor);

    const auto growth = klov::test::getNumLiveObjects() - liveAfterWarmUp;
    const auto blocksDuring = audio.blocks() - blocksBefore;
    std::printf ("[ figures  ] %d cycles: live C++ objects %+lld, %lld audio blocks, longest block %.3f ms\n",
                 cycles, (long long) growth, (long long) blocksDuring, audio.longestBlockMs());

    // One editor is hundreds of objects; a leak of even one small object per cycle shows as 100.
    EXPECT_LT (growth, cycles / 2);
    EXPECT_EQ (audio.allocations(), 0) << "the audio thread allocated";
    // The cycles take over four seconds, about 400 blocks' worth; an audio thread that waited
    // on the editor would fall far behind. Loose on purpose: this watches for a stall, it does
    // not time anything.
    EXPECT_GT (blocksDuring, cycles);
}
} // namespace
