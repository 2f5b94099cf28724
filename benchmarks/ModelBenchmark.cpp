// Per-call cost of the embedded models in TensorFlow Lite, as the frame loop calls them: a timbre
// model once per 20 ms frame on one thread, the feature-extraction model once per frame of the
// effect on one thread (and on two and four, for comparison). Each with TensorFlow Lite's default
// XNNPACK delegate ("xnnpack:1", as the plug-ins run them) and with its builtin kernels alone
// ("xnnpack:0"). The time is the calling thread's; with more than one thread, XNNPACK's workers
// add theirs, which a benchmark does not see (tools/measure/PluginThreadCpu.cpp does).
#include "engine/models/BuiltInModels.h"

#include <benchmark/benchmark.h>
#include <tensorflow/lite/interpreter.h>
#include <tensorflow/lite/kernels/register.h>
#include <tensorflow/lite/model_builder.h>

#include <cmath>
#include <cstring>

namespace
{
struct Model
{
    std::unique_ptr<tflite::FlatBufferModel> model;
    std::unique_ptr<tflite::Interpreter> interpreter;

    Model (const klov::EmbeddedModelFile& file, int threads, bool xnnpack)
    {
        model = tflite::FlatBufferModel::VerifyAndBuildFromBuffer (static_cast<const char*> (file.data), file.size);
        tflite::ops::builtin::BuiltinOpResolver withDelegate;
        tflite::ops::builtin::BuiltinOpResolverWithoutDefaultDelegates builtinOnly;
        const tflite::OpResolver& resolver = xnnpack ? static_cast<const tflite::OpResolver&> (withDelegate) : builtinOnly;
        tflite::InterpreterBuilder builder (*model, resolver);
        builder.SetNumThreads (threads);
        builder (&interpreter);
        interpreter->AllocateTensors();
    }

    float* tensor (const std::vector<int>& list, const char* name) const
    {
        for (int index : list)
            if (std::strcmp (interpreter->tensor (index)->name, name) == 0)
                return interpreter->typed_tensor<float> (index);
        return nullptr;
    }
};

void timbreModel (benchmark::State& state)
{
    const auto& file = klov::builtInTimbreModels()[static_cast<size_t> (state.range (0))];
    state.SetLabel (file.name);
    Model m (file, 1, state.range (1) != 0);
    float* f0 = m.tensor (m.interpreter->inputs(), "call_f0_scaled:0");
    float* pw = m.tensor (m.interpreter->inputs(), "call_pw_scaled:0");
    float* stateIn = m.tensor (m.interpreter->inputs(), "call_state:0");
    const float* stateOut = m.tensor (m.interpreter->outputs(), "StatefulPartitionedCall:3");
    int frame = 0;
    for (auto _ : state)
    {
        // A note's worth of changing input, the state fed back as the pipeline does.
        *f0 = 0.5f;
        *pw = 0.8f * static_cast<float> ((frame++ % 50) < 40);
        std::memcpy (stateIn, stateOut, 512 * sizeof (float));
        m.interpreter->Invoke();
        float first = stateOut[0];
        benchmark::DoNotOptimize (first);
    }
}
BENCHMARK (timbreModel)
    ->ArgNames ({ "model", "xnnpack" })
    ->ArgsProduct ({ benchmark::CreateDenseRange (0, 10, 1), { 1, 0 } })
    ->Unit (benchmark::kMicrosecond);

void featureModel (benchmark::State& state)
{
    Model m (klov::featureExtractionModelFile(), static_cast<int> (state.range (0)), state.range (1) != 0);
    float* audio = m.interpreter->typed_input_tensor<float> (0);
    for (int i = 0; i < 1024; ++i)
        audio[i] = 0.3f * std::sin (0.1f * static_cast<float> (i)) + 0.1f * std::sin (0.37f * static_cast<float> (i));
    for (auto _ : state)
    {
        m.interpreter->Invoke();
        float pitch = *m.interpreter->typed_output_tensor<float> (0);
        benchmark::DoNotOptimize (pitch);
    }
}
BENCHMARK (featureModel)
    ->ArgNames ({ "threads", "xnnpack" })
    ->ArgsProduct ({ { 1, 2, 4 }, { 1, 0 } })
    ->Unit (benchmark::kMicrosecond);
} // namespace
