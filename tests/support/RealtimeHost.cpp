#include "tests/support/RealtimeHost.h"

#include "tests/support/MachineStalls.h"
#include "tests/support/SilentBlock.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <ctime>
#include <pthread.h>
#include <sched.h>
#include <thread>

namespace klov::test
{
namespace
{
constexpr double hostStallMs = 15.0;

bool askForRealtimeScheduling()
{
    sched_param parameters {};
    parameters.sched_priority = std::max (1, sched_get_priority_max (SCHED_FIFO) / 2);
    return pthread_setschedparam (pthread_self(), SCHED_FIFO, &parameters) == 0; // refused without privileges
}

/** Runs `call` when `due` comes on the clock of the host thread, whose origin may move meanwhile
    (so the wait is in steps of a millisecond at most), unless the host thread finishes first. The
    calling thread waits and calls under real-time scheduling where the system allows it, so that
    neither its wake-up nor the call is delayed by a busy machine; then it goes back to its own. */
template <typename DueTime>
void callWhenDue (DueTime&& due, const std::function<void()>& call, const std::atomic<bool>& finished)
{
    int policy = SCHED_OTHER;
    sched_param own {};
    pthread_getschedparam (pthread_self(), &policy, &own);
    const bool raised = askForRealtimeScheduling();
    using Clock = MachineStallWatch::Clock;
    while (! finished.load())
    {
        const auto now = Clock::now();
        const auto when = due();
        if (now >= when)
            break;
        std::this_thread::sleep_until (std::min (when, now + std::chrono::milliseconds (1)));
    }
    if (! finished.load() && call)
        call();
    if (raised)
        pthread_setschedparam (pthread_self(), policy, &own);
}

double threadCpuSeconds()
{
    timespec time {};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &time);
    return static_cast<double> (time.tv_sec) + 1.0e-9 * static_cast<double> (time.tv_nsec);
}

void fillFromInput (juce::AudioBuffer<float>& block, const juce::AudioBuffer<float>& input, int position)
{
    const int inputLength = input.getNumSamples();
    for (int channel = 0; channel < block.getNumChannels(); ++channel)
    {
        const auto* source = input.getReadPointer (std::min (channel, input.getNumChannels() - 1));
        auto* destination = block.getWritePointer (channel);
        for (int i = 0; i < block.getNumSamples(); ++i)
            destination[i] = source[(position + i) % inputLength];
    }
}
} // namespace

double secondsPerCall (const std::function<void()>& call)
{
    std::vector<double> seconds;
    for (int i = 0; i < 3; ++i)
    {
        const auto start = std::chrono::steady_clock::now();
        call();
        seconds.push_back (std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count());
    }
    std::sort (seconds.begin(), seconds.end());
    return seconds[1];
}

RealtimeReport playInRealTime (juce::AudioProcessor& processor, const RealtimePlay& play)
{
    juce::AudioProcessor* const processors[] { &processor };
    return playInRealTime (processors, play);
}

