#pragma once

#include <cstddef>
#include <cstdint>

namespace klov::test
{
/** Counts the heap allocations and releases that the calling thread makes while an instance
    lives: operator new and delete in all their forms, and the C allocator underneath them
    (malloc, calloc, realloc, free and the aligned forms), which is what JUCE's HeapBlock and
    therefore its arrays and buffers use. Other threads are not counted. Scopes may nest.

    Link AllocationCounter.cpp into the test binary to use it: it replaces the global allocation
    functions of the whole binary. In AddressSanitizer and ThreadSanitizer builds the sanitizer
    owns the allocator, nothing is replaced and isAvailable() is false.

        ScopedAllocationCounter counter;
        synth.render (harmonics, 1.0f, 220.0f);
        EXPECT_EQ (counter.getNumAllocations(), 0u);
*/
class ScopedAllocationCounter
{
public:
    ScopedAllocationCounter() noexcept;
    ~ScopedAllocationCounter();

    ScopedAllocationCounter (const ScopedAllocationCounter&) = delete;
    ScopedAllocationCounter& operator= (const ScopedAllocationCounter&) = delete;

    /** Allocations (a realloc counts as one) by this thread since construction. */
    std::size_t getNumAllocations() const noexcept;

    /** Releases of non-null blocks by this thread since construction. */
    std::size_t getNumDeallocations() const noexcept;

    /** False where the counting functions are not compiled in (sanitizer builds). */
    static bool isAvailable() noexcept;

private:
    std::size_t allocationsAtStart;
    std::size_t deallocationsAtStart;
};

/** Blocks that operator new gave out and operator delete has not taken back, over all threads
    since the process started: the C++ objects alive now. The C allocator's own blocks are not
    in it, so caches that C libraries keep (X, fonts) do not show. Use differences: a count
    that grows with every repetition of something is a leak. 0 where isAvailable() is false. */
std::int64_t getNumLiveObjects() noexcept;

/** Allocations (as ScopedAllocationCounter counts them) by every thread of the process since it
    started, for looking at what worker threads do while the calling thread is counted on its
    own. Use differences. 0 where ScopedAllocationCounter::isAvailable() is false. */
std::uint64_t getNumAllocationsInProcess() noexcept;
} // namespace klov::test
