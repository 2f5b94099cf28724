#pragma once

#include <atomic>
#include <thread>
#include <vector>

namespace klov::test
{
/** Keeps every core this process may run on busy for its lifetime, as the rest of a DAW's work
    does on a loaded machine: one thread per core, pinned to it, spinning at normal priority
    (the default scheduling policy, nice 0). Real-time threads preempt them; everything else
    shares the cores with them. */
class BusyCores
{
public:
    BusyCores();
    ~BusyCores();

    int getNumCores() const noexcept { return static_cast<int> (threads.size()); }

private:
    std::atomic<bool> stop { false };
    std::vector<std::thread> threads;

    BusyCores (const BusyCores&) = delete;
    BusyCores& operator= (const BusyCores&) = delete;
};
} // namespace klov::test
