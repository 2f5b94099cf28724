// klov_model_quality <model folder>: how close each built-in timbre model comes to the
// instrument it was fitted to, on the held-out notes that fitting never saw.
//
// For every model it renders the held-out notes three ways through the engine's own
// synthesisers (HarmonicSynth and FilteredNoiseSynth) and prints their spectral distance to the
// original render (tools/measure/SpectralDistance.h):
//   (a) model:    the model file run by the plug-in's timbre-model wrapper on the notes'
//                 features, at the level the plug-in plays it (twice the model's own, the
//                 reverb's dry gain);
//   (b) analysed: the controls the analysis measured (the floor: what the synthesisers can do);
//   (c) sawtooth: a band-limited sawtooth of the same pitch and power (the baseline).
// The folder holds the files the build makes: <Name>.wav (the render) and <Name>.tflite.

#include "engine/synthesis/FilteredNoiseSynth.h"
#include "engine/synthesis/HarmonicSynth.h"
#include "engine/models/PredictControlsModel.h"
#include "tools/measure/SpectralDistance.h"
#include "tools/modelmaker/Instruments.h"
#include "tools/modelmaker/MaterialAnalysis.h"
#include "tools/modelmaker/TimbreNetwork.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>

namespace
{
using namespace klov::tools;

// Frames run before each held-out stretch, from the reset state, over the silence that precedes
// it, as the plug-in runs silence before a note. They are not measured.
constexpr int warmUpFrames = 25;

/** A model file run through the plug-in's own timbre-model wrapper. */
std::unique_ptr<klov::PredictControlsModel> loadTimbreModel (const std::string& path)
{
    std::ifstream in (path, std::ios::binary);
    const std::vector<char> bytes { std::istreambuf_iterator<char> (in), std::istreambuf_iterator<char>() };
    auto model = std::make_unique<klov::PredictControlsModel> (ModelEntry ("", "", bytes.data(), bytes.size()));
    return model->isValid() ? std::move (model) : nullptr;
}

// One way of rendering the held-out frames: a harmonic and a noise synthesiser of its own.
struct Voice
{
    HarmonicSynth harmonic{numHarmonics, hopSize, static_cast<float> (sampleRate)};
    FilteredNoiseSynth noise;
    std::vector<double> audio;
    double gain = 1.0;

    void reset()
    {
        harmonic.reset();
        noise.reset();
    }

    void render (std::vector<float> harmonics, float amplitude, float f0, const std::vector<float>* magnitudes,
                 bool keep)
    {
        const auto& h = harmonic.render (harmonics, amplitude, f0);
        const std::vector<float>* n = magnitudes != nullptr ? &noise.render (*magnitudes) : nullptr;
        if (!keep)
            return;
        for (int i = 0; i < hopSize; ++i)
            audio.push_back (gain * (static_cast<double> (h[static_cast<size_t> (i)]) +
                                     (n != nullptr ? static_cast<double> ((*n)[static_cast<size_t> (i)]) : 0.0)));
    }
};

std::vector<float> toFloats (const auto& values)
{
    return std::vector<float> (values.begin(), values.end());
}

// The band-limited sawtooth's weights (1/k below 8000 Hz) and the amplitude that gives it the
// frame's power: the normalised weights' squares sum to the power over amplitude^2 / 2.
std::pair<std::vector<float>, float> sawtooth (double f0, double powerDb)
{
    std::vector<float> weights (numHarmonics, 0.0f);
    double sum = 0.0;
    for (int k = 0; k < numHarmonics; ++k)
        if ((k + 1) * f0 < 0.5 * sampleRate)
        {
            weights[static_cast<size_t> (k)] = static_cast<float> (1.0 / (k + 1));
            sum += 1.0 / (k + 1);
        }
    double squares = 0.0;
    for (float w : weights)
        squares += (static_cast<double> (w) / sum) * (static_cast<double> (w) / sum);
    const double power = powerDb <= -80.0 ? 0.0 : std::pow (10.0, powerDb / 10.0);
    return {weights, squares > 0.0 ? static_cast<float> (std::sqrt (2.0 * power / squares)) : 0.0f};
}

struct Row
{
    double model = 0.0, analysed = 0.0, saw = 0.0;
    double seconds = 0.0;
};

bool measure (const InstrumentSpec& instrument, const std::string& folder, Row& row)
{
    AnalysedMaterial material;
    std::string error;
    if (!analyseMaterial (instrument, folder + "/" + instrument.name + ".wav", material, error))
    {
        std::fprintf (stderr, "%s\n", error.c_str());
        return false;
    }
    const auto model = loadTimbreModel (folder + "/" + instrument.name + ".tflite");
    if (model == nullptr)
    {
        std::fprintf (stderr, "%s: the model does not load\n", instrument.name);
        return false;
    }

    std::vector<double> original;
    Voice byModel, byAnalysis, bySawtooth;
    byModel.gain = 1.0 / outputGain; // the model renders for the plug-in, whose reverb doubles its dry input
    klov::AudioFeatures features;
    klov::SynthesisControls controls;
    for (const auto& [first, last] : material.runs (true))
    {
        model->resetState();
        byModel.reset();
        byAnalysis.reset();
        bySawtooth.reset();
        for (int t = std::max (0, first - warmUpFrames); t < last; ++t)
        {
            const auto& frame = material.frames[static_cast<size_t> (t)];
            const bool keep = t >= first;
            const auto f0 = static_cast<float> (frame.f0Hz);
            features.f0Hz = f0;
            features.f0Scaled = frame.f0Scaled;
            features.pwScaled = frame.pwScaled;
            model->call (features, controls);
            byModel.render (controls.harmonicDistribution, controls.amplitude, f0, &controls.noiseMagnitudes, keep);
            const auto analysedNoise = toFloats (frame.controls.noise);
            byAnalysis.render (toFloats (frame.controls.distribution), static_cast<float> (frame.controls.amplitude),
                               f0, &analysedNoise, keep);
            const auto [weights, sawAmplitude] = sawtooth (frame.f0Hz, frame.powerDb);
            bySawtooth.render (weights, sawAmplitude, f0, nullptr, keep);
            if (keep)
                original.insert (original.end(), material.audio.begin() + t * hopSize,
                                 material.audio.begin() + (t + 1) * hopSize);
        }
    }
    row.model = spectralDistance (original, byModel.audio);
    row.analysed = spectralDistance (original, byAnalysis.audio);
    row.saw = spectralDistance (original, bySawtooth.audio);
    return true;
}
} // namespace

int main (int argc, char** argv)
{
    if (argc != 2)
    {
        std::fprintf (stderr, "usage: klov_model_quality <folder with the renders and models>\n");
        return 2;
    }
    std::printf ("Spectral distance to the original on held-out notes (lower is better)\n\n");
    std::printf ("| model     | (a) model | (b) analysed | (c) sawtooth | a / b | c / b |\n");
    std::printf ("|-----------|-----------|--------------|--------------|-------|-------|\n");
    bool ok = true;
    for (const auto& instrument : builtInInstruments())
    {
        Row row;
        if (!measure (instrument, argv[1], row))
        {
            ok = false;
            continue;
        }
        std::printf ("| %-9s | %9.3f | %12.3f | %12.3f | %5.2f | %5.2f |\n", instrument.name, row.model, row.analysed,
                     row.saw, row.model / row.analysed, row.saw / row.analysed);
        std::fflush (stdout);
    }
    return ok ? 0 : 1;
}
