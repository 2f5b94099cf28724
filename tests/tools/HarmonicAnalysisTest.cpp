// The analysis against the engine's own synthesisers: frames rendered by HarmonicSynth and
// FilteredNoiseSynth from known controls must analyse back to those controls. This is what
// makes the fitted models drive the synthesisers at the right levels.
#include "tools/modelmaker/HarmonicAnalysis.h"
#include "engine/synthesis/FilteredNoiseSynth.h"
#include "engine/synthesis/HarmonicSynth.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
using namespace klov::tools;

double decibels (double ratio)
{
    return 20.0 * std::log10 (ratio);
}

TEST (HarmonicAnalysis, RecoversTheHarmonicSynthesisersControls)
{
    for (double f0 : {55.0, 196.0, 440.0, 1250.0})
    {
        // A spectrum falling by 3 dB per harmonic, held for long enough to leave the glides.
        std::vector<float> weights (numHarmonics);
        for (int k = 0; k < numHarmonics; ++k)
            weights[static_cast<size_t> (k)] = std::pow (10.0f, -0.15f * static_cast<float> (k));
        const float amplitude = 0.6f;
        HarmonicSynth synth (numHarmonics, hopSize, static_cast<float> (sampleRate));
        std::vector<double> audio;
        for (int frame = 0; frame < 40; ++frame)
        {
            auto h = weights;
            const auto& out = synth.render (h, amplitude, static_cast<float> (f0));
            audio.insert (audio.end(), out.begin(), out.end());
        }
        const PitchTrack track (std::vector<double> (40, f0));
        const auto analysis = HarmonicAnalyser().analyse (audio, frameCentre (20), track);

        // The synthesiser normalises the weights below 8000 Hz; so must the analysis.
        double below = 0.0;
        for (int k = 0; k < numHarmonics; ++k)
            if ((k + 1) * f0 < 8000.0)
                below += static_cast<double> (weights[static_cast<size_t> (k)]);
        EXPECT_NEAR (analysis.controls.amplitude, static_cast<double> (amplitude),
                     1e-3 * static_cast<double> (amplitude))
            << f0;
        for (int k = 0; k < numHarmonics; ++k)
        {
            const double expected =
                (k + 1) * f0 < 8000.0 ? static_cast<double> (weights[static_cast<size_t> (k)]) / below : 0.0;
            const double actual = analysis.controls.distribution[static_cast<size_t> (k)];
            // Within 0.1 dB where the harmonic is at least 1 % of the strongest: the float
            // synthesiser and a 3-period window leave about that much.
            if (expected > 0.01 * static_cast<double> (weights[0]) / below)
            {
                EXPECT_NEAR (decibels (actual / expected), 0.0, 0.1) << f0 << " harmonic " << k + 1;
            }
            else if (expected == 0.0)
            {
                EXPECT_EQ (actual, 0.0) << f0 << " harmonic " << k + 1;
            }
        }
        // What is left is far below the harmonics: no noise to speak of.
        const auto gains = HarmonicAnalyser::noiseBandGains (analysis.controls.noise);
        for (double g : gains)
            EXPECT_LT (g, 1e-3 * static_cast<double> (amplitude)) << f0;
    }
}

TEST (HarmonicAnalysis, MeasuresTheNoiseSynthesisersGain)
{
    // Shaped noise from the engine's filtered-noise synthesiser, analysed with no harmonics (a
    // pitch whose harmonics carry nothing): the magnitudes must come back, band by band, to
    // within about 1.5 dB once averaged over many frames (one frame's estimate is a random
    // variable of a few degrees of freedom per band).
    std::vector<float> magnitudes (numNoiseBands);
    for (int k = 0; k < numNoiseBands; ++k)
        magnitudes[static_cast<size_t> (k)] = 0.02f * (1.0f + 0.8f * std::sin (0.2f * static_cast<float> (k)));
    FilteredNoiseSynth noise;
    noise.reset();
    std::vector<double> audio;
    constexpr int numFrames = 400;
    for (int frame = 0; frame < numFrames; ++frame)
    {
        const auto& out = noise.render (magnitudes);
        audio.insert (audio.end(), out.begin(), out.end());
    }
    const PitchTrack track (std::vector<double> (numFrames, 9000.0)); // no harmonic below 8000 Hz
    HarmonicAnalyser analyser;
    std::array<double, numNoiseBands> density{};
    int frames = 0;
    for (int frame = 4; frame < numFrames - 4; ++frame, ++frames)
    {
        const auto analysis = analyser.analyse (audio, frameCentre (frame), track);
        for (size_t k = 0; k < density.size(); ++k)
            density[k] += analysis.noiseDensity[k];
    }
    for (auto& d : density)
        d /= frames;
    const auto recovered = HarmonicAnalyser::noiseMagnitudesFor (density);
    for (int k = 1; k < numNoiseBands - 1; ++k)
        EXPECT_NEAR (
            decibels (recovered[static_cast<size_t> (k)] / static_cast<double> (magnitudes[static_cast<size_t> (k)])),
            0.0, 1.5)
            << "band " << k;
}

TEST (HarmonicAnalysis, NoiseMagnitudesUndoTheFiltersSmoothing)
{
    // noiseBandGains is the synthesiser's gain for given magnitudes; noiseMagnitudesFor must
    // invert it for a smooth density.
    std::array<double, numNoiseBands> density{};
    for (int k = 0; k < numNoiseBands; ++k)
        density[static_cast<size_t> (k)] = 1e-4 * (1.0 + 0.5 * std::cos (0.1 * k));
    const auto gains = HarmonicAnalyser::noiseBandGains (HarmonicAnalyser::noiseMagnitudesFor (density));
    for (int k = 0; k < numNoiseBands; ++k)
        EXPECT_NEAR (gains[static_cast<size_t> (k)] * gains[static_cast<size_t> (k)] / density[static_cast<size_t> (k)],
                     1.0, 0.01)
            << "band " << k;
}
} // namespace
