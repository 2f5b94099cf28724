// klov_model_quality <model folder>: how close each built-in timbre model comes to the
// instrument it was fitted to, on the held-out notes that fitting never saw.
//
// For every model it renders the held-out notes three ways through the engine's own
// synthesisers (HarmonicSynth and FilteredNoiseSynth) and prints their spectral distance to the
// original render (tools/measure/SpectralDistance.h):
//   (a) model:    the model file run by TensorFlow Lite on the notes' features, at the level the
//                 plug-in plays it (twice the model's own, the reverb's dry gain);
//   (b) analysed: the controls the analysis measured (the floor: what the synthesisers can do);
//   (c) sawtooth: a band-limited sawtooth of the same pitch and power (the baseline).
// The folder holds the files the build makes: <Name>.wav (the render) and <Name>.tflite.

#include "engine/FilteredNoiseSynth.h"
#include "engine/HarmonicSynth.h"
#include "tools/measure/SpectralDistance.h"
#include "tools/modelmaker/Instruments.h"
#include "tools/modelmaker/MaterialAnalysis.h"
#include "tools/modelmaker/TimbreNetwork.h"

#include <tensorflow/lite/interpreter.h>
#include <tensorflow/lite/kernels/register.h>
#include <tensorflow/lite/model_builder.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>

namespace
{
using namespace klov::tools;

// Frames run before each held-out stretch, from the reset state, over the silence that precedes
// it, as the plug-in runs silence before a note. They are not measured.
constexpr int warmUpFrames = 25;

class TimbreModel
{
public:
    explicit TimbreModel (const std::string& path)
    {
        std::ifstream in (path, std::ios::binary);
        bytes.assign (std::istreambuf_iterator<char> (in), std::istreambuf_iterator<char>());
        model = tflite::FlatBufferModel::VerifyAndBuildFromBuffer (bytes.data(), bytes.size());
        if (model == nullptr)
            return;
        tflite::ops::builtin::BuiltinOpResolver resolver;
        tflite::InterpreterBuilder builder (*model, resolver);
        builder.SetNumThreads (1);
        if (builder (&interpreter) != kTfLiteOk || interpreter->AllocateTensors() != kTfLiteOk)
            interpreter.reset();
        state.assign (stateSize, 0.0f);
    }

    bool isValid() const { return interpreter != nullptr; }
    void resetState() { std::fill (state.begin(), state.end(), 0.0f); }

    void call (float f0Scaled, float pwScaled, float& amplitude, std::vector<float>& harmonics,
               std::vector<float>& noise)
    {
        *find (interpreter->inputs(), "call_f0_scaled:0") = f0Scaled;
        *find (interpreter->inputs(), "call_pw_scaled:0") = pwScaled;
        std::copy (state.begin(), state.end(), find (interpreter->inputs(), "call_state:0"));
        interpreter->Invoke();
        amplitude = *find (interpreter->outputs(), "StatefulPartitionedCall:0");
        const float* h = find (interpreter->outputs(), "StatefulPartitionedCall:1");
        harmonics.assign (h, h + numHarmonics);
        const float* n = find (interpreter->outputs(), "StatefulPartitionedCall:2");
        noise.assign (n, n + numNoiseBands);
        const float* s = find (interpreter->outputs(), "StatefulPartitionedCall:3");
        std::copy (s, s + stateSize, state.begin());
    }

private:
    float* find (const std::vector<int>& list, const char* name)
    {
        for (int index : list)
            if (std::strcmp (interpreter->tensor (index)->name, name) == 0)
                return interpreter->typed_tensor<float> (index);
        return nullptr;
    }

    std::vector<char> bytes;
    std::unique_ptr<tflite::FlatBufferModel> model;
    std::unique_ptr<tflite::Interpreter> interpreter;
    std::vector<float> state;
};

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
    TimbreModel model (folder + "/" + instrument.name + ".tflite");
    if (!model.isValid())
    {
        std::fprintf (stderr, "%s: the model does not load\n", instrument.name);
        return false;
    }

    std::vector<double> original;
    Voice byModel, byAnalysis, bySawtooth;
    byModel.gain = 1.0 / outputGain; // the model renders for the plug-in, whose reverb doubles its dry input
    float amplitude = 0.0f;
    std::vector<float> harmonics, noise;
    for (const auto& [first, last] : material.runs (true))
    {
        model.resetState();
        byModel.reset();
        byAnalysis.reset();
        bySawtooth.reset();
        for (int t = std::max (0, first - warmUpFrames); t < last; ++t)
        {
            const auto& frame = material.frames[static_cast<size_t> (t)];
            const bool keep = t >= first;
            const auto f0 = static_cast<float> (frame.f0Hz);
            model.call (frame.f0Scaled, frame.pwScaled, amplitude, harmonics, noise);
            byModel.render (harmonics, amplitude, f0, &noise, keep);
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
