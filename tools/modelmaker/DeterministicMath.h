#pragma once

// Elementary functions written with + - * / only, so that the model files come out bit for bit the
// same on every machine: the C library picks different code paths (with or without fused
// multiply-add) for exp, log, sin and friends depending on the processor, and those paths may
// round differently. Accuracy is a few units in the last place of a double over the ranges the
// model-making tools use; inputs are expected to be finite.

#include <cmath>
#include <cstdint>

namespace klov::tools::dmath
{
inline constexpr double pi = 3.14159265358979323846;
inline constexpr double twoPi = 6.28318530717958647693;
inline constexpr double ln2 = 0.69314718055994530942;
inline constexpr double ln10 = 2.30258509299404568402;

/** e^x; 0 below -745, infinity above 709. */
inline double exp (double x) noexcept
{
    if (x > 709.0)
        return HUGE_VAL;
    if (x < -745.0)
        return 0.0;

    // x = n ln2 + r with |r| <= ln2 / 2; ln2 split in two so that n ln2 is exact enough.
    constexpr double ln2Hi = 6.93147180369123816490e-01;
    constexpr double ln2Lo = 1.90821492927058770002e-10;
    const double n = std::nearbyint (x / ln2);
    const double r = (x - n * ln2Hi) - n * ln2Lo;

    // Taylor series to r^13: the remainder is below 1e-17 for |r| <= 0.35.
    double term = 1.0;
    double sum = 1.0;
    for (int k = 1; k <= 13; ++k)
    {
        term = term * r / static_cast<double> (k);
        sum += term;
    }
    return std::ldexp (sum, static_cast<int> (n));
}

/** Natural logarithm for x > 0; -infinity at 0, NaN below. */
inline double log (double x) noexcept
{
    if (x < 0.0 || std::isnan (x))
        return NAN;
    if (x == 0.0)
        return -HUGE_VAL;
    if (std::isinf (x))
        return x;

    int exponent = 0;
    double m = std::frexp (x, &exponent); // x = m 2^exponent, m in [0.5, 1)
    if (m < 0.70710678118654752440)
    {
        m *= 2.0;
        --exponent;
    }
    // log m = 2 atanh s with s = (m - 1) / (m + 1), |s| <= 0.172.
    const double s = (m - 1.0) / (m + 1.0);
    const double s2 = s * s;
    double power = s;
    double sum = 0.0;
    for (int k = 1; k <= 27; k += 2)
    {
        sum += power / static_cast<double> (k);
        power *= s2;
    }
    return 2.0 * sum + static_cast<double> (exponent) * ln2;
}

inline double log2 (double x) noexcept
{
    return log (x) / ln2;
}
inline double log10 (double x) noexcept
{
    return log (x) / ln10;
}
inline double exp2 (double x) noexcept
{
    return exp (x * ln2);
}

namespace detail
{
// Taylor series of sin and cos for |r| <= pi / 4, to the 19th and 18th power.
inline double sinSeries (double r) noexcept
{
    const double r2 = r * r;
    double term = r;
    double sum = r;
    for (int k = 1; k <= 9; ++k)
    {
        term = -term * r2 / static_cast<double> ((2 * k) * (2 * k + 1));
        sum += term;
    }
    return sum;
}

inline double cosSeries (double r) noexcept
{
    const double r2 = r * r;
    double term = 1.0;
    double sum = 1.0;
    for (int k = 1; k <= 9; ++k)
    {
        term = -term * r2 / static_cast<double> ((2 * k - 1) * (2 * k));
        sum += term;
    }
    return sum;
}

// x = quadrant pi/2 + r with |r| <= pi/4; pi/2 in three parts (good for |x| up to about 1e6).
inline double reduce (double x, int64_t& quadrant) noexcept
{
    constexpr double halfPi1 = 1.57079632673412561417e+00;
    constexpr double halfPi2 = 6.07710050650619224932e-11;
    constexpr double halfPi3 = 2.02226624879595063154e-21;
    const double q = std::nearbyint (x / (pi / 2.0));
    quadrant = static_cast<int64_t> (q);
    return ((x - q * halfPi1) - q * halfPi2) - q * halfPi3;
}
} // namespace detail

inline double sin (double x) noexcept
{
    int64_t quadrant = 0;
    const double r = detail::reduce (x, quadrant);
    switch (quadrant & 3)
    {
    case 0:
        return detail::sinSeries (r);
    case 1:
        return detail::cosSeries (r);
    case 2:
        return -detail::sinSeries (r);
    default:
        return -detail::cosSeries (r);
    }
}

inline double cos (double x) noexcept
{
    int64_t quadrant = 0;
    const double r = detail::reduce (x, quadrant);
    switch (quadrant & 3)
    {
    case 0:
        return detail::cosSeries (r);
    case 1:
        return -detail::sinSeries (r);
    case 2:
        return -detail::cosSeries (r);
    default:
        return detail::sinSeries (r);
    }
}

inline double tanh (double x) noexcept
{
    const double a = std::fabs (x);
    if (a > 20.0)
        return x > 0.0 ? 1.0 : -1.0;
    double t;
    if (a < 0.125)
    {
        // Odd series: tanh a = a - a^3/3 + 2a^5/15 - 17a^7/315 + 62a^9/2835 - ...
        const double a2 = a * a;
        t = a * (1.0 + a2 * (-1.0 / 3.0 +
                             a2 * (2.0 / 15.0 +
                                   a2 * (-17.0 / 315.0 + a2 * (62.0 / 2835.0 + a2 * (-1382.0 / 155925.0 +
                                                                                     a2 * (21844.0 / 6081075.0)))))));
    }
    else
    {
        const double e = exp (-2.0 * a);
        t = (1.0 - e) / (1.0 + e);
    }
    return x < 0.0 ? -t : t;
}
} // namespace klov::tools::dmath
