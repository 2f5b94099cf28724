// The embedded model files, run through TensorFlow Lite's own interpreter as the plug-ins run
// them: every file must verify and build with the builtin resolver, meet its tensor contract,
// carry its metadata, and give sane controls for any input the pipeline can feed.
#include "engine/models/BuiltInModels.h"
#include "engine/models/FeatureExtractionModel.h"
#include "engine/library/ModelLibrary.h"
#include "engine/library/ModelMetadata.h"
#include "engine/models/PredictControlsModel.h"
#include "tests/support/LoadedModel.h"
#include "tests/support/OperatorAllocations.h"

#include <gtest/gtest.h>
#include <juce_core/juce_core.h>
#include <tensorflow/lite/schema/schema_generated.h>

#include <cmath>
#include <iostream>
#include <map>
#include <limits>
#include <numeric>
#include <regex>
#include <set>

namespace
{
constexpr const char* expectedNames[]{"Flute",    "Violin", "Trumpet",  "Saxophone", "Bassoon", "Clarinet",
                                      "Melodica", "Sitar",  "Trombone", "Tuba",      "Vowels"};

using klov::test::LoadedModel;

// Built in place over the embedded bytes, as the feature-extraction model is.
std::unique_ptr<LoadedModel> load (const klov::EmbeddedModelFile& file, int threads = 1)
{
    auto loaded = std::make_unique<LoadedModel> (file.data, file.size, threads, true);
    return loaded->isValid() ? std::move (loaded) : nullptr;
}

struct TensorContract
{
    const char* name;
    int floats;
};

void expectTensors (const tflite::Interpreter& interpreter, const std::vector<int>& list,
                    std::initializer_list<TensorContract> expected, const char* model)
{
    ASSERT_EQ (list.size(), expected.size()) << model;
    size_t position = 0;
    for (const auto& contract : expected)
    {
        const auto* tensor = interpreter.tensor (list[position++]);
        EXPECT_STREQ (tensor->name, contract.name) << model;
        EXPECT_EQ (tensor->type, kTfLiteFloat32) << model << " " << contract.name;
        EXPECT_EQ (tensor->bytes, static_cast<size_t> (contract.floats) * sizeof (float))
            << model << " " << contract.name;
        ASSERT_EQ (tensor->dims->size, 1) << model << " " << contract.name; // one-dimensional
        EXPECT_EQ (tensor->dims->data[0], contract.floats) << model << " " << contract.name;
    }
}

uint32_t littleEndian32 (const unsigned char* p)
{
    return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t> (p[3]) << 24;
}

TEST (BuiltInModels, ElevenTimbreModelsInLibraryOrder)
{
    const auto models = klov::builtInTimbreModels();
    ASSERT_EQ (models.size(), 11u);
    for (size_t i = 0; i < models.size(); ++i)
    {
        EXPECT_STREQ (models[i].name, expectedNames[i]);
        EXPECT_EQ (std::string (models[i].fileName), std::string (expectedNames[i]) + ".tflite");
        ASSERT_GT (models[i].size, 8u);
        EXPECT_EQ (std::string (static_cast<const char*> (models[i].data) + 4, 4), "TFL3");
    }
    EXPECT_STREQ (klov::featureExtractionModelFile().fileName, "extract_features_micro.tflite");
}

TEST (BuiltInModels, EmbeddedBytesAreAlignedForInPlaceReading)
{
    for (const auto& model : klov::builtInTimbreModels())
        EXPECT_EQ (reinterpret_cast<uintptr_t> (model.data) % 16, 0u) << model.name;
    EXPECT_EQ (reinterpret_cast<uintptr_t> (klov::featureExtractionModelFile().data) % 16, 0u);
}

TEST (BuiltInModels, TimbreModelsMeetTheTensorContract)
{
    for (const auto& file : klov::builtInTimbreModels())
    {
        const auto loaded = load (file);
        ASSERT_NE (loaded, nullptr) << file.name;
        const auto& interpreter = loaded->get();
        expectTensors (interpreter, interpreter.inputs(),
                       {{"call_state:0", 512}, {"call_f0_scaled:0", 1}, {"call_pw_scaled:0", 1}}, file.name);
        expectTensors (interpreter, interpreter.outputs(),
                       {{"StatefulPartitionedCall:1", 60},
                        {"StatefulPartitionedCall:3", 512},
                        {"StatefulPartitionedCall:0", 1},
                        {"StatefulPartitionedCall:2", 65}},
                       file.name);
    }
}

TEST (BuiltInModels, FeatureModelMeetsItsContract)
{
    const auto loaded = load (klov::featureExtractionModelFile(), klov::FeatureExtractionModel::numThreads);
    ASSERT_NE (loaded, nullptr);
    const auto& interpreter = loaded->get();
    expectTensors (interpreter, interpreter.inputs(), {{"call_audio:0", 1024}}, "features");
    expectTensors (interpreter, interpreter.outputs(),
                   {{"StatefulPartitionedCall:1", 1},
                    {"StatefulPartitionedCall:3", 1},
                    {"StatefulPartitionedCall:0", 1},
                    {"StatefulPartitionedCall:2", 1}},
                   "features");
}

/** "EXP × 3, GREATER × 2": operator counts by name. */
std::string operatorList (const std::map<int, int>& counts)
{
    std::string list;
    for (const auto& [code, count] : counts)
    {
        const auto name = tflite::EnumNameBuiltinOperator (static_cast<tflite::BuiltinOperator> (code));
        list += (list.empty() ? "" : ", ") + std::string (name) + " × " + std::to_string (count);
    }
    return list.empty() ? "none" : list;
}

TEST (BuiltInModels, EveryModelsLayersRunOnXnnpack)
{
    // The wrappers build their interpreters with TensorFlow Lite's default delegate, XNNPACK,
    // which must take every fully connected layer (the models' matrix work); the elementwise
    // functions it does not offer stay with the builtin kernels, as listed.
    const auto expectLayersOnXnnpack = [] (const klov::OperatorPlacement& placement, const std::string& model)
    {
        EXPECT_GT (placement.delegated.count (tflite::BuiltinOperator_FULLY_CONNECTED), 0u) << model;
        EXPECT_EQ (placement.builtin.count (tflite::BuiltinOperator_FULLY_CONNECTED), 0u) << model;
        std::cout << model << ": XNNPACK runs " << operatorList (placement.delegated) << "; builtin kernels run "
                  << operatorList (placement.builtin) << "\n";
    };
    for (const auto& file : klov::builtInTimbreModels())
    {
        const klov::PredictControlsModel model (ModelEntry (file.name, {}, file.data, file.size));
        ASSERT_TRUE (model.isValid()) << file.name;
        expectLayersOnXnnpack (model.getOperatorPlacement(), file.name);
    }
    const klov::FeatureExtractionModel features;
    ASSERT_TRUE (features.isValid());
    expectLayersOnXnnpack (features.getOperatorPlacement(), "feature-extraction model");
}

TEST (BuiltInModels, MetadataReadsBackFromTheAppendedArchive)
{
    const std::regex timeFormat (R"(\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}\.\d{6})");
    std::set<std::string> exportTimes;
    for (const auto& file : klov::builtInTimbreModels())
    {
        // One stored entry; the end record (22 bytes, no comment) ends the file and its
        // central-directory offset counts from the start of the whole file.
        const auto* bytes = static_cast<const unsigned char*> (file.data);
        const auto* end = bytes + file.size - 22;
        ASSERT_EQ (littleEndian32 (end), 0x06054b50u) << file.name;
        EXPECT_EQ (end[10] | end[11] << 8, 1) << file.name; // entries in the archive
        const uint32_t directory = littleEndian32 (end + 16);
        ASSERT_LT (directory, file.size) << file.name;
        EXPECT_EQ (littleEndian32 (bytes + directory), 0x02014b50u) << file.name;
        EXPECT_EQ (bytes[directory + 10] | bytes[directory + 11] << 8, 0) << file.name; // stored

        // What the engine reads, through its own readers.
        const ModelEntry entry (file.name, {}, file.data, file.size);
        const auto metadata = readModelMetadata (entry);
        EXPECT_GT (metadata.minPitchHz, 25.0f) << file.name;
        EXPECT_LT (metadata.minPitchHz, metadata.maxPitchHz) << file.name;
        EXPECT_LT (metadata.maxPitchHz, 3000.0f) << file.name;
        EXPECT_LT (metadata.minPowerDb, metadata.maxPowerDb) << file.name;
        EXPECT_LT (metadata.maxPowerDb, 0.0f) << file.name; // the material is scaled to peak at 0 dB
        EXPECT_GT (metadata.minPowerDb, -80.0f) << file.name;
        EXPECT_FALSE (metadata.version.empty()) << file.name;
        EXPECT_TRUE (std::regex_match (metadata.exportTime, timeFormat)) << file.name << ": " << metadata.exportTime;
        EXPECT_EQ (ModelLibrary::readModelTimestamp (file.data, file.size).toStdString(), metadata.exportTime)
            << file.name;
        exportTimes.insert (metadata.exportTime);

        // The informational keys.
        const auto json = readModelMetadataJson (file.data, file.size);
        for (const char* key : {"num_harmonics", "num_noise_amps", "frame_rate", "frame_size", "sample_rate",
                                "mean_min_pitch_note", "mean_max_pitch_note"})
            EXPECT_TRUE (json.hasProperty (key)) << file.name << " " << key;
        EXPECT_EQ (static_cast<int> (json["num_harmonics"]), 60);
        EXPECT_EQ (static_cast<int> (json["num_noise_amps"]), 65);
    }
    EXPECT_EQ (exportTimes.size(), 11u); // the export time is each model's identity
}

// The constants of a model's output side, by name (TimbreModelFile.h): the clamp of the harmonic
// part's level relative to the power's (natural log), the clamp of the power, and the level's
// scale and offset (ln of the RMS that a power stands for, as played, is scale × pw + offset).
struct OutputSide
{
    float levelMin = 0.0f, levelMax = 0.0f, pwMin = 0.0f, pwMax = 0.0f, scale = 0.0f, offset = 0.0f;

