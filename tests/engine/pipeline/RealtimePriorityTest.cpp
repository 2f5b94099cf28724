// Raising a thread to real-time priority as audio threads are raised, and falling back quietly
// where the system refuses: first against a system that the test plays (every refusal it may
// meet), then against the real one, as this process is allowed and with that allowance taken
// away.
#include "engine/pipeline/RealtimePriority.h"

#include <gtest/gtest.h>

#include <linux/capability.h>
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace
{
using klov::ThreadPriority;

/** A system that grants what the test says and records what was asked. */
struct PlayedSystem
{
    int realtimeAllowedUpTo = 0; // 0: no real-time policy at all
    bool roundRobinOnly = false;
    int realtimeLimit = 0;
    int lowestNice = 20, nice = 0;
    std::vector<std::pair<int, int>> realtimeAsked; // policy, priority
    std::vector<int> niceAsked;
};

PlayedSystem* played = nullptr;

const klov::SchedulerCalls playedCalls {
    [] (int policy, int priority) {
        played->realtimeAsked.emplace_back (policy, priority);
        const bool policyAllowed = policy == SCHED_RR || ! played->roundRobinOnly;
        return policyAllowed && priority <= played->realtimeAllowedUpTo ? 0 : EPERM;
    },
    [] { return played->realtimeLimit; },
    [] { return played->lowestNice; },
    [] { return played->nice; },
    [] (int nice) {
        played->niceAsked.push_back (nice);
        if (nice < played->lowestNice)
            return -1;
        played->nice = nice;
        return 0;
    },
};

ThreadPriority raiseOn (PlayedSystem& system, int preferred = 10)
{
    played = &system;
    const auto result = klov::raiseThreadPriority (preferred, playedCalls);
    played = nullptr;
    return result;
}

TEST (RealtimePriority, FifoAtThePreferredPriorityWhenGranted)
{
    PlayedSystem system;
    system.realtimeAllowedUpTo = 99;
    EXPECT_EQ (raiseOn (system), ThreadPriority::realtimeFifo);
    EXPECT_EQ (system.realtimeAsked, (std::vector<std::pair<int, int>> { { SCHED_FIFO, 10 } }));
    EXPECT_TRUE (system.niceAsked.empty());
}

TEST (RealtimePriority, FifoAtTheResourceLimitWhenThatIsLower)
{
    // An rtprio limit of 5 in limits.conf: the preferred 10 is refused, 5 is granted.
    PlayedSystem system;
    system.realtimeAllowedUpTo = 5;
    system.realtimeLimit = 5;
    EXPECT_EQ (raiseOn (system), ThreadPriority::realtimeFifo);
    EXPECT_EQ (system.realtimeAsked, (std::vector<std::pair<int, int>> { { SCHED_FIFO, 10 }, { SCHED_FIFO, 5 } }));
}

TEST (RealtimePriority, RoundRobinWhereOnlyThatIsGranted)
{
    PlayedSystem system;
    system.realtimeAllowedUpTo = 99;
    system.roundRobinOnly = true;
    EXPECT_EQ (raiseOn (system), ThreadPriority::realtimeRoundRobin);
    EXPECT_EQ (system.realtimeAsked.back(), (std::pair { SCHED_RR, 10 }));
}

TEST (RealtimePriority, WithoutRealTimeTheLowestNiceValueAllowed)
{
    // No rtprio, but a nice limit of 30 (20 − 30 = −10).
    PlayedSystem system;
    system.lowestNice = -10;
    EXPECT_EQ (raiseOn (system), ThreadPriority::raisedNice);
    EXPECT_EQ (system.niceAsked, (std::vector<int> { -10 }));
    EXPECT_EQ (system.nice, -10);
}

TEST (RealtimePriority, WhereNothingIsGrantedTheThreadStaysAsItWas)
{
    // An ordinary desktop session without limits entries: every request refused, quietly.
    PlayedSystem system;
    EXPECT_EQ (raiseOn (system), ThreadPriority::unchanged);
    EXPECT_TRUE (system.niceAsked.empty()); // 20 − 0 is no better than nice 0
    EXPECT_EQ (system.nice, 0);

    // A thread already at a better nice value is not lowered.
    PlayedSystem better;
    better.lowestNice = 5;
    better.nice = -5;
    EXPECT_EQ (raiseOn (better), ThreadPriority::unchanged);
    EXPECT_EQ (better.nice, -5);
}

// ---- The real system ---------------------------------------------------------------------------

struct Scheduling
{
    ThreadPriority result;
    int policy, priority;
};

/** raiseThreadPriority on a fresh thread of this process, and the scheduling it then has. With
    `withoutPrivilege`, the thread first drops CAP_SYS_NICE (capabilities are per thread on Linux)
    under an rtprio limit of 0, as an unprivileged user without a limits entry. */
Scheduling raiseAFreshThread (bool withoutPrivilege)
{
    Scheduling scheduling {};
    rlimit previous {};
    getrlimit (RLIMIT_RTPRIO, &previous);
    if (withoutPrivilege)
    {
        const rlimit none { 0, previous.rlim_max };
        setrlimit (RLIMIT_RTPRIO, &none);
    }

    std::thread thread ([&] {
        if (withoutPrivilege)
        {
            __user_cap_header_struct header { _LINUX_CAPABILITY_VERSION_3, 0 };
            __user_cap_data_struct data[2] {};
            syscall (SYS_capget, &header, data);
            data[CAP_SYS_NICE / 32].effective &= ~(1u << (CAP_SYS_NICE % 32));
            syscall (SYS_capset, &header, data);
        }
        scheduling.result = klov::raiseThreadPriority (klov::frameLoopRealtimePriority);
        sched_param parameters {};
        pthread_getschedparam (pthread_self(), &scheduling.policy, &parameters);
        scheduling.priority = parameters.sched_priority;
    });
    thread.join();
    setrlimit (RLIMIT_RTPRIO, &previous);
    return scheduling;
}

TEST (RealtimePriority, OnThisSystemTheThreadGetsWhatTheResultSays)
{
    const auto scheduling = raiseAFreshThread (false);
    switch (scheduling.result)
    {
        case ThreadPriority::realtimeFifo:
            EXPECT_EQ (scheduling.policy, SCHED_FIFO);
            EXPECT_GE (scheduling.priority, 1);
            EXPECT_LE (scheduling.priority, klov::frameLoopRealtimePriority);
            break;
        case ThreadPriority::realtimeRoundRobin:
            EXPECT_EQ (scheduling.policy, SCHED_RR);
            break;
        case ThreadPriority::raisedNice:
        case ThreadPriority::unchanged:
            EXPECT_EQ (scheduling.policy, SCHED_OTHER);
            break;
    }
    // The test root runs as root: real time is granted here.
    if (geteuid() == 0)
    {
        EXPECT_EQ (scheduling.result, ThreadPriority::realtimeFifo);
    }
}

TEST (RealtimePriority, WithoutThePrivilegeItFallsBackQuietly)
{
    const auto scheduling = raiseAFreshThread (true);
    EXPECT_NE (scheduling.result, ThreadPriority::realtimeFifo);
    EXPECT_NE (scheduling.result, ThreadPriority::realtimeRoundRobin);
    EXPECT_EQ (scheduling.policy, SCHED_OTHER);
}
} // namespace
