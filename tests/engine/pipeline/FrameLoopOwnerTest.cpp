// Who runs the frame loop, on its own: the audio thread taking it over for offline rendering
// waits for a timer tick that is inside it, whatever the two threads' priorities, and ticks after
// that leave it alone.
#include "engine/pipeline/FrameLoopOwner.h"
#include "tests/support/AllowedCores.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

namespace
{
using klov::FrameLoopOwner;

TEST (FrameLoopOwner, TakingOverWaitsForATickInsideTheLoopAndLaterTicksLeaveItAlone)
{
    FrameLoopOwner owner;
    std::atomic<bool> tickInside { false }, releaseTick { false }, tookOver { false };

    std::thread timer ([&] {
        owner.runOnTimer ([&] {
            tickInside = true;
            while (! releaseTick.load())
                std::this_thread::yield();
        });
    });
    while (! tickInside.load())
        std::this_thread::yield();

    std::thread audio ([&] {
        owner.takeOver();
        tookOver = true;
    });

    // However long the tick takes, the audio thread does not go on while it is inside. (A
    // take-over that did not wait would return at once; 50 ms after it has claimed the loop is
    // ample for it to show, however late a loaded machine starts the thread.)
    while (! owner.isOnAudioThread())
        std::this_thread::yield();
    std::this_thread::sleep_for (std::chrono::milliseconds (50));
    EXPECT_FALSE (tookOver.load());

    releaseTick = true;
    audio.join();
    timer.join();
    EXPECT_TRUE (tookOver.load());

    int ran = 0;
    owner.runOnTimer ([&] { ++ran; });
    EXPECT_EQ (ran, 0);

    owner.handToTimer();
    EXPECT_FALSE (owner.isOnAudioThread());
    owner.runOnTimer ([&] { ++ran; });
    EXPECT_EQ (ran, 1);
}

/** Puts the calling thread under SCHED_FIFO at `priority`; false where the system refuses. */
bool scheduleFifo (int priority)
{
    sched_param parameters {};
    parameters.sched_priority = priority;
    return pthread_setschedparam (pthread_self(), SCHED_FIFO, &parameters) == 0;
}

TEST (FrameLoopOwner, ATakeOverByAThreadThatOutranksTheTimersOnItsCoreEnds)
{
    // A host's offline thread at a higher real-time priority than the timer's, on the core where
    // the timer's thread is inside the frame loop. Linux never runs a lower real-time thread
    // while a higher one on its core is runnable, however often that one yields, and real-time
    // throttling leaves the spare time to normal threads only: a take-over that waited by
    // yielding would wait for ever.
    const auto cores = klov::test::allowedCores();
    if (cores.size() < 2)
        GTEST_SKIP() << "needs two cores: one for the two threads, one for the watchdog";
    bool fifoAllowed = false;
    std::thread ([&] { fifoAllowed = scheduleFifo (klov::frameLoopRealtimePriority + 10); }).join();
    if (! fifoAllowed)
        GTEST_SKIP() << "SCHED_FIFO is not allowed here (it needs root or an rtprio limit)";
    const int sharedCore = cores[0], watchdogCore = cores[1];

    FrameLoopOwner owner;
    std::atomic<bool> tickInside { false }, tookOver { false }, audioRealtime { false };
    std::atomic<klov::ThreadPriority> timerPriority { klov::ThreadPriority::unchanged };

    std::thread timer ([&] {
        klov::test::pinThisThreadTo (sharedCore);
        owner.runOnTimer ([&] { // at its first tick the owner raises it to SCHED_FIFO 10
            timerPriority = owner.getTimerPriority();
            tickInside = true;
            // The frame loop's work, without a system call: it goes on until the audio thread
            // has claimed the loop, and a little after, as a frame in progress finishes.
            while (! owner.isOnAudioThread())
            {
            }
            const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds (2);
            while (std::chrono::steady_clock::now() < end)
            {
            }
        });
    });

    std::thread audio ([&] {
        // Raised before it moves to the timer's core, where a normal thread would wait behind
        // the timer's real-time one.
        audioRealtime = scheduleFifo (klov::frameLoopRealtimePriority + 10);
        klov::test::pinThisThreadTo (sharedCore);
        while (! tickInside.load()) // asleep, so that the timer's thread gets the core
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
        owner.takeOver();
        tookOver = true;
    });

    // The watchdog, on a core of its own: a take-over that does not end within a generous time
    // fails the test, and is then let go by taking the audio thread's real-time priority away (the
    // timer's thread then finishes its tick); should even that not help, the process ends.
    bool endedInTime = false;
    std::thread watchdog ([&] {
        klov::test::pinThisThreadTo (watchdogCore);
        const auto waitFor = [&] (std::chrono::seconds limit) {
            const auto until = std::chrono::steady_clock::now() + limit;
            while (! tookOver.load() && std::chrono::steady_clock::now() < until)
                std::this_thread::sleep_for (std::chrono::milliseconds (5));
            return tookOver.load();
        };
        endedInTime = waitFor (std::chrono::seconds (10));
        if (endedInTime)
            return;
        sched_param normal {};
        pthread_setschedparam (audio.native_handle(), SCHED_OTHER, &normal);
        if (! waitFor (std::chrono::seconds (10)))
        {
            std::fputs ("FrameLoopOwner: the take-over still waits after 20 s; ending the process\n", stderr);
            std::_Exit (1);
        }
    });

    watchdog.join();
    audio.join();
    timer.join();
    ASSERT_EQ (timerPriority.load(), klov::ThreadPriority::realtimeFifo);
    ASSERT_TRUE (audioRealtime.load());
    EXPECT_TRUE (endedInTime) << "the take-over did not end within 10 s";
    EXPECT_TRUE (owner.isOnAudioThread());
}

TEST (FrameLoopOwner, TheTimersThreadIsRaisedAtItsFirstTick)
{
    // As far as any thread of this process is raised: real time where allowed, else as far as
    // the limits let it.
    klov::ThreadPriority expected = klov::ThreadPriority::unchanged;
    std::thread ([&] { expected = klov::raiseThreadPriority (klov::frameLoopRealtimePriority); }).join();

    FrameLoopOwner owner;
    EXPECT_EQ (owner.getTimerPriority(), klov::ThreadPriority::unchanged);
    std::thread ([&] { owner.runOnTimer ([] {}); }).join();
    EXPECT_EQ (owner.getTimerPriority(), expected);
}
} // namespace
