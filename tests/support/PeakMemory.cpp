#include "tests/support/PeakMemory.h"

#include <fstream>
#include <string>

namespace klov::test
{
namespace
{
/** A "Vm…:  <n> kB" line of /proc/self/status, in bytes; -1 when it is not there. */
std::int64_t statusBytes (const std::string& field)
{
    std::ifstream status ("/proc/self/status");
    for (std::string line; std::getline (status, line);)
        if (line.rfind (field + ":", 0) == 0)
            return std::stoll (line.substr (field.size() + 1)) * 1024;
    return -1;
}
} // namespace

bool PeakMemory::isAvailable() noexcept
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    return false;
#elif defined(__has_feature)
 #if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
    return false;
 #else
    return true;
 #endif
#else
    return true;
#endif
}

PeakMemory::PeakMemory()
{
    // "5" resets the peak resident set size to the current one.
    std::ofstream clearRefs ("/proc/self/clear_refs");
    clearRefs << "5";
    clearRefs.close();
    startBytes = statusBytes ("VmRSS");
    measuring = clearRefs.good() && startBytes >= 0 && statusBytes ("VmHWM") >= 0
                && statusBytes ("VmHWM") <= startBytes + (std::int64_t (16) << 20);
}

std::int64_t PeakMemory::getPeakRiseBytes() const
{
    return statusBytes ("VmHWM") - startBytes;
}

std::int64_t addressSpaceBytes()
{
    return statusBytes ("VmSize");
}
} // namespace klov::test
