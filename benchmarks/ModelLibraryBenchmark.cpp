// Message-thread costs of the model library: what a plug-in instance pays when it is created
// (copying the built-in models, scanning the user folder), what every user file adds to a
// rescan (reading it, its archive, an interpreter to validate it), and what the editor pays to
// read a model's metadata.
#include "engine/library/ModelLibrary.h"
#include "engine/library/ModelMetadata.h"
#include "tests/support/MessageBoxRecorder.h"
#include "tests/support/TemporaryHome.h"
#include "tests/support/TimbreModelFixture.h"

#include <benchmark/benchmark.h>

namespace
{
std::vector<uint8_t> userModel (int index)
{
    klov::test::TimbreModelSpec spec;
    spec.metadataJson = klov::test::fixtureMetadata ("user-" + std::to_string (index));
    return klov::test::makeTimbreModel (spec);
}

void constructLibrary (benchmark::State& state)
{
    klov::test::TemporaryHome home;
    for (int i = 0; i < state.range (0); ++i)
        home.addModelFile ("User" + juce::String (i) + ".tflite", userModel (i));

    for (auto _ : state)
    {
        ModelLibrary library;
        benchmark::DoNotOptimize (library.entries.data());
    }
    state.counters["userFiles"] = static_cast<double> (state.range (0));
}
BENCHMARK (constructLibrary)->Arg (0)->Arg (10)->Unit (benchmark::kMillisecond);

void rescanUserFolder (benchmark::State& state)
{
    klov::test::TemporaryHome home;
    for (int i = 0; i < 10; ++i)
        home.addModelFile ("User" + juce::String (i) + ".tflite", userModel (i));
    ModelLibrary library;

    for (auto _ : state)
        library.rescanUserModels();
    state.SetItemsProcessed (state.iterations() * 10);
}
BENCHMARK (rescanUserFolder)->Unit (benchmark::kMillisecond);

void validateUserModel (benchmark::State& state)
{
    const auto bytes = userModel (0);
    const ModelEntry entry ("User", "user-0", bytes.data(), bytes.size());
    for (auto _ : state)
        benchmark::DoNotOptimize (ModelLibrary::validateModel (entry));
}
BENCHMARK (validateUserModel)->Unit (benchmark::kMicrosecond);

void rejectInvalidModel (benchmark::State& state)
{
    klov::test::MessageBoxRecorder boxes;
    const std::string text = "not a model";
    const ModelEntry entry ("Text", "", text.data(), text.size());
    for (auto _ : state)
    {
        benchmark::DoNotOptimize (ModelLibrary::validateModel (entry));
        boxes.boxes.clear();
    }
}
BENCHMARK (rejectInvalidModel)->Unit (benchmark::kMicrosecond);

void readBuiltInMetadata (benchmark::State& state)
{
    klov::test::TemporaryHome home;
    const ModelLibrary library;
    for (auto _ : state)
        benchmark::DoNotOptimize (readModelMetadata (library.entries[0]));
    state.counters["modelBytes"] = static_cast<double> (library.entries[0].data.getSize());
}
BENCHMARK (readBuiltInMetadata)->Unit (benchmark::kMicrosecond);
} // namespace
