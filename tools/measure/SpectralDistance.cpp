/*
 * Compares two signals frame by frame at six FFT sizes and averages per-size means of
 * log-magnitude differences, so a size too long for the signals is skipped rather than counted as
 * zero.
 */
#include "tools/measure/SpectralDistance.h"

#include "tools/modelmaker/Fft.h"

#include <algorithm>
#include <cmath>

namespace klov::tools
{
double spectralDistance (const std::vector<double>& reference, const std::vector<double>& candidate)
{
    constexpr double floor = 1e-4;
    // Only the common prefix is compared; a longer signal's extra tail is ignored.
    const size_t length = std::min (reference.size(), candidate.size());
    double total = 0.0;
    int resolutions = 0;
    for (int size = 2048; size >= 64; size /= 2)
    {
        const Fft fft (size);
        const auto window = hannWindow (size);
        double windowSum = 0.0;
        for (double w : window)
            windowSum += w;
        std::vector<double> x (static_cast<size_t> (size)), y (x.size());
        std::vector<double> mx (static_cast<size_t> (size / 2 + 1)), my (mx.size());
        double sum = 0.0;
        size_t count = 0;
        // Frames step by a quarter size; e.g. length 1000 at size 512 gives starts 0, 128, 256,
        // 384, since 512 + 512 exceeds 1000.
        for (size_t start = 0; start + static_cast<size_t> (size) <= length; start += static_cast<size_t> (size / 4))
        {
            for (size_t i = 0; i < x.size(); ++i)
            {
                x[i] = reference[start + i] * window[i];
                y[i] = candidate[start + i] * window[i];
            }
            fft.realMagnitudes (x.data(), mx.data());
            fft.realMagnitudes (y.data(), my.data());
            for (size_t k = 0; k < mx.size(); ++k)
                sum += std::fabs (std::log (mx[k] / windowSum + floor) - std::log (my[k] / windowSum + floor));
            count += mx.size();
        }
        if (count > 0)
        {
            total += sum / static_cast<double> (count);
            ++resolutions;
        }
    }
    // Signals shorter than 64 samples yield no frames at any size and return 0.
    return resolutions > 0 ? total / resolutions : 0.0;
}
} // namespace klov::tools
