#include "tools/modelmaker/PitchTracker.h"

#include "tools/modelmaker/Framing.h"

#include <algorithm>
#include <cmath>

namespace klov::tools
{
namespace
{
double sampleAt (const std::vector<double>& audio, int64_t i)
{
    return i >= 0 && i < static_cast<int64_t> (audio.size()) ? audio[static_cast<size_t> (i)] : 0.0;
}

// Difference between the window and the window `lag` samples later, at a fractional lag by
// four-point Lagrange interpolation of the delayed signal; with the energy of both.
struct Difference
{
    double difference;
    double energy;
};

Difference differenceAt (const std::vector<double>& x, int64_t start, int length, double lag)
{
    const auto whole = static_cast<int64_t> (std::floor (lag));
    const double t = lag - static_cast<double> (whole);
    const double c0 = -t * (t - 1.0) * (t - 2.0) / 6.0;
    const double c1 = (t + 1.0) * (t - 1.0) * (t - 2.0) / 2.0;
    const double c2 = -(t + 1.0) * t * (t - 2.0) / 2.0;
    const double c3 = (t + 1.0) * t * (t - 1.0) / 6.0;
    double difference = 0.0, energy = 0.0;
    for (int j = 0; j < length; ++j)
    {
        const int64_t i = start + j + whole;
        const double a = sampleAt (x, start + j);
        const double b =
            c0 * sampleAt (x, i - 1) + c1 * sampleAt (x, i) + c2 * sampleAt (x, i + 1) + c3 * sampleAt (x, i + 2);
        difference += (a - b) * (a - b);
        energy += a * a + b * b;
    }
    return {difference, energy};
}
} // namespace

PitchEstimate estimatePitch (const std::vector<double>& audio, int64_t centre, double nominalHz)
{
    const double nominalLag = sampleRate / nominalHz;
    const double lowestLag = std::max (2.0, nominalLag / 1.09);
    const double highestLag = nominalLag * 1.09;
    const int length = std::max (320, static_cast<int> (std::ceil (2.0 * highestLag)));
    const int64_t start = centre - static_cast<int64_t> ((length + static_cast<int> (highestLag)) / 2);

    // Coarse search over whole lags, then a parabola through the best lag and its neighbours,
    // then a fine search at fractional lags around the vertex (lags of a few samples at high
    // pitches need it).
    const auto firstLag = static_cast<int> (std::floor (lowestLag));
    const auto lastLag = static_cast<int> (std::ceil (highestLag));
    std::vector<double> d (static_cast<size_t> (lastLag - firstLag + 1));
    double totalEnergy = 0.0;
    for (int lag = firstLag; lag <= lastLag; ++lag)
    {
        const auto value = differenceAt (audio, start, length, lag);
        d[static_cast<size_t> (lag - firstLag)] = value.difference;
        totalEnergy = std::max (totalEnergy, value.energy);
    }
    if (totalEnergy <= 1e-20)
        return {nominalHz, 1.0};

    size_t best = 0;
    for (size_t i = 1; i < d.size(); ++i)
        if (d[i] < d[best])
            best = i;
    double lag = firstLag + static_cast<double> (best);
    if (best > 0 && best + 1 < d.size())
    {
        const double a = d[best - 1], b = d[best], c = d[best + 1];
        const double curvature = a - 2.0 * b + c;
        if (curvature > 0.0)
            lag += std::clamp (0.5 * (a - c) / curvature, -0.5, 0.5);
    }

    // Golden-section search of the interpolated difference within half a lag of the vertex.
    double lo = lag - 0.5, hi = lag + 0.5;
    constexpr double goldenRatio = 0.6180339887498949;
    double x1 = hi - goldenRatio * (hi - lo), x2 = lo + goldenRatio * (hi - lo);
    double f1 = differenceAt (audio, start, length, x1).difference;
    double f2 = differenceAt (audio, start, length, x2).difference;
    for (int iteration = 0; iteration < 14; ++iteration)
    {
        if (f1 < f2)
        {
            hi = x2;
            x2 = x1;
            f2 = f1;
            x1 = hi - goldenRatio * (hi - lo);
            f1 = differenceAt (audio, start, length, x1).difference;
        }
        else
        {
            lo = x1;
            x1 = x2;
            f1 = f2;
            x2 = lo + goldenRatio * (hi - lo);
            f2 = differenceAt (audio, start, length, x2).difference;
        }
    }
    const double refined = 0.5 * (lo + hi);
    const auto value = differenceAt (audio, start, length, refined);
    const double aperiodicity = value.energy > 0.0 ? value.difference / value.energy : 1.0;
    const double f0 = sampleRate / std::clamp (refined, lowestLag, highestLag);
    return {f0, aperiodicity};
}
} // namespace klov::tools
