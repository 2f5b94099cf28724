/*
 * Replaces every form of global operator new and delete with one allocate and one release, so each
 * heap block the test binary takes or gives back moves two counters. The first is an atomic count
 * of live blocks shared by all threads. The second is a per-thread count of allocations that
 * releases never lower.
 */
#include "tests/support/HeapCounter.h"

#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <new>

namespace
{
std::atomic<std::int64_t> live { 0 };
thread_local std::int64_t threadAllocations = 0;

void* allocate (std::size_t size, std::size_t alignment = 0)
{
    // malloc (0) may return null, which would throw below; one byte gives every request a real
    // block.
    if (size == 0)
        size = 1;
    // aligned_alloc wants a size that is a multiple of the alignment: 100 bytes at an alignment of
    // 128 rounds up to 128, and 200 rounds up to 256.
    void* p = alignment > alignof (std::max_align_t)
                  ? std::aligned_alloc (alignment, (size + alignment - 1) / alignment * alignment)
                  : std::malloc (size);
    if (p == nullptr)
        throw std::bad_alloc();
    live.fetch_add (1, std::memory_order_relaxed);
    // Frees do not lower this count, so the difference between two readings counts allocations,
    // not blocks still held.
    ++threadAllocations;
    return p;
}

void release (void* p) noexcept
{
    if (p == nullptr)
        return;
    live.fetch_sub (1, std::memory_order_relaxed);
    std::free (p);
}
} // namespace

namespace klov::test
{
std::int64_t liveHeapBlocks() noexcept { return live.load(); }
std::int64_t allocationsOnThisThread() noexcept { return threadAllocations; }
} // namespace klov::test

void* operator new (std::size_t size) { return allocate (size); }
void* operator new[] (std::size_t size) { return allocate (size); }
void* operator new (std::size_t size, std::align_val_t a) { return allocate (size, (std::size_t) a); }
void* operator new[] (std::size_t size, std::align_val_t a) { return allocate (size, (std::size_t) a); }
void* operator new (std::size_t size, const std::nothrow_t&) noexcept
{
    try { return allocate (size); } catch (...) { return nullptr; }
}
void* operator new[] (std::size_t size, const std::nothrow_t&) noexcept
{
    try { return allocate (size); } catch (...) { return nullptr; }
}
void operator delete (void* p) noexcept { release (p); }
void operator delete[] (void* p) noexcept { release (p); }
void operator delete (void* p, std::size_t) noexcept { release (p); }
void operator delete[] (void* p, std::size_t) noexcept { release (p); }
void operator delete (void* p, std::align_val_t) noexcept { release (p); }
void operator delete[] (void* p, std::align_val_t) noexcept { release (p); }
void operator delete (void* p, std::size_t, std::align_val_t) noexcept { release (p); }
void operator delete[] (void* p, std::size_t, std::align_val_t) noexcept { release (p); }
void operator delete (void* p, const std::nothrow_t&) noexcept { release (p); }
void operator delete[] (void* p, const std::nothrow_t&) noexcept { release (p); }
