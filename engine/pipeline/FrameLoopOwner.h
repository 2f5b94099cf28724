#pragma once

#include "engine/pipeline/RealtimePriority.h"

#include <atomic>

namespace klov
{
/** Who runs the frame loop: the timer, unless the audio thread has taken it over to render
    offline. The timer keeps ticking meanwhile and leaves the loop alone; the audio thread, taking
    over, waits for a tick already inside the loop to finish, so the loop never runs on two
    threads at once.

    Threads: runOnTimer on the timer's thread; takeOver and handToTimer on the audio thread (or
    while the timer is stopped); the rest from any thread. Lock-free, no allocation; only
    takeOver may block. */
class FrameLoopOwner
{
public:
    /** Timer thread: raises the thread's priority at the first call (the thread is the frame
        loop's for its whole life, so it stays raised), then runs `frameLoop` unless the audio
        thread owns the loop. */
    template <typename FrameLoop>
    void runOnTimer (FrameLoop&& frameLoop)
    {
        if (! priorityRaised)
        {
            priorityRaised = true;
            timerPriority = raiseThreadPriority (frameLoopRealtimePriority);
        }

        // Entering before looking at the owner, and the audio thread taking over before looking
        // at this flag: whichever comes second sees the other (sequentially consistent atomics).
        timerInFrameLoop.store (true);
        if (! audioThreadOwnsFrameLoop.load())
            frameLoop();
        timerInFrameLoop.store (false);
        timerInFrameLoop.notify_all(); // no system call while nobody waits
    }

    /** Audio thread: the loop is its own from now on; waits for a timer tick inside it to
        finish, blocked (not spinning), so that it ends whatever the two threads' priorities. */
    void takeOver() noexcept;

    /** Back to the timer. */
    void handToTimer() noexcept { audioThreadOwnsFrameLoop.store (false); }

    bool isOnAudioThread() const noexcept { return audioThreadOwnsFrameLoop.load(); }

    /** The priority the timer's thread got at its first tick; unchanged before that. */
    ThreadPriority getTimerPriority() const noexcept { return timerPriority.load(); }

private:
    std::atomic<bool> audioThreadOwnsFrameLoop { false };
    std::atomic<bool> timerInFrameLoop { false };
    bool priorityRaised = false; // the timer thread's
    std::atomic<ThreadPriority> timerPriority { ThreadPriority::unchanged };
};
} // namespace klov
