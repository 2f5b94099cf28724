// Replaces the binary's allocation functions with counting ones; see AllocationCounter.h.
//
// The C allocator is interposed too, because JUCE's containers allocate through malloc and
// realloc, not operator new: glibc lets a program define malloc and friends, and the whole
// process, shared libraries included, then calls these. Each forwards to glibc's own
// implementation (__libc_*), so memory from any of them may be released by any other.
#include "tests/support/AllocationCounter.h"

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <new>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
 // Sanitizers bring their own allocator, so counting is switched off when GCC reports
 // AddressSanitizer or ThreadSanitizer; isAvailable then returns false and the tests that need it
 // skip.
 #define KLOV_COUNT_ALLOCATIONS 0
#elif defined(__has_feature)
 #if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
  // Clang reports sanitizers through __has_feature instead, and MemorySanitizer is excluded there
  // as well.
  #define KLOV_COUNT_ALLOCATIONS 0
 #endif
#endif

#if ! defined(KLOV_COUNT_ALLOCATIONS)
 #if defined(__GLIBC__)
  // The replacements forward to glibc's __libc_* entry points, so they are compiled only for
  // glibc; elsewhere counting is off and nothing below the namespace is defined.
  #define KLOV_COUNT_ALLOCATIONS 1
 #else
  #define KLOV_COUNT_ALLOCATIONS 0
 #endif
#endif

namespace
{
// Constant-initialised thread-locals of the executable live in static TLS: reading them inside
// malloc needs no allocation of its own.
thread_local int armedScopes = 0;
// Running totals per thread, advanced only while this thread has an armed scope; a counter reports
// the difference from its starting snapshot, so nested scopes each see just what happened during
// their own lifetime.
thread_local std::size_t allocations = 0;
thread_local std::size_t deallocations = 0;

// Every thread's operator new and delete, for getNumLiveObjects.
std::atomic<std::int64_t> liveObjects { 0 };

// Every thread's allocations, for getNumAllocationsInProcess.
std::atomic<std::uint64_t> allocationsInProcess { 0 };

// The process-wide total grows for every thread, armed or not; relaxed order is enough because
// only the sum is ever read.
[[maybe_unused]] inline void countAllocation() noexcept
{
    allocationsInProcess.fetch_add (1, std::memory_order_relaxed);
    if (armedScopes > 0)
        ++allocations;
}

// free(nullptr) does nothing and is not counted, and deallocations have no process-wide total.
[[maybe_unused]] inline void countDeallocation (void* block) noexcept
{
    if (armedScopes > 0 && block != nullptr)
        ++deallocations;
}
} // namespace

namespace klov::test
{
// The snapshot is taken before arming, so a fresh counter reads zero; because the state is
// thread-local, the scope must end on the thread that created it or it disarms another thread's
// count.
ScopedAllocationCounter::ScopedAllocationCounter() noexcept
    : allocationsAtStart (allocations)
    , deallocationsAtStart (deallocations)
{
    ++armedScopes;
}

ScopedAllocationCounter::~ScopedAllocationCounter()
{
    --armedScopes;
}

// Includes allocations made inside nested scopes on this thread, but never those of other threads.
std::size_t ScopedAllocationCounter::getNumAllocations() const noexcept
{
    return allocations - allocationsAtStart;
}

std::size_t ScopedAllocationCounter::getNumDeallocations() const noexcept
{
    return deallocations - deallocationsAtStart;
}

bool ScopedAllocationCounter::isAvailable() noexcept
{
    return KLOV_COUNT_ALLOCATIONS != 0;
}

std::int64_t getNumLiveObjects() noexcept
{
    // Counts operator new blocks not yet deleted; blocks from plain malloc are not included.
    return liveObjects.load();
}

std::uint64_t getNumAllocationsInProcess() noexcept
{
    return allocationsInProcess.load();
}
} // namespace klov::test

#if KLOV_COUNT_ALLOCATIONS

