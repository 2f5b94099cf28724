/*
 * Turns per-frame fundamental values into a continuous track. The constructor integrates f0
 * between neighbouring frame centres by the trapezoid rule and stores the wrapped phase at each
 * centre. f0At interpolates linearly between centres. phaseAt adds the exact integral of the
 * current linear segment to the stored centre phase, so both methods agree on one piecewise-linear
 * f0.
 */
#include "tools/modelmaker/PitchTrack.h"

#include "tools/modelmaker/DeterministicMath.h"
#include "tools/modelmaker/Framing.h"

#include <cmath>

namespace klov::tools
{
PitchTrack::PitchTrack (std::vector<double> f0PerFrame)
    : f0 (std::move (f0PerFrame))
    , phaseAtCentre (f0.size())
{
    // Trapezoids: f0 is linear between centres.
    double phase = 0.0;
    for (size_t i = 0; i < f0.size(); ++i)
    {
        phaseAtCentre[i] = phase;
        if (i + 1 < f0.size())
            phase = std::fmod (phase + dmath::twoPi * 0.5 * (f0[i] + f0[i + 1]) * hopSize / sampleRate, dmath::twoPi);
    }
}

double PitchTrack::f0At (double sample) const noexcept
{
    const double position = (sample - frameCentre (0)) / hopSize;
    // Outside the centres the end values are held.
    if (position <= 0.0)
        return f0.front();
    const auto index = static_cast<size_t> (position);
    if (index + 1 >= f0.size())
        return f0.back();
    const double t = position - static_cast<double> (index);
    return f0[index] + t * (f0[index + 1] - f0[index]);
}

double PitchTrack::phaseAt (double sample) const noexcept
{
    const double offset = sample - static_cast<double> (frameCentre (0));
    const double position = offset / hopSize;
    double phase;
    if (position <= 0.0)
    {
        // Before the first centre, the phase is extrapolated backwards at the first f0. The result
        // is negative and is wrapped below.
        phase = dmath::twoPi * f0.front() * offset / sampleRate;
    }
    else
    {
        auto index = static_cast<size_t> (position);
        if (index >= f0.size() - 1)
            index = f0.size() - 1;
        const double tau = offset - static_cast<double> (index) * hopSize; // samples past that centre
        // The slope is zero after the last centre, so the held end value integrates as a constant.
        // The quadratic term is the integral of the rising or falling line.
        const double slope = index + 1 < f0.size() && tau <= hopSize ? (f0[index + 1] - f0[index]) / hopSize : 0.0;
        phase = phaseAtCentre[index] + dmath::twoPi * (f0[index] * tau + 0.5 * slope * tau * tau) / sampleRate;
    }
    phase = std::fmod (phase, dmath::twoPi);
    // fmod keeps the sign of its argument, so negative phases are shifted up into [0, 2π).
    return phase < 0.0 ? phase + dmath::twoPi : phase;
}
} // namespace klov::tools
