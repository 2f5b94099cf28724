#pragma once

#include <vector>

namespace klov::tools
{
/** Multi-resolution log-magnitude spectral distance between two signals of equal length: for
    FFT sizes 2048, 1024, ..., 64 with periodic Hann windows at 75 % overlap, the mean over frames
    and bins of |ln (|X| / W + e) - ln (|Y| / W + e)|, W the window's sum (so a full-scale sinusoid
    reads about 0.5 at every size), e = 1e-4 (-80 dB, the feature model's power floor: what lies
    below counts as silence); then the mean over the six sizes. 0 for identical signals. */
double spectralDistance (const std::vector<double>& reference, const std::vector<double>& candidate);
} // namespace klov::tools
