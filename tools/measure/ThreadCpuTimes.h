#pragma once

#include <sys/types.h>

#include <map>
#include <string>

namespace klov::measure
{
/** One thread of this process at one moment. */
struct ThreadCpuTime
{
    std::string name;             // its comm: at most 15 characters, inherited from the creator unless set
    double cpuSeconds = 0.0;      // user plus system time since the thread started
    long voluntarySwitches = 0;   // times it gave up the processor: went to sleep or waited
    long involuntarySwitches = 0; // times the scheduler took the processor from it
};

/** Every thread of this process now, by thread ID: from /proc/self/task, the CPU time through
    each thread's own CPU clock (nanoseconds) and, should that be refused, from its stat line
    (clock ticks). A thread that ends while this runs is left out. */
std::map<pid_t, ThreadCpuTime> sampleThreadCpuTimes();
} // namespace klov::measure
