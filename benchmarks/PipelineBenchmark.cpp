// Per-frame cost of the timbre model call and of one whole frame-loop hop (model, both
// synthesisers, resampling to the host rate, both queues), in the instrument and in the effect,
// whose hop also resamples the analysis window to 16000 Hz and runs the feature-extraction model
// on it. One frame is 20 ms of audio; the timer thread has that long for everything of a frame.
//
// Three timbre models: the tiny closed-form fixture the tests use, a fixture of the size of a
// trained model (a 514 → 512 recurrent layer and three output layers, about 330 000 weights),
// and the first built-in model.
#include "engine/models/BuiltInModels.h"
#include "engine/pipeline/InferencePipeline.h"
#include "engine/models/PredictControlsModel.h"
#include "tests/support/ParameterStateFixture.h"
#include "tests/support/TimbreModelFixture.h"
#include "tools/modelwriter/ModelWriter.h"
#include "variants/AntiAliasingFilter.h"
#include "variants/PluginVariants.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <random>

namespace
{
using klov::modelwriter::ModelWriter;
namespace options = klov::modelwriter::options;

std::vector<float> randomWeights (size_t count, float scale, std::mt19937& generator)
{
    std::uniform_real_distribution<float> distribution (-scale, scale);
    std::vector<float> weights (count);
    for (auto& w : weights)
        w = distribution (generator);
    return weights;
}

/** The contract's tensors around one recurrent step and three output layers. */
std::vector<uint8_t> trainedSizeModel()
{
    std::mt19937 generator (7);
    ModelWriter writer;
    const int state = writer.addTensor ("call_state:0", { 512 });
    const int f0 = writer.addTensor ("call_f0_scaled:0", { 1 });
    const int power = writer.addTensor ("call_pw_scaled:0", { 1 });

    const int joined = writer.addTensor ("joined", { 514 });
    writer.addOperator (tflite::BuiltinOperator_CONCATENATION, { f0, power, state }, { joined },
                        options::concatenation (0));
    const int row = writer.addTensor ("row", { 1, 514 });
    writer.addOperator (tflite::BuiltinOperator_RESHAPE, { joined }, { row }, options::reshape ({ 1, 514 }));

    const auto dense = [&] (int input, int inputs, int outputs, const std::string& name,
                            tflite::ActivationFunctionType activation) {
        const auto weights = randomWeights (static_cast<size_t> (inputs * outputs), 1.0f / std::sqrt ((float) inputs), generator);
        const auto bias = randomWeights (static_cast<size_t> (outputs), 0.1f, generator);
        const int w = writer.addConstant (name + "_w", { outputs, inputs }, weights);
        const int b = writer.addConstant (name + "_b", { outputs }, bias);
        const int out = writer.addTensor (name, { 1, outputs });
        writer.addOperator (tflite::BuiltinOperator_FULLY_CONNECTED, { input, w, b }, { out },
                            options::fullyConnected (activation, true));
        return out;
    };
    const auto flat = [&] (int input, int size, const std::string& name) {
        const int out = writer.addTensor (name, { size });
        writer.addOperator (tflite::BuiltinOperator_RESHAPE, { input }, { out }, options::reshape ({ size }));
        return out;
    };

    const int linear = dense (row, 514, 512, "linear", tflite::ActivationFunctionType_NONE);
    const int hidden = writer.addTensor ("hidden", { 1, 512 });
    writer.addOperator (tflite::BuiltinOperator_TANH, { linear }, { hidden });
    const int nextState = flat (hidden, 512, "StatefulPartitionedCall:3");
    const int amplitude = flat (dense (hidden, 512, 1, "amplitude", tflite::ActivationFunctionType_RELU), 1,
                                "StatefulPartitionedCall:0");
    const int harmonics = flat (dense (hidden, 512, 60, "harmonics", tflite::ActivationFunctionType_RELU), 60,
                                "StatefulPartitionedCall:1");
    const int noise = flat (dense (hidden, 512, 65, "noise", tflite::ActivationFunctionType_RELU), 65,
                            "StatefulPartitionedCall:2");

    writer.setInputs ({ state, f0, power });
    writer.setOutputs ({ harmonics, nextState, amplitude, noise });
    return writer.finish();
}

ModelEntry entryFor (const std::vector<uint8_t>& bytes)
{
    return ModelEntry ("Benchmark", {}, bytes.data(), bytes.size());
}

ModelEntry modelFor (int which)
{
    if (which == 2)
    {
        const auto flute = klov::builtInTimbreModels()[0];
        return ModelEntry (flute.name, {}, flute.data, flute.size);
    }
    if (which != 0)
        return entryFor (trainedSizeModel());
    const klov::test::TimbreModelSpec closedForm;
    return entryFor (klov::test::makeTimbreModel (closedForm));
}

const char* modelName (int which)
{
    return which == 0 ? "closed-form fixture" : which == 1 ? "trained-size fixture" : "built-in Flute";
}

/** The arguments of the hop benchmarks, { model, host rate in Hz }: every model at 44100 and
    48000 Hz, the trained-size fixture at 96000 Hz as well. */
void modelsAndHostRates (benchmark::internal::Benchmark* hops)
{
    hops->Args ({ 0, 44100 })
        ->Args ({ 0, 48000 })
        ->Args ({ 1, 44100 })
        ->Args ({ 1, 48000 })
        ->Args ({ 1, 96000 })
        ->Args ({ 2, 44100 })
        ->Args ({ 2, 48000 });
}

/** A hop benchmark's label: its model and host rate. */
std::string hopLabel (const benchmark::State& state)
{
    return std::string (modelName (static_cast<int> (state.range (0)))) + ", "
           + std::to_string (static_cast<int> (state.range (1))) + " Hz";
}

// One timbre model call: features in, controls out, state carried.
void timbreModelCall (benchmark::State& state)
{
    klov::PredictControlsModel model (modelFor (static_cast<int> (state.range (0))));
    if (! model.isValid())
        state.SkipWithError ("the fixture model does not build");
    klov::AudioFeatures features { 440.0f, 0.0f, 0.54f, 0.8f };
    klov::SynthesisControls controls;
    for (auto _ : state)
    {
        model.call (features, controls);
        benchmark::DoNotOptimize (controls.amplitude);
    }
    state.SetLabel (modelName (static_cast<int> (state.range (0))));
}
BENCHMARK (timbreModelCall)->Arg (0)->Arg (1)->Arg (2)->Unit (benchmark::kMicrosecond);

// One hop of the frame loop at a host rate, with a note held: push one hop, run the frame loop
// (exactly one frame), pull the hop.
void frameLoopHop (benchmark::State& state)
{
    const double sampleRate = static_cast<double> (state.range (1));
    klov::test::ParameterStateFixture parameters;
    klov::InferencePipeline pipeline (parameters.parameters(), klov::makePluginVariant (klov::Variant::Instrument)->makeFrameParts (parameters.parameters()));
    pipeline.reset();
    pipeline.prepare (sampleRate);
    if (! pipeline.loadModel (modelFor (static_cast<int> (state.range (0)))))
        state.SkipWithError ("the fixture model does not build");

    juce::AudioBuffer<float> hop (1, pipeline.getHopSize());
    juce::MidiBuffer noteOn, none;
    noteOn.addEvent (juce::MidiMessage::noteOn (1, 57, 1.0f), 0);
    hop.clear();
    pipeline.pushInput (hop, noteOn);
    pipeline.processFrames();
    pipeline.pullOutput (hop);

    for (auto _ : state)
    {
        pipeline.pushInput (hop, none);
        pipeline.processFrames();
        benchmark::DoNotOptimize (pipeline.pullOutput (hop));
    }
    state.SetLabel (hopLabel (state));
}
BENCHMARK (frameLoopHop)->Apply (modelsAndHostRates)->Unit (benchmark::kMicrosecond);
// One hop of the effect's frame loop at a host rate, on a steady tone: append one hop, run the
// frame loop (exactly one frame: window, input low-pass and resampling, feature model, timbre
// model, both synthesisers, output resampling), pull the hop.
void effectFrameLoopHop (benchmark::State& state)
{
    const double sampleRate = static_cast<double> (state.range (1));
    klov::test::ParameterStateFixture parameters (klov::Variant::Effect);
    klov::InferencePipeline pipeline (parameters.parameters(), klov::makePluginVariant (klov::Variant::Effect)->makeFrameParts (parameters.parameters()));
    pipeline.reset();
    pipeline.prepare (sampleRate);
    if (! pipeline.loadModel (modelFor (static_cast<int> (state.range (0)))))
        state.SkipWithError ("the fixture model does not build");

    // Whole periods of 220 Hz in every hop, so each hop hears the same tone.
    const int hopSize = pipeline.getHopSize();
    juce::AudioBuffer<float> tone (1, static_cast<int> (sampleRate)), hop (1, hopSize);
    for (int i = 0; i < tone.getNumSamples(); ++i)
        tone.setSample (0, i, 0.3f * std::sin (2.0f * 3.14159265f * 220.0f * static_cast<float> (i / sampleRate)));
    pipeline.processFrames(); // the hand-over

    int position = 0;
    for (auto _ : state)
    {
        hop.copyFrom (0, 0, tone, 0, position, hopSize);
        position = (position + hopSize) % (tone.getNumSamples() - hopSize);
        pipeline.appendInput (hop);
        pipeline.processFrames();
        benchmark::DoNotOptimize (pipeline.pullOutput (hop));
    }
    state.SetLabel (hopLabel (state));
}
BENCHMARK (effectFrameLoopHop)->Apply (modelsAndHostRates)->Unit (benchmark::kMicrosecond);

// One parameter read by its ID through the parameter state, as the frame loop reads five per frame
// and the block routine several per block.
void parameterById (benchmark::State& state)
{
    klov::test::ParameterStateFixture parameters;
    auto& parameterState = parameters.parameters();
    for (auto _ : state)
    {
        float value = parameterState.getRawParameterValue ("HarmonicGain")->load();
        benchmark::DoNotOptimize (value);
    }
}
BENCHMARK (parameterById);

// The effect's input low-pass alone: one hop of input at the host rate, each sample filtered once.
void inputLowPass (benchmark::State& state)
{
    const double sampleRate = static_cast<double> (state.range (0));
    const int hopSize = static_cast<int> (sampleRate * 320 / 16000);
    klov::AntiAliasingFilter filter;
    filter.prepare (sampleRate, hopSize);
    std::vector<float> hop (static_cast<size_t> (hopSize)), filtered (hop.size());
    for (size_t i = 0; i < hop.size(); ++i)
        hop[i] = std::sin (0.03f * static_cast<float> (i));
    for (auto _ : state)
    {
        filter.process (hop.data(), filtered.data(), hopSize);
        benchmark::DoNotOptimize (filtered.data());
    }
    state.SetLabel (std::to_string (filter.getKernel().size()) + " taps");
}
BENCHMARK (inputLowPass)->Arg (44100)->Arg (48000)->Arg (96000)->Unit (benchmark::kMicrosecond);

// The effect's input resampling alone: one analysis window at the host rate to 1024 samples at
// 16000 Hz.
void inputResampling (benchmark::State& state)
{
    const double sampleRate = static_cast<double> (state.range (0));
    const int frameSize = static_cast<int> (std::ceil (sampleRate * 1024 / 16000));
    juce::WindowedSincInterpolator resampler;
    std::vector<float> window (static_cast<size_t> (frameSize)), analysis (1024);
    for (size_t i = 0; i < window.size(); ++i)
        window[i] = std::sin (0.03f * static_cast<float> (i));
    for (auto _ : state)
    {
        resampler.process (sampleRate / 16000.0, window.data(), analysis.data(), 1024, frameSize, 0);
        benchmark::DoNotOptimize (analysis.data());
    }
}
BENCHMARK (inputResampling)->Arg (44100)->Arg (48000)->Arg (96000)->Unit (benchmark::kMicrosecond);

// The frame loop's resampling alone: one 320-sample frame at 16000 Hz to one host-rate hop.
void outputResampling (benchmark::State& state)
{
    const double sampleRate = static_cast<double> (state.range (0));
    const int hopSize = static_cast<int> (sampleRate * 320 / 16000);
    juce::WindowedSincInterpolator resampler;
    std::vector<float> frame (320), hop (static_cast<size_t> (hopSize));
    for (size_t i = 0; i < frame.size(); ++i)
        frame[i] = std::sin (0.1f * static_cast<float> (i));
    for (auto _ : state)
    {
        resampler.process (16000.0 / sampleRate, frame.data(), hop.data(), hopSize, 320, 0);
        benchmark::DoNotOptimize (hop.data());
    }
}
BENCHMARK (outputResampling)->Arg (44100)->Arg (48000)->Arg (96000)->Unit (benchmark::kMicrosecond);
} // namespace