RealtimeReport playInRealTime (std::span<juce::AudioProcessor* const> processors, const RealtimePlay& play)
{
    RealtimeReport report;
    const auto totalSamples = static_cast<int> (play.seconds * play.sampleRate);
    if (play.keepOutput)
        report.output.setSize (play.numChannels, totalSamples);

    int largest = 0;
    for (const int size : play.blockSizes)
        largest = std::max (largest, size);

    using Clock = MachineStallWatch::Clock;
    std::vector<MachineStallWatch::Stall> stalls;       // the host thread's own
    // After the start-up: the stream time of each gap and silent block, and when it was played.
    std::vector<std::pair<double, Clock::time_point>> gaps, silentBlocks;
    gaps.reserve (1000);
    silentBlocks.reserve (1000);
    std::unique_ptr<MachineStallWatch> watch;
    if (play.stallExcuseSeconds > 0.0)
        watch = std::make_unique<MachineStallWatch>();

    // The host thread's clock origin (stream time 0), which moves on after a stall of its own.
    std::atomic<Clock::rep> origin { 0 };
    std::atomic<bool> started { false }, finished { false };
    std::thread audioThread ([&] {
        report.realtimeScheduling = askForRealtimeScheduling();
        pthread_setname_np (pthread_self(), play.threadName);
        juce::AudioBuffer<float> block (play.numChannels, largest);
        juce::MidiBuffer midi;
        // Each processor's exactly silent samples that end its output so far.
        std::vector<int> zerosBefore (processors.size(), 0);
        if (play.beforeFirstBlock)
            play.beforeFirstBlock();
        auto start = Clock::now();
        origin.store (start.time_since_epoch().count());
        started.store (true);

        for (int position = 0, index = 0; position < totalSamples; ++index)
        {
            const int size = std::min (play.blockSizes[(size_t) index % play.blockSizes.size()], totalSamples - position);
            const auto due = start + std::chrono::duration_cast<Clock::duration> (
                                         std::chrono::duration<double> (position / play.sampleRate));
            std::this_thread::sleep_until (due);
            const auto now = Clock::now();
            const double lateness = std::chrono::duration<double, std::milli> (now - due).count();
            report.worstLatenessMs = std::max (report.worstLatenessMs, lateness);

            // A host thread this late has lost the device's pace itself, as when the whole
            // machine stalls: a device would report an overrun and go on from now, not ask for
            // the missed blocks in a burst. So does this host, and it says so.
            if (lateness > hostStallMs)
            {
                ++report.hostStalls;
                start += now - due;
                origin.store (start.time_since_epoch().count());
                if (stalls.size() < 1000)
                    stalls.push_back ({ due, now });
            }

            const double time = position / play.sampleRate;
            bool silent = false;
            for (size_t p = 0; p < processors.size(); ++p)
            {
                block.setSize (play.numChannels, size, false, false, true);
                block.clear();
                if (play.input != nullptr && play.input->getNumSamples() > 0)
                    fillFromInput (block, *play.input, position);
                midi.clear();
                for (const auto& event : play.events)
                    if (event.samplePosition >= position && event.samplePosition < position + size)
                        midi.addEvent (event.message, event.samplePosition - position);

                const double cpuBefore = threadCpuSeconds();
                processors[p]->processBlock (block, midi);
                report.processBlockCpuSeconds += threadCpuSeconds() - cpuBefore;

                silent = silent || isSilent (block);
                for (int i = 0; i < size; ++i)
                {
                    bool zero = true;
                    for (int channel = 0; channel < play.numChannels && zero; ++channel)
                        zero = block.getSample (channel, i) == 0.0f;
                    zerosBefore[p] = zero ? zerosBefore[p] + 1 : 0;
                    const double at = (position + i - 1) / play.sampleRate;
                    if (zerosBefore[p] == 2 && at >= play.settleSeconds && gaps.size() < gaps.capacity())
                        gaps.emplace_back (at, Clock::now());
                }
                for (int channel = 0; channel < play.numChannels; ++channel)
                {
                    for (int i = 0; i < size; ++i)
                        report.allFinite = report.allFinite && std::isfinite (block.getSample (channel, i));
                    if (play.keepOutput && p == 0)
                        report.output.copyFrom (channel, position, block, channel, 0, size);
                }
            }

            if (silent)
            {
                if (time < play.settleSeconds)
                    ++report.silentBlocksBeforeSettled;
                else if (silentBlocks.size() < silentBlocks.capacity())
                    silentBlocks.emplace_back (time, Clock::now());
                else
                    ++report.silentBlocksAfterSettled;
            }
            ++report.blocks;
            position += size;
        }
        if (play.afterLastBlock)
            play.afterLastBlock();
        finished.store (true);
    });

    while (! started.load() && ! finished.load())
        std::this_thread::sleep_for (std::chrono::microseconds (100));
    for (const auto& [seconds, call] : play.messageThreadCalls)
    {
        const auto offset = std::chrono::duration_cast<Clock::duration> (std::chrono::duration<double> (seconds));
        callWhenDue ([&] { return Clock::time_point (Clock::duration (origin.load())) + offset; }, call, finished);
    }
    audioThread.join();

    // Which gaps the machine's stalls explain: those that came while one lasted, or soon after.
    if (watch != nullptr)
    {
        const auto& watched = watch->stop();
        report.machineStalls = static_cast<int> (watched.size());
        stalls.insert (stalls.end(), watched.begin(), watched.end());
    }
    const auto excuse = std::chrono::duration_cast<Clock::duration> (
        std::chrono::duration<double> (play.stallExcuseSeconds));
    const auto explains = [&] (Clock::time_point when) {
        return std::any_of (stalls.begin(), stalls.end(), [&] (const MachineStallWatch::Stall& stall) {
            return when >= stall.from && when <= stall.to + excuse;
        });
    };
    for (const auto& [at, when] : gaps)
    {
        if (play.stallExcuseSeconds > 0.0 && explains (when))
            ++report.gapsAfterStalls;
        else
        {
            ++report.gapsAfterSettled;
            if (report.gapTimes.size() < 100)
                report.gapTimes.push_back (at);
        }
    }
    for (const auto& [at, when] : silentBlocks)
    {
        if (play.stallExcuseSeconds > 0.0 && explains (when))
            ++report.silentBlocksAfterStalls;
        else
        {
            ++report.silentBlocksAfterSettled;
            report.silentBlockTimes.push_back (at);
        }
    }
    return report;
}
} // namespace klov::test
