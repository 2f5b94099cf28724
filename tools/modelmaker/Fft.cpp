/*
 * Builds a radix-2 FFT once per size, with a bit-reversal table and twiddles from the
 * deterministic cosine and sine, then runs it in place as iterative butterflies. Forward and
 * inverse share one routine, the inverse conjugating the twiddles. realMagnitudes reuses the
 * object's scratch buffer on each call.
 */
#include "tools/modelmaker/Fft.h"

#include "tools/modelmaker/DeterministicMath.h"

#include <cassert>
#include <utility>

namespace klov::tools
{
Fft::Fft (int n)
    : size (n)
    , bitReversed (static_cast<size_t> (n))
    , twiddles (static_cast<size_t> (n / 2))
    , scratch (static_cast<size_t> (n))
{
    assert (n >= 2 && (n & (n - 1)) == 0);
    int bits = 0;
    while ((1 << bits) < n)
        ++bits;
    for (int i = 0; i < n; ++i)
    {
        int r = 0;
        // Mirrors the low bits of i: for n = 8, i = 1 (001) gives 4 (100) and i = 3 (011) gives 6
        // (110).
        for (int b = 0; b < bits; ++b)
            if (i & (1 << b))
                r |= 1 << (bits - 1 - b);
        bitReversed[static_cast<size_t> (i)] = r;
    }
    for (int k = 0; k < n / 2; ++k)
    {
        const double angle = -dmath::twoPi * static_cast<double> (k) / static_cast<double> (n);
        twiddles[static_cast<size_t> (k)] = {dmath::cos (angle), dmath::sin (angle)};
    }
}

void Fft::transform (std::complex<double>* data, bool isInverse) const noexcept
{
    for (int i = 0; i < size; ++i)
    {
        const int j = bitReversed[static_cast<size_t> (i)];
        // Swapping only when j > i moves each pair once; a second swap would undo the first.
        if (j > i)
            std::swap (data[i], data[j]);
    }
    for (int length = 2; length <= size; length <<= 1)
    {
        const int half = length / 2;
        const int stride = size / length;
        for (int start = 0; start < size; start += length)
        {
            for (int k = 0; k < half; ++k)
            {
                auto w = twiddles[static_cast<size_t> (k * stride)];
                if (isInverse)
                    w = std::conj (w);
                const auto& b = data[start + k + half];
                // The complex product written out, so that no library routine decides its rounding.
                const std::complex<double> t{b.real() * w.real() - b.imag() * w.imag(),
                                             b.real() * w.imag() + b.imag() * w.real()};
                // This line must come before the next, which overwrites data[start + k] that it
                // still reads.
                data[start + k + half] = data[start + k] - t;
                data[start + k] += t;
            }
        }
    }
}

void Fft::forward (std::complex<double>* data) const noexcept
{
    transform (data, false);
}
// Neither direction scales, so forward then inverse returns the input times the size.
void Fft::inverse (std::complex<double>* data) const noexcept
{
    transform (data, true);
}

void Fft::realMagnitudes (const double* input, double* magnitudes) const
{
    for (int i = 0; i < size; ++i)
        scratch[static_cast<size_t> (i)] = {input[i], 0.0};
    forward (scratch.data());
    // Writes size / 2 + 1 values, so magnitudes must hold that many: 1025 for a 2048-point
    // transform.
    for (int k = 0; k <= size / 2; ++k)
    {
        const auto& c = scratch[static_cast<size_t> (k)];
        magnitudes[k] = std::sqrt (c.real() * c.real() + c.imag() * c.imag());
    }
}

std::vector<double> hannWindow (int n, bool periodic)
{
    std::vector<double> w (static_cast<size_t> (n));
    // For n = 4, periodic gives 0, 0.5, 1, 0.5; symmetric (denominator n - 1) gives 0, 0.75, 0.75,
    // 0.
    const double denominator = periodic ? n : n - 1;
    for (int i = 0; i < n; ++i)
        w[static_cast<size_t> (i)] = 0.5 - 0.5 * dmath::cos (dmath::twoPi * i / denominator);
    return w;
}
} // namespace klov::tools
