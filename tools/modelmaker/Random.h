#pragma once

#include <cstdint>

namespace klov::tools
{
/** SplitMix64: a small generator whose sequence depends on the seed alone, on every platform. */
class Random
{
public:
    explicit Random (uint64_t seed) noexcept
        : state (seed)
    {
    }

    uint64_t nextBits() noexcept
    {
        uint64_t z = (state += 0x9e3779b97f4a7c15ull);
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
        return z ^ (z >> 31);
    }

    /** Uniform in [0, 1), 53 random bits. */
    double nextDouble() noexcept { return static_cast<double> (nextBits() >> 11) * 0x1.0p-53; }

    /** Uniform in [-1, 1). */
    double nextSigned() noexcept { return 2.0 * nextDouble() - 1.0; }

private:
    uint64_t state;
};
} // namespace klov::tools
