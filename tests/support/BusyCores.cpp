#include "tests/support/BusyCores.h"

#include <pthread.h>
#include <sched.h>

namespace klov::test
{
BusyCores::BusyCores()
{
    cpu_set_t allowed;
    CPU_ZERO (&allowed);
    if (sched_getaffinity (0, sizeof (allowed), &allowed) != 0)
        return;

    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
    {
        if (! CPU_ISSET (cpu, &allowed))
            continue;

        threads.emplace_back ([this, cpu] {
            // Normal priority whatever the creating thread runs at.
            sched_param normal {};
            pthread_setschedparam (pthread_self(), SCHED_OTHER, &normal);
            cpu_set_t one;
            CPU_ZERO (&one);
            CPU_SET (cpu, &one);
            pthread_setaffinity_np (pthread_self(), sizeof (one), &one);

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
