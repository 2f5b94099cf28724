// Who runs the frame loop, on its own: the audio thread taking it over for offline rendering
// waits for a timer tick that is inside it, and ticks after that leave it alone.
#include "engine/pipeline/FrameLoopOwner.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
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
