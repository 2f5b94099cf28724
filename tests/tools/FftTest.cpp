// The tools' transform against a direct DFT of the same data.
#include "tools/modelmaker/Fft.h"
#include "tools/modelmaker/Random.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
using namespace klov::tools;

// Each size gets its own seeded data, so a failure reproduces. The reference is a plain sum over
// all n in long double, with no 1/n factor, so the inverse transform is checked unscaled.
TEST (Fft, ForwardAndInverseMatchADirectTransform)
{
    for (int size : {2, 8, 64, 512})
    {
        Random random (static_cast<uint64_t> (size));
        std::vector<std::complex<double>> data (static_cast<size_t> (size));
        for (auto& d : data)
            d = {random.nextSigned(), random.nextSigned()};

        for (bool inverse : {false, true})
        {
            // The transform works in place on this copy, which leaves data untouched as the input
            // for the direct sum.
            auto transformed = data;
            Fft fft (size);
            inverse ? fft.inverse (transformed.data()) : fft.forward (transformed.data());
            // The exponent's sign is −1 for the forward transform and +1 for the inverse.
            const double sign = inverse ? 1.0 : -1.0;
            for (int k = 0; k < size; ++k)
            {
                std::complex<long double> direct = 0.0L;
                for (int n = 0; n < size; ++n)
                {
                    const long double angle = sign * 2.0L * 3.14159265358979323846L * k * n / size;
                    direct += std::complex<long double> (data[static_cast<size_t> (n)]) * std::polar (1.0L, angle);
                }
                // Rounding grows with log2 (size) butterflies over values of order sqrt (size).
                EXPECT_NEAR (transformed[static_cast<size_t> (k)].real(), static_cast<double> (direct.real()), 1e-12)
                    << size;
                EXPECT_NEAR (transformed[static_cast<size_t> (k)].imag(), static_cast<double> (direct.imag()), 1e-12)
                    << size;
            }
        }
    }
}

TEST (Fft, RealMagnitudesOfASinusoidPeakAtItsBin)
{
    constexpr int size = 256;
    std::vector<double> x (size), magnitudes (size / 2 + 1);
    // A cosine of amplitude 0.5 with exactly 10 periods in 256 samples puts 0.5 × 256 / 2 = 64 =
    // 0.25 × size into bin 10. With a whole number of periods there is no leakage, so the other
    // 128 bins of the half spectrum stay at zero.
    for (int n = 0; n < size; ++n)
        x[static_cast<size_t> (n)] = 0.5 * std::cos (2.0 * M_PI * 10.0 * n / size);
    Fft (size).realMagnitudes (x.data(), magnitudes.data());
    for (int k = 0; k <= size / 2; ++k)
        EXPECT_NEAR (magnitudes[static_cast<size_t> (k)], k == 10 ? 0.25 * size : 0.0, 1e-10) << k;
}

TEST (Fft, HannWindows)
{
    // The periodic window of length 8 is 0.5 (1 − cos (2πn / 8)): n = 2 gives 0.5 and n = 4 gives
    // the peak. The symmetric window of length 9 also divides by 8, so it is zero again at n = 8.
    const auto periodic = hannWindow (8);
    const auto symmetric = hannWindow (9, false);
    EXPECT_DOUBLE_EQ (periodic[0], 0.0);
    EXPECT_NEAR (periodic[4], 1.0, 1e-15);
    EXPECT_NEAR (periodic[2], 0.5, 1e-15);
    EXPECT_NEAR (symmetric[8], 0.0, 1e-15);
    EXPECT_NEAR (symmetric[4], 1.0, 1e-15);
}
} // namespace
