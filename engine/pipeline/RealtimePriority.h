#pragma once

namespace klov
{
/** What raiseThreadPriority achieved for the calling thread, best first. */
enum class ThreadPriority
{
    unchanged,          // the system allows nothing better: normal scheduling, as before
    raisedNice,         // normal scheduling at the lowest nice value the system allows
    realtimeRoundRobin, // SCHED_RR
    realtimeFifo        // SCHED_FIFO
};

/** The scheduler calls raiseThreadPriority makes, each on the calling thread; a test replaces
    them to play a system that refuses. */
struct SchedulerCalls
{
    /** pthread_setschedparam (policy, priority): 0 when granted. */
    int (*setRealtime) (int policy, int priority);
    /** The highest real-time priority the resource limits let an unprivileged thread ask for
        (RLIMIT_RTPRIO); 0 for none. A privileged thread may ask for more. */
    int (*realtimePriorityLimit)();
    /** The lowest nice value the resource limits allow (20 − RLIMIT_NICE), and the current one. */
    int (*lowestNiceAllowed)();
    int (*currentNice)();
    /** setpriority of the calling thread: 0 when granted. */
    int (*setNice) (int nice);

    static const SchedulerCalls& system() noexcept;
};

/** The frame loop's real-time priority: above every normal thread, below the audio threads of
    hosts and sound servers (20 and up), which may preempt it for their short blocks. */
inline constexpr int frameLoopRealtimePriority = 10;

/** Raises the calling thread as far as the system allows, the way audio threads are raised:
    SCHED_FIFO at `preferredPriority` (or at the resource limit when that is lower), else
    SCHED_RR the same way, else the lowest nice value allowed; where nothing is granted the thread
    stays as it was. Never fails loudly: no message, no exception. Not real-time safe (system
    calls); call it once from the thread itself. */
ThreadPriority raiseThreadPriority (int preferredPriority,
                                    const SchedulerCalls& calls = SchedulerCalls::system()) noexcept;
} // namespace klov
