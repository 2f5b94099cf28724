// The tools' own elementary functions must agree with the C library to within a few units in
// the last place, over the ranges the tools use them in.
#include "tools/modelmaker/DeterministicMath.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
using namespace klov::tools;

// Relative error bound: 8 units in the last place of a double (the library itself is within one).
constexpr double tolerance = 8.0 * 2.220446049250313e-16;

void expectClose (double actual, double expected, const char* what, double x)
{
    const double scale = std::max (std::fabs (expected), 1e-300);
    EXPECT_LE (std::fabs (actual - expected) / scale, tolerance) << what << " at " << x;
}

TEST (DeterministicMath, AgreesWithTheLibraryOverTheToolsRanges)
{
    for (double x = -700.0; x <= 700.0; x += 0.731)
        expectClose (dmath::exp (x), std::exp (x), "exp", x);
    for (double x = 1e-300; x < 1e300; x *= 7.3)
        expectClose (dmath::log (x), std::log (x), "log", x);
    for (double x = -2000.0; x <= 2000.0; x += 0.0917)
    {
        // Absolute error for sine and cosine (their zeros make a relative bound meaningless).
        EXPECT_NEAR (dmath::sin (x), std::sin (x), 1e-14) << x;
        EXPECT_NEAR (dmath::cos (x), std::cos (x), 1e-14) << x;
    }
    for (double x = -25.0; x <= 25.0; x += 0.0113)
        EXPECT_NEAR (dmath::tanh (x), std::tanh (x), 4e-16) << x;
}

TEST (DeterministicMath, EdgeValues)
{
    EXPECT_EQ (dmath::exp (0.0), 1.0);
    EXPECT_EQ (dmath::exp (-800.0), 0.0);
    EXPECT_TRUE (std::isinf (dmath::exp (800.0)));
    EXPECT_EQ (dmath::log (1.0), 0.0);
    EXPECT_TRUE (std::isinf (dmath::log (0.0)) && dmath::log (0.0) < 0.0);
    EXPECT_TRUE (std::isnan (dmath::log (-1.0)));
    EXPECT_EQ (dmath::tanh (30.0), 1.0);
    EXPECT_EQ (dmath::tanh (-30.0), -1.0);
    EXPECT_NEAR (dmath::log2 (1024.0), 10.0, 1e-14);
    EXPECT_DOUBLE_EQ (dmath::exp2 (-3.0), 0.125);
}
} // namespace
