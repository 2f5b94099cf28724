#pragma once

#include <cstdint>

namespace klov::test
{
/** How far the process's peak resident memory rises while an instance lives: on construction the
    kernel's high-water mark is reset to the memory in use now (Linux: /proc/self/clear_refs),
    and getPeakRiseBytes reads the mark again (VmHWM in /proc/self/status). Pages that are
    touched count, so a buffer that is filled shows in full. Not thread-safe; one at a time. */
class PeakMemory
{
public:
    PeakMemory();

    /** False in sanitizer builds, whose shadow memory and allocators are in the process's
        resident memory too: there the rise says nothing about the program's own use. */
    static bool isAvailable() noexcept;

    /** False when the mark could not be reset; the rise is not meaningful then. */
    bool isMeasuring() const noexcept { return measuring; }

    /** The peak resident memory since construction, less the resident memory then. */
    std::int64_t getPeakRiseBytes() const;

private:
    std::int64_t startBytes = 0;
    bool measuring = false;
};

/** The process's address space now (VmSize), in bytes; -1 where it cannot be read. */
std::int64_t addressSpaceBytes();
} // namespace klov::test
