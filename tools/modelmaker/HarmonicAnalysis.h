#pragma once

#include "tools/modelmaker/Fft.h"
#include "tools/modelmaker/Framing.h"
#include "tools/modelmaker/PitchTrack.h"

#include <array>
#include <complex>
#include <cstdint>
#include <vector>

namespace klov::tools
{
/** The controls the harmonic and filtered-noise synthesisers need to reproduce one frame. */
struct FrameControls
{
    double amplitude = 0.0;                          // sum of the harmonic amplitudes below 8000 Hz
    std::array<double, numHarmonics> distribution{}; // sums to 1 over harmonics below 8000 Hz, 0 above
    std::array<double, numNoiseBands> noise{};       // filtered-noise magnitudes, bands 0..8000 Hz
};

/** What the analysis of one frame finds. */
struct FrameAnalysis
{
    FrameControls controls;                                     // noise magnitudes from this frame's density alone
    std::array<std::complex<double>, numHarmonics> harmonics{}; // complex amplitude against the track's phase
    std::array<double, numNoiseBands> noiseDensity{};           // residual power per band, variance density
};

/** Measures a frame's harmonics by least squares against sinusoids that follow the pitch track's
    own phase (so vibrato does not smear them), subtracts them, and turns the spectrum of what is
    left into the magnitudes that make the filtered-noise synthesiser (uniform noise in [-1, 1),
    a 128-tap zero-phase Hann-windowed filter) produce the same power in each band. */
class HarmonicAnalyser
{
public:
    HarmonicAnalyser();

    /** The frame centred on sample `centre` of `audio` (16000 Hz). */
    FrameAnalysis analyse (const std::vector<double>& audio, int64_t centre, const PitchTrack& track) const;

    /** Filtered-noise magnitudes that give the synthesiser's output the power density `density`
        (the variance of white noise of that density) in each band. */
    static std::array<double, numNoiseBands> noiseMagnitudesFor (const std::array<double, numNoiseBands>& density);

    /** The noise synthesiser's gain per band for `magnitudes`: the band's amplitude response
        times 1/sqrt(3), the standard deviation of uniform noise in [-1, 1). */
    static std::array<double, numNoiseBands> noiseBandGains (const std::array<double, numNoiseBands>& magnitudes);

private:
    Fft fft512{512}, fft1024{1024};
};
} // namespace klov::tools