//==================================================================================================
// The C allocator.
extern "C"
{
// Declared with C linkage so the replacements below can reach glibc's allocator directly instead
// of calling themselves.
void* __libc_malloc (std::size_t size) noexcept;
void* __libc_calloc (std::size_t count, std::size_t size) noexcept;
void* __libc_realloc (void* block, std::size_t size) noexcept;
void __libc_free (void* block) noexcept;
void* __libc_memalign (std::size_t alignment, std::size_t size) noexcept;
void* __libc_valloc (std::size_t size) noexcept;
void* __libc_pvalloc (std::size_t size) noexcept;

void* malloc (std::size_t size) noexcept
{
    countAllocation();
    return __libc_malloc (size);
}

void* calloc (std::size_t count, std::size_t size) noexcept
{
    countAllocation();
    return __libc_calloc (count, size);
}

// Counted as one allocation whether it grows, shrinks or moves the block.
void* realloc (void* block, std::size_t size) noexcept
{
    countAllocation();
    return __libc_realloc (block, size);
}

void free (void* block) noexcept
{
    countDeallocation (block);
    __libc_free (block);
}

void* memalign (std::size_t alignment, std::size_t size) noexcept
{
    countAllocation();
    return __libc_memalign (alignment, size);
}

// Forwards to memalign, which takes the same alignment and size arguments.
void* aligned_alloc (std::size_t alignment, std::size_t size) noexcept
{
    countAllocation();
    return __libc_memalign (alignment, size);
}

// A bad alignment is refused before counting, so for example 12 (not a power of two) or 4 (below
// an 8-byte pointer) adds nothing; on failure *result is left unchanged.
int posix_memalign (void** result, std::size_t alignment, std::size_t size) noexcept
{
    if (alignment < sizeof (void*) || (alignment & (alignment - 1)) != 0)
        return EINVAL;

    countAllocation();
    void* block = __libc_memalign (alignment, size);

    if (block == nullptr)
        return ENOMEM;

    *result = block;
    return 0;
}

void* valloc (std::size_t size) noexcept
{
    countAllocation();
    return __libc_valloc (size);
}

void* pvalloc (std::size_t size) noexcept
{
    countAllocation();
    return __libc_pvalloc (size);
}
}

//==================================================================================================
// operator new and delete, through the functions above (which do the counting).
namespace
{
// Only non-null blocks move the live count, so a failed nothrow new and a delete of null keep it
// balanced.
void* countLive (void* block) noexcept
{
    if (block != nullptr)
        liveObjects.fetch_add (1, std::memory_order_relaxed);
    return block;
}

void releaseLive (void* block) noexcept
{
    if (block != nullptr)
        liveObjects.fetch_sub (1, std::memory_order_relaxed);
    // Going through free means every delete is also counted as a deallocation for an armed scope.
    std::free (block);
}

void* allocateOrNull (std::size_t size) noexcept
{
    // A zero-size new must still return a distinct non-null pointer, hence at least one byte.
    return countLive (std::malloc (size == 0 ? 1 : size));
}

void* allocateAlignedOrNull (std::size_t size, std::align_val_t alignment) noexcept
{
    const auto align = static_cast<std::size_t> (alignment);
    // For example, size 20 with alignment 16 gives (20 + 15) / 16 * 16 = 32; size 0 rounds to 0,
    // so one alignment's worth is requested instead.
    const auto rounded = (size + align - 1) / align * align; // aligned_alloc wants a multiple
    return countLive (aligned_alloc (align, rounded == 0 ? align : rounded));
}

void* allocateOrThrow (std::size_t size)
{
    if (void* block = allocateOrNull (size))
        return block;

    throw std::bad_alloc();
}

void* allocateAlignedOrThrow (std::size_t size, std::align_val_t alignment)
{
    if (void* block = allocateAlignedOrNull (size, alignment))
        return block;

    throw std::bad_alloc();
}
} // namespace

// Every form of new ends in malloc or aligned_alloc above, so each counts once as an allocation
// and once as a live object.
void* operator new (std::size_t size) { return allocateOrThrow (size); }
void* operator new[] (std::size_t size) { return allocateOrThrow (size); }
void* operator new (std::size_t size, const std::nothrow_t&) noexcept { return allocateOrNull (size); }
void* operator new[] (std::size_t size, const std::nothrow_t&) noexcept { return allocateOrNull (size); }
void* operator new (std::size_t size, std::align_val_t alignment) { return allocateAlignedOrThrow (size, alignment); }
void* operator new[] (std::size_t size, std::align_val_t alignment) { return allocateAlignedOrThrow (size, alignment); }
void* operator new (std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept
{
    return allocateAlignedOrNull (size, alignment);
}
void* operator new[] (std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept
{
    return allocateAlignedOrNull (size, alignment);
}

// Sized and aligned deletes ignore their extra arguments, since glibc's free releases blocks from
// any of these allocators.
void operator delete (void* block) noexcept { releaseLive (block); }
void operator delete[] (void* block) noexcept { releaseLive (block); }
void operator delete (void* block, std::size_t) noexcept { releaseLive (block); }
void operator delete[] (void* block, std::size_t) noexcept { releaseLive (block); }
void operator delete (void* block, const std::nothrow_t&) noexcept { releaseLive (block); }
void operator delete[] (void* block, const std::nothrow_t&) noexcept { releaseLive (block); }
void operator delete (void* block, std::align_val_t) noexcept { releaseLive (block); }
void operator delete[] (void* block, std::align_val_t) noexcept { releaseLive (block); }
void operator delete (void* block, std::size_t, std::align_val_t) noexcept { releaseLive (block); }
void operator delete[] (void* block, std::size_t, std::align_val_t) noexcept { releaseLive (block); }
void operator delete (void* block, std::align_val_t, const std::nothrow_t&) noexcept { releaseLive (block); }
void operator delete[] (void* block, std::align_val_t, const std::nothrow_t&) noexcept { releaseLive (block); }

#endif
