#pragma once

#include <pthread.h>
#include <sched.h>

#include <vector>

namespace klov::test
{
/** The cores this process may run on; none when its affinity cannot be read. */
inline std::vector<int> allowedCores()
{
    std::vector<int> cores;
    cpu_set_t allowed;
    CPU_ZERO (&allowed);
    if (sched_getaffinity (0, sizeof (allowed), &allowed) != 0)
        return cores;
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
        if (CPU_ISSET (cpu, &allowed))
            cores.push_back (cpu);
    return cores;
}

/** Pins the calling thread to one core. */
inline void pinThisThreadTo (int cpu)
{
    cpu_set_t one;
    CPU_ZERO (&one);
    CPU_SET (cpu, &one);
    pthread_setaffinity_np (pthread_self(), sizeof (one), &one);
}
} // namespace klov::test
