#pragma once

#include <cstdint>

// Counts the test binary's operator new and delete calls (the binary replaces the global
// operators), in total and on the calling thread.
namespace klov::test
{
/** Blocks allocated and not yet freed, over all threads. */
std::int64_t liveHeapBlocks() noexcept;

/** Allocations made by the calling thread since it started. */
std::int64_t allocationsOnThisThread() noexcept;
} // namespace klov::test
