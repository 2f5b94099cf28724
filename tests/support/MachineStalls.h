#pragma once

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

namespace klov::test
{
/** Watches for the machine stopping real-time threads, as a virtual machine does when its host
    takes its processors away: one thread per core this process may use, pinned to it at a
    real-time priority above every thread of the plug-ins and the test host, wakes every 2 ms;
    waking more than 5 ms late means that core ran nothing for that long. Where real-time
    scheduling is refused it watches all the same, but then normal work delays it too. What it
    records is only valid after the watch has stopped. */
class MachineStallWatch
{
public:
    using Clock = std::chrono::steady_clock;

    struct Stall
    {
        Clock::time_point from, to;
    };

    MachineStallWatch();
    ~MachineStallWatch();

    /** Stops watching (idempotent) and returns every stall seen, in no particular order. */
    const std::vector<Stall>& stop();

private:
    std::atomic<bool> stopping { false };
    std::mutex mutex;
    std::vector<Stall> stalls;
    std::vector<std::thread> threads;

    MachineStallWatch (const MachineStallWatch&) = delete;
    MachineStallWatch& operator= (const MachineStallWatch&) = delete;
};
} // namespace klov::test
