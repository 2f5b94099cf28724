#include "tools/measure/ThreadCpuTimes.h"

#include <ctime>
#include <dirent.h>
#include <fstream>
#include <sstream>
#include <unistd.h>

namespace klov::measure
{
namespace
{
/** The CPU clock of any thread of this process, as glibc builds it for pthread_getcpuclockid:
    the inverted thread ID above three bits that say "per thread, scheduler time". */
clockid_t threadCpuClock (pid_t tid)
{
    return static_cast<clockid_t> ((~static_cast<unsigned> (tid) << 3) | 6u);
}

std::string firstLine (const std::string& path)
{
    std::ifstream file (path);
    std::string line;
    std::getline (file, line);
    return line;
}

/** utime plus stime of /proc/self/task/<tid>/stat, the 14th and 15th fields (after the comm,
    which is in parentheses and may hold spaces). */
bool cpuSecondsFromStat (pid_t tid, double& seconds)
{
    const auto line = firstLine ("/proc/self/task/" + std::to_string (tid) + "/stat");
    const auto afterName = line.rfind (')');
    if (afterName == std::string::npos)
        return false;
    std::istringstream fields (line.substr (afterName + 2));
    std::string field;
    unsigned long long user = 0, system = 0;
    for (int index = 3; index <= 15 && fields >> field; ++index)
    {
        if (index == 14)
            user = std::stoull (field);
        else if (index == 15)
            system = std::stoull (field);
    }
    seconds = static_cast<double> (user + system) / static_cast<double> (::sysconf (_SC_CLK_TCK));
    return true;
}

void readSwitches (pid_t tid, ThreadCpuTime& thread)
{
    std::ifstream status ("/proc/self/task/" + std::to_string (tid) + "/status");
    std::string key;
    long value = 0;
    while (status >> key)
    {
        if (key == "voluntary_ctxt_switches:" && status >> value)
            thread.voluntarySwitches = value;
        else if (key == "nonvoluntary_ctxt_switches:" && status >> value)
            thread.involuntarySwitches = value;
    }
}
} // namespace

std::map<pid_t, ThreadCpuTime> sampleThreadCpuTimes()
{
    std::map<pid_t, ThreadCpuTime> threads;
    DIR* tasks = ::opendir ("/proc/self/task");
    if (tasks == nullptr)
        return threads;

    while (const dirent* entry = ::readdir (tasks))
    {
        if (entry->d_name[0] < '0' || entry->d_name[0] > '9')
            continue;
        const auto tid = static_cast<pid_t> (std::stol (entry->d_name));

        ThreadCpuTime thread;
        thread.name = firstLine ("/proc/self/task/" + std::to_string (tid) + "/comm");
        timespec time {};
        if (::clock_gettime (threadCpuClock (tid), &time) == 0)
            thread.cpuSeconds = static_cast<double> (time.tv_sec) + 1.0e-9 * static_cast<double> (time.tv_nsec);
        else if (! cpuSecondsFromStat (tid, thread.cpuSeconds))
            continue; // ended meanwhile
        readSwitches (tid, thread);
        threads.emplace (tid, std::move (thread));
    }
    ::closedir (tasks);
    return threads;
}
} // namespace klov::measure
