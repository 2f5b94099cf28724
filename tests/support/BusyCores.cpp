/*
 * Starts one spinning thread per allowed core, each dropping to normal scheduling and pinning
 * itself; the destructor raises stop and joins them all.
 */
#include "tests/support/BusyCores.h"

#include "tests/support/AllowedCores.h"

namespace klov::test
{
BusyCores::BusyCores()
{
    for (const int cpu : allowedCores())
    {
        threads.emplace_back ([this, cpu] {
            // Normal priority whatever the creating thread runs at.
            sched_param normal {};
            pthread_setschedparam (pthread_self(), SCHED_OTHER, &normal);
            pinThisThreadTo (cpu);

            // Volatile keeps the spin from being optimised away.
            volatile unsigned work = 1;
            while (! stop.load (std::memory_order_relaxed))
                work = work * 1664525u + 1013904223u;
        });
    }
}

BusyCores::~BusyCores()
{
    stop = true;
    for (auto& thread : threads)
        thread.join();
}
} // namespace klov::test
