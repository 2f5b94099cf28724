/*
 * Raises the calling thread's scheduling through a table of function pointers that tests can
 * replace. raiseThreadPriority tries SCHED_FIFO, then SCHED_RR, each at the clamped preferred
 * priority and then at the RLIMIT_RTPRIO limit, and last lowers the nice value. When a limit
 * cannot be read, the system helpers report no real-time priority and nice 20.
 */
#include "engine/pipeline/RealtimePriority.h"

#include <algorithm>
#include <cerrno>
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace klov
{
namespace
{
int systemSetRealtime (int policy, int priority)
{
    sched_param parameters {};
    parameters.sched_priority = priority;
    return pthread_setschedparam (pthread_self(), policy, &parameters);
}

int systemRealtimePriorityLimit()
{
    rlimit limit {};
    if (getrlimit (RLIMIT_RTPRIO, &limit) != 0)
        return 0;
    // No cap means the policy's maximum; a finite limit is capped at 99.
    return limit.rlim_cur == RLIM_INFINITY ? sched_get_priority_max (SCHED_FIFO)
                                           : static_cast<int> (std::min<rlim_t> (limit.rlim_cur, 99));
}

int systemLowestNiceAllowed()
{
    rlimit limit {};
    if (getrlimit (RLIMIT_NICE, &limit) != 0)
        return 20;
    // RLIMIT_NICE r allows nice 20 − r, with r capped at 40: r 25 gives −5, and no cap gives −20.
    return limit.rlim_cur == RLIM_INFINITY ? -20 : 20 - static_cast<int> (std::min<rlim_t> (limit.rlim_cur, 40));
}

// On Linux a nice value belongs to the thread: PRIO_PROCESS with the thread's own ID.
int systemCurrentNice()
{
    // getpriority may return −1 as a real value, so only errno tells a failure, which then reads
    // as nice 0.
    errno = 0;
    const int nice = getpriority (PRIO_PROCESS, static_cast<id_t> (syscall (SYS_gettid)));
    return errno == 0 ? nice : 0;
}

int systemSetNice (int nice)
{
    return setpriority (PRIO_PROCESS, static_cast<id_t> (syscall (SYS_gettid)), nice);
}

/** Asks for `policy` at `preferred`, then at the resource limit when that is lower. */
bool grantRealtime (const SchedulerCalls& calls, int policy, int preferred) noexcept
{
    const int lowest = sched_get_priority_min (policy), highest = sched_get_priority_max (policy);
    const int priority = std::clamp (preferred, lowest, highest);
    if (calls.setRealtime (policy, priority) == 0)
        return true;

    const int limit = calls.realtimePriorityLimit();
    // Retries only at a limit inside the policy's range and below the refused priority: preferred
    // 10 with limit 5 retries at 5, while a limit under the minimum gives up.
    return limit >= lowest && limit < priority && calls.setRealtime (policy, limit) == 0;
}
} // namespace

const SchedulerCalls& SchedulerCalls::system() noexcept
{
    static constexpr SchedulerCalls calls { systemSetRealtime, systemRealtimePriorityLimit, systemLowestNiceAllowed,
                                            systemCurrentNice, systemSetNice };
    return calls;
}

ThreadPriority raiseThreadPriority (int preferredPriority, const SchedulerCalls& calls) noexcept
{
    if (grantRealtime (calls, SCHED_FIFO, preferredPriority))
        return ThreadPriority::realtimeFifo;
    if (grantRealtime (calls, SCHED_RR, preferredPriority))
        return ThreadPriority::realtimeRoundRobin;

    const int nice = std::max (-20, calls.lowestNiceAllowed());
    // Only a nice value lower than the current one counts as a raise.
    if (nice < calls.currentNice() && calls.setNice (nice) == 0)
        return ThreadPriority::raisedNice;
    return ThreadPriority::unchanged;
}
} // namespace klov
