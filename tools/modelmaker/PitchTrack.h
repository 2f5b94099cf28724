#pragma once

#include <vector>

namespace klov::tools
{
/** A fundamental-frequency track: one value per frame centre (frameCentre), linear in between
    and held beyond both ends, with the phase of the fundamental it implies. */
class PitchTrack
{
public:
    explicit PitchTrack (std::vector<double> f0PerFrame);

    double f0At (double sample) const noexcept;

    /** Phase of the fundamental at a sample position, in [0, 2 pi): the integral of f0 from the
        first frame centre (phase 0 there). */
    double phaseAt (double sample) const noexcept;

    const std::vector<double>& perFrame() const noexcept { return f0; }

private:
    std::vector<double> f0;
    std::vector<double> phaseAtCentre; // reduced modulo 2 pi
};
} // namespace klov::tools
