// The analysis pitch tracker on tones of known pitch: harmonic-rich, nearly sinusoidal, with a
// weak fundamental, and with vibrato.
#include "tools/modelmaker/PitchTracker.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
using namespace klov::tools;

double cents (double a, double b)
{
    return 1200.0 * std::log2 (a / b);
}

struct Tone
{
    const char* name;
    std::vector<double> amplitudes; // of harmonics 1, 2, ...
};

std::vector<double> render (const Tone& tone, double f0, double vibratoDepth = 0.0, int length = 16000)
{
    std::vector<double> x (static_cast<size_t> (length));
    double phase = 0.0;
    for (int n = 0; n < length; ++n)
    {
        const double f = f0 * (1.0 + vibratoDepth * std::sin (2.0 * M_PI * 5.5 * n / 16000.0));
        for (size_t k = 0; k < tone.amplitudes.size(); ++k)
            if ((k + 1) * f < 8000.0)
                x[static_cast<size_t> (n)] += tone.amplitudes[k] * std::sin (static_cast<double> (k + 1) * phase);
        phase += 2.0 * M_PI * f / 16000.0;
    }
    return x;
}

TEST (PitchTracker, FindsThePitchNearTheNominalOne)
{
    const Tone tones[]{
        {"sawtooth", {1.0, 0.5, 0.333, 0.25, 0.2, 0.167, 0.143, 0.125}},
        {"sine", {1.0}},
        {"weak fundamental", {0.05, 1.0, 0.7, 0.5, 0.3}},
    };
    for (const auto& tone : tones)
        for (double f0 : {41.2, 98.0, 261.6, 880.0, 1500.0, 2600.0})
        {
            // The material's notes are a little off their nominal pitch; the tracker must find
            // the real one, within a cent (far below the 50-cent accuracy the models care about).
            // Above 2 kHz, at periods of a few samples, the interpolated delay blurs partials
            // near 8 kHz: a few cents, and the signal looks a little less periodic (still far
            // below the 0.2 the analysis trusts).
            const double nominal = f0 * std::pow (2.0, 30.0 / 1200.0);
            const auto x = render (tone, f0);
            const auto estimate = estimatePitch (x, 8000, nominal);
            EXPECT_NEAR (cents (estimate.f0Hz, f0), 0.0, f0 > 2000.0 ? 4.0 : 1.0) << tone.name << " " << f0;
            EXPECT_LT (estimate.aperiodicity, 0.05) << tone.name << " " << f0;
        }
}

TEST (PitchTracker, FollowsVibrato)
{
    const Tone tone{"sawtooth", {1.0, 0.5, 0.333, 0.25}};
    const double f0 = 220.0, depth = 0.01; // ±17 cents at 5.5 Hz
    const auto x = render (tone, f0, depth);
    for (int centre = 2000; centre < 14000; centre += 320)
    {
        const double truth = f0 * (1.0 + depth * std::sin (2.0 * M_PI * 5.5 * centre / 16000.0));
        EXPECT_NEAR (cents (estimatePitch (x, centre, f0).f0Hz, truth), 0.0, 2.0) << centre;
    }
}

TEST (PitchTracker, SilenceAndNoiseAreAperiodic)
{
    const std::vector<double> silence (4000, 0.0);
    const auto quiet = estimatePitch (silence, 2000, 440.0);
    EXPECT_EQ (quiet.f0Hz, 440.0);
    EXPECT_EQ (quiet.aperiodicity, 1.0);

    std::vector<double> noise (4000);
    uint32_t state = 12345;
    for (auto& v : noise)
    {
        state = state * 1664525u + 1013904223u;
        v = static_cast<double> (state) / 4294967296.0 - 0.5;
    }
    EXPECT_GT (estimatePitch (noise, 2000, 440.0).aperiodicity, 0.5);
}
} // namespace
