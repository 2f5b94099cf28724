/*
 * Starts one watcher thread per allowed core in the constructor; each one records a stall, under
 * the mutex, whenever its sleep ends more than 5 ms past due, until stop sets the shared flag and
 * joins them all.
 */
#include "tests/support/MachineStalls.h"

#include "tests/support/AllowedCores.h"

namespace klov::test
{
MachineStallWatch::MachineStallWatch()
{
    for (const int cpu : allowedCores())
    {
        threads.emplace_back ([this, cpu] {
            pinThisThreadTo (cpu);
            sched_param parameters {};
            parameters.sched_priority = sched_get_priority_max (SCHED_FIFO) - 9;
            pthread_setschedparam (pthread_self(), SCHED_FIFO, &parameters); // refused without privileges

            constexpr auto period = std::chrono::milliseconds (2);
            constexpr auto stalled = std::chrono::milliseconds (5);
            auto due = Clock::now() + period;
            while (! stopping.load (std::memory_order_relaxed))
            {
                std::this_thread::sleep_until (due);
                const auto now = Clock::now();
                if (now - due > stalled)
                {
                    const std::scoped_lock lock (mutex);
                    stalls.push_back ({ due, now });
                }
                // The next wake is set from now, not from due, so one long stall is recorded once
                // and is not followed by a burst of late wakes.
                due = now + period;
            }
        });
    }
}

MachineStallWatch::~MachineStallWatch()
{
    stop();
}

const std::vector<MachineStallWatch::Stall>& MachineStallWatch::stop()
{
    stopping = true;
    for (auto& thread : threads)
        if (thread.joinable())
            thread.join();
    return stalls;
}
} // namespace klov::test