    /** The harmonic part's RMS that the clamps allow at a scaled power, gate included. */
    std::pair<float, float> harmonicRmsRange (float pw) const
    {
        const float gate = std::clamp (10.0f * std::clamp (pw, pwMin, pwMax), 0.0f, 1.0f);
        const float level = scale * std::clamp (pw, pwMin, pwMax) + offset;
        return {gate * std::exp (levelMin + level), gate * std::exp (levelMax + level)};
    }
};

OutputSide outputSide (const LoadedModel& m)
{
    OutputSide side;
    const std::pair<const char*, float*> names[]{{"log_harmonic_level_min", &side.levelMin},
                                                 {"log_harmonic_level_max", &side.levelMax},
                                                 {"pw_min", &side.pwMin},
                                                 {"pw_max", &side.pwMax},
                                                 {"level_scale", &side.scale},
                                                 {"level_offset", &side.offset}};
    auto& interpreter = m.get();
    for (size_t i = 0; i < interpreter.tensors_size(); ++i)
    {
        const auto* tensor = interpreter.tensor (static_cast<int> (i));
        for (const auto& [name, value] : names)
            if (tensor->name != nullptr && std::strcmp (tensor->name, name) == 0)
                *value = tensor->data.f[0];
    }
    return side;
}

// Runs a timbre model over a sequence of inputs from the all-zero state, as the pipeline does
// after a reset, and checks every frame's outputs.
struct FrameCheck
{
    float amplitude;
    std::vector<float> harmonics, noise, state;
};

std::vector<FrameCheck> run (const LoadedModel& m, const std::vector<std::pair<float, float>>& inputs)
{
    std::vector<float> state (512, 0.0f);
    std::vector<FrameCheck> frames;
    for (const auto& [f0, pw] : inputs)
    {
        *m.input ("call_f0_scaled:0") = f0;
        *m.input ("call_pw_scaled:0") = pw;
        std::copy (state.begin(), state.end(), m.input ("call_state:0"));
        EXPECT_TRUE (m.invoke());
        FrameCheck frame;
        frame.amplitude = *m.output ("StatefulPartitionedCall:0");
        frame.harmonics.assign (m.output ("StatefulPartitionedCall:1"), m.output ("StatefulPartitionedCall:1") + 60);
        frame.noise.assign (m.output ("StatefulPartitionedCall:2"), m.output ("StatefulPartitionedCall:2") + 65);
        frame.state.assign (m.output ("StatefulPartitionedCall:3"), m.output ("StatefulPartitionedCall:3") + 512);
        state = frame.state;
        frames.push_back (std::move (frame));
    }
    return frames;
}

bool allFinite (const std::vector<float>& values)
{
    return std::all_of (values.begin(), values.end(), [] (float v) { return std::isfinite (v); });
}

// One case per built-in timbre model, named after it.
class BuiltInTimbreModel : public ::testing::TestWithParam<size_t>
{
protected:
    const klov::EmbeddedModelFile& file() const { return klov::builtInTimbreModels()[GetParam()]; }
};

INSTANTIATE_TEST_SUITE_P (BuiltInModels, BuiltInTimbreModel, ::testing::Range<size_t> (0, 11),
                          [] (const auto& parameter) { return std::string (expectedNames[parameter.param]); });

TEST_P (BuiltInTimbreModel, StaysSaneOverAndBeyondItsInputRange)
{
    // Inputs from -0.5 to 1.5 on both scales: what the offsets "InputPitch" and "InputGain" can
    // push the features to, and more. Constant inputs for 200 frames each, and the same values
    // stepped through in a sequence (so the state meets jumps).
    std::vector<float> values;
    for (float v = -0.5f; v <= 1.5001f; v += 0.25f)
        values.push_back (v);

    {
        const auto& file = this->file();
        const auto loaded = load (file);
        ASSERT_NE (loaded, nullptr) << file.name;
        std::vector<std::vector<std::pair<float, float>>> sequences;
        std::vector<std::pair<float, float>> stepped;
        for (float f0 : values)
            for (float pw : values)
            {
                sequences.push_back (std::vector<std::pair<float, float>> (200, {f0, pw}));
                for (int i = 0; i < 5; ++i)
                    stepped.push_back ({f0, pw});
            }
        sequences.push_back (stepped);
        const auto side = outputSide (*loaded);
        ASSERT_GT (side.levelMax, side.levelMin) << file.name;
        // The harmonic part is never louder than the power it is fed; at full power (pw 1, the
        // material's loudest frame) that is 0 dB, which the model plays at half (the reverb's dry
        // path doubles it). The power's range reaches full power, and beyond it the attacks of the
        // loudest notes that fitting also hears held at 0 dB (a pluck some 20 dB above its note).
        ASSERT_LE (side.levelMax, 0.0f) << file.name;
        ASSERT_NEAR (std::exp (side.scale + side.offset), 0.5f, 1e-6f) << file.name;
        ASSERT_EQ (side.pwMin, 0.0f) << file.name;
        ASSERT_GE (side.pwMax, 1.0f) << file.name;
        ASSERT_LE (side.pwMax, 1.5f) << file.name;

        for (const auto& sequence : sequences)
        {
            const auto frames = run (*loaded, sequence);
            for (size_t t = 0; t < frames.size(); ++t)
            {
                const auto& frame = frames[t];
                const auto where = [&]
                {
                    return std::string (file.name) + " f0 " + std::to_string (sequence[t].first) + " pw " +
                           std::to_string (sequence[t].second) + " frame " + std::to_string (t);
                };
                // The harmonic part's RMS (the amplitude times the distribution's RMS over
                // sqrt 2) within the fitted range of levels relative to the power, times the
                // gate that silences no power (float exp against float exp, and the float sum
                // of 60 squares: a few units in the last place).
                ASSERT_TRUE (std::isfinite (frame.amplitude)) << where();
                ASSERT_TRUE (allFinite (frame.harmonics) && allFinite (frame.noise) && allFinite (frame.state))
                    << where();
                double squares = 0.0;
                for (const float h : frame.harmonics)
                    squares += static_cast<double> (h) * static_cast<double> (h);
                const double harmonicRms = static_cast<double> (frame.amplitude) * std::sqrt (0.5 * squares);
                const auto [lowest, highest] = side.harmonicRmsRange (sequence[t].second);
                ASSERT_GE (harmonicRms, static_cast<double> (lowest) * 0.9999) << where();
                ASSERT_LE (harmonicRms, static_cast<double> (highest) * 1.0001) << where();
                ASSERT_TRUE (
                    std::all_of (frame.harmonics.begin(), frame.harmonics.end(), [] (float v) { return v >= 0.0f; }));
                const double sum = std::accumulate (frame.harmonics.begin(), frame.harmonics.end(), 0.0);
                ASSERT_NEAR (sum, 1.0, 1e-5) << where(); // 60 float weights over their float sum
                ASSERT_TRUE (std::all_of (frame.noise.begin(), frame.noise.end(),
                                          [] (float v) { return v >= 0.0f && v <= 10.0f; }))
                    << where();
                // Leaky tanh units around a settled state: every value stays within ±2.
                ASSERT_TRUE (
                    std::all_of (frame.state.begin(), frame.state.end(), [] (float v) { return std::abs (v) <= 2.0f; }))
                    << where();
            }
        }
    }
}

TEST_P (BuiltInTimbreModel, NonFiniteInputsAreHeldToTheRange)
{
    // A NaN or infinite feature (a host's broken audio into the effect) must neither reach the
    // outputs nor stay in the recurrent state: the input clamps take it to the range's edge.
    const auto loaded = load (file());
    ASSERT_NE (loaded, nullptr);
    constexpr float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    std::vector<std::pair<float, float>> inputs { { nan, 0.8f }, { 0.5f, nan }, { nan, nan }, { inf, inf },
                                                  { -inf, -inf }, { inf, -inf } };
    inputs.insert (inputs.end(), 20, { 0.5f, 0.8f });
    const auto frames = run (*loaded, inputs);
    for (size_t t = 0; t < frames.size(); ++t)
    {
        EXPECT_TRUE (std::isfinite (frames[t].amplitude)) << file().name << " frame " << t;
        EXPECT_TRUE (allFinite (frames[t].harmonics) && allFinite (frames[t].noise) && allFinite (frames[t].state))
            << file().name << " frame " << t;
    }
}

TEST_P (BuiltInTimbreModel, StateShapesAttackAndRelease)
{
    // A note: silence, a step to loud, held, then silence again. With memory, the frames right
    // after each step differ from the settled frames of the same input; the all-zero state
    // behaves as silence (no burst before the first note).
    {
        const auto& file = this->file();
        const auto loaded = load (file);
        ASSERT_NE (loaded, nullptr) << file.name;
        const float f0 = juce::jlimit (0.3f, 0.7f, 0.5f);
        std::vector<std::pair<float, float>> note (40, {f0, 0.0f});
        note.insert (note.end(), 60, {f0, 0.9f});
        note.insert (note.end(), 60, {f0, 0.0f});
        const auto frames = run (*loaded, note);

        const auto decibels = [] (float amplitude)
        { return 20.0 * std::log10 (static_cast<double> (std::max (amplitude, 1e-9f))); };
        EXPECT_LT (decibels (frames[0].amplitude), decibels (frames[99].amplitude) - 30.0) << file.name;
        EXPECT_NEAR (decibels (frames[0].amplitude), decibels (frames[39].amplitude), 6.0) << file.name;

        // Attack: the first frames of the note differ from its settled sound.
        double attackDifference = 0.0;
        for (int t = 40; t < 43; ++t)
            attackDifference +=
                std::abs (decibels (frames[static_cast<size_t> (t)].amplitude) - decibels (frames[99].amplitude));
        EXPECT_GT (attackDifference, 1.0) << file.name;

        // Release: the state changes over the silent frames that follow, and the sound dies away.
        double stateChange = 0.0;
        for (size_t i = 0; i < 512; ++i)
            stateChange += static_cast<double> (std::abs (frames[101].state[i] - frames[159].state[i]));
        EXPECT_GT (stateChange, 1.0) << file.name;
        EXPECT_LT (decibels (frames[159].amplitude), decibels (frames[99].amplitude) - 30.0) << file.name;
    }
}
// ---- Real-time safety ----------------------------------------------------------------------------

// The frame loop calls the models 50 times a second, on the host's audio thread when it renders
// offline: no operator of any built-in graph may allocate at Invoke. Where one does, the
// per-operator count names it.
std::string allocatingOperators (const void* data, size_t size, int threads)
{
    const LoadedModel loaded (data, size, threads, true);
    if (! loaded.isValid())
        return "the model does not build";
    for (int i = 0; i < 3; ++i)
        loaded.invoke();
    return klov::test::countInvokeAllocations (loaded.get()).allocatingOperators;
}

TEST_P (BuiltInTimbreModel, CallAllocatesNothingInSteadyState)
{
    if (! klov::test::ScopedAllocationCounter::isAvailable())
        GTEST_SKIP() << "allocation counting is not compiled into sanitizer builds";

    const ModelEntry entry (file().name, {}, file().data, file().size);
    klov::PredictControlsModel model (entry);
    ASSERT_TRUE (model.isValid());
    klov::SynthesisControls controls;
    controls.harmonicDistribution.assign (60, 0.0f);
    controls.noiseMagnitudes.assign (65, 0.0f);
    klov::AudioFeatures features;
    const auto frame = [&] (int t)
    {
        // A note in, held, out: the state moves, the clamps and the gate come into play.
        features.f0Hz = 220.0f + static_cast<float> (t);
        features.f0Scaled = 0.3f + 0.004f * static_cast<float> (t % 100);
        features.pwScaled = t % 60 < 40 ? 0.02f * static_cast<float> (t % 60) : 0.0f;
        model.call (features, controls);
    };
    for (int t = 0; t < 3; ++t)
        frame (t);

    klov::test::ScopedAllocationCounter counter;
    for (int t = 3; t < 200; ++t)
        frame (t);
    EXPECT_EQ (counter.getNumAllocations(), 0u)
        << file().name << ": " << allocatingOperators (file().data, file().size, 1);
    EXPECT_EQ (counter.getNumDeallocations(), 0u) << file().name;
}

TEST (BuiltInModels, FeatureModelCallAllocatesNothingOnTheCallingThreadInSteadyState)
{
    if (! klov::test::ScopedAllocationCounter::isAvailable())
        GTEST_SKIP() << "allocation counting is not compiled into sanitizer builds";

    // The frame loop's thread must not allocate, whatever worker threads TensorFlow Lite may
    // run for the interpreter do (they are counted apart, and reported).
    klov::FeatureExtractionModel model;
    ASSERT_TRUE (model.isValid());
    juce::AudioBuffer<float> window (1, 1024);
    klov::AudioFeatures features;
    const auto frame = [&] (int t)
    {
        const double f0 = 60.0 * std::pow (1.05, t % 60);
        for (int i = 0; i < 1024; ++i)
            window.setSample (0, i, t % 7 == 0 ? 0.0f : static_cast<float> (0.3 * std::sin (2.0 * M_PI * f0 * i / 16000.0)));
        model.call (window, features);
    };
    for (int t = 0; t < 3; ++t)
        frame (t);

    const auto inProcessBefore = klov::test::getNumAllocationsInProcess();
    size_t onCallingThread = 0;
    for (int t = 3; t < 100; ++t)
    {
        klov::test::ScopedAllocationCounter counter;
        frame (t);
        onCallingThread += counter.getNumAllocations();
    }
    const auto inProcess = klov::test::getNumAllocationsInProcess() - inProcessBefore;
    const auto file = klov::featureExtractionModelFile();
    EXPECT_EQ (onCallingThread, 0u) << allocatingOperators (file.data, file.size, klov::FeatureExtractionModel::numThreads);
    RecordProperty ("AllocationsOfWorkerThreads", static_cast<int> (inProcess - onCallingThread));
}
} // namespace
