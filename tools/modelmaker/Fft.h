#pragma once

#include <complex>
#include <vector>

namespace klov::tools
{
/** Radix-2 complex FFT in double precision with twiddles from the deterministic sine, so that
    its results are the same on every machine. Not real-time code: the tools use it offline. */
class Fft
{
public:
    /** size must be a power of two. */
    explicit Fft (int size);

    int getSize() const noexcept { return size; }

    /** In place, forward (e^{-i...}) without scaling. data holds getSize() values. */
    void forward (std::complex<double>* data) const noexcept;

    /** In place, inverse (e^{+i...}) without scaling. */
    void inverse (std::complex<double>* data) const noexcept;

    /** Magnitudes of bins 0..size/2 of a real signal of `size` samples. */
    void realMagnitudes (const double* input, double* magnitudes) const;

private:
    void transform (std::complex<double>* data, bool isInverse) const noexcept;

    int size;
    std::vector<int> bitReversed;
    std::vector<std::complex<double>> twiddles; // e^{-2 pi i k / size}, k < size / 2
    mutable std::vector<std::complex<double>> scratch;
};

/** Periodic Hann window of n samples, or symmetric when `periodic` is false. */
std::vector<double> hannWindow (int n, bool periodic = true);
} // namespace klov::tools
