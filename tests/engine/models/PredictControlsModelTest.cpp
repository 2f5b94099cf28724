// The timbre model wrapper against fixture models whose outputs are known in closed form:
//   amplitude = f0 + pw, harmonics[k] = f0 × (k + 1), noise[k] = pw × (k + 1),
//   nextState = 0.5 × state + f0   (plus any offsets the fixture adds).
#include "engine/models/PredictControlsModel.h"

#include "tests/support/AllocationCounter.h"
#include "tests/support/StandardErrorCapture.h"
#include "tests/support/TimbreModelFixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>

namespace
{
using klov::AudioFeatures;
using klov::PredictControlsModel;
using klov::SynthesisControls;
using namespace klov::test;

// Fixture offsets of NaN put a NaN into exactly one output element for the NaN-rule tests.
constexpr float nan = std::numeric_limits<float>::quiet_NaN();
constexpr float sentinel = -7.0f; // a value no fixture output takes in these tests

// The local byte vector is gone once this returns, so the model is made only from what the entry
// holds.
ModelEntry entryFor (const TimbreModelSpec& spec)
{
    const auto bytes = makeTimbreModel (spec);
    return ModelEntry ("Fixture", {}, bytes.data(), bytes.size());
}

// f0Hz defaults to 440. The tests only check that it is copied into the controls, while the model
// computes from the scaled values.
AudioFeatures featuresOf (float f0Scaled, float pwScaled, float f0Hz = 440.0f)
{
    AudioFeatures features;
    features.f0Hz = f0Hz;
    features.f0Scaled = f0Scaled;
    features.pwScaled = pwScaled;
    return features;
}

// Fills every control with one value, so a test can tell the fields a call wrote from those it
// left alone.
SynthesisControls filledControls (float value)
{
    SynthesisControls controls;
    controls.amplitude = value;
    controls.f0Hz = value;
    std::fill (controls.harmonicDistribution.begin(), controls.harmonicDistribution.end(), value);
    std::fill (controls.noiseMagnitudes.begin(), controls.noiseMagnitudes.end(), value);
    return controls;
}

// Gives zeros with one value at the given place. For example, offsetAt (60, 7, nan) is 60 floats
// with NaN at index 7, which changes a single harmonic.
std::vector<float> offsetAt (int size, int position, float value)
{
    std::vector<float> offsets (static_cast<size_t> (size), 0.0f);
    offsets[static_cast<size_t> (position)] = value;
    return offsets;
}

/** What the fixture computes, written out independently in single precision. */
void expectFixtureOutputs (const SynthesisControls& controls, float f0, float pw)
{
    // Equality is exact because these are the same single-precision sums and products as the
    // closed form in the header.
    EXPECT_EQ (controls.amplitude, f0 + pw);
    for (int k = 0; k < SynthesisControls::numHarmonics; ++k)
        ASSERT_EQ (controls.harmonicDistribution[(size_t) k], f0 * static_cast<float> (k + 1)) << k;
    for (int k = 0; k < SynthesisControls::numNoiseBands; ++k)
        ASSERT_EQ (controls.noiseMagnitudes[(size_t) k], pw * static_cast<float> (k + 1)) << k;
}

TEST (PredictControlsModel, EitherTensorOrderGivesTheSameFramesAndCarriesTheState)
{
    // The reversed fixture declares its tensors in another order, so matching by position would
    // mix the outputs; only matching by name gives equal frames.
    PredictControlsModel builtInOrder (entryFor ({}));
    PredictControlsModel reversedOrder (entryFor (reversedTensorOrder()));
    ASSERT_TRUE (builtInOrder.isValid());
    ASSERT_TRUE (reversedOrder.isValid());

    const AudioFeatures frames[] { featuresOf (0.25f, 0.5f), featuresOf (0.5f, 0.125f), featuresOf (0.75f, 1.0f),
                                   featuresOf (0.1f, 0.0f) };
    // State trace for f0 of 0.25, 0.5, 0.75 and 0.1: 0.25, then 0.5 × 0.25 + 0.5 = 0.625, then
    // 1.0625, then 0.63125.
    float expectedState = 0.0f;
    for (const auto& features : frames)
    {
        auto a = filledControls (sentinel);
        auto b = filledControls (sentinel);
        builtInOrder.call (features, a);
        reversedOrder.call (features, b);

        expectFixtureOutputs (a, features.f0Scaled, features.pwScaled);
        EXPECT_EQ (a.amplitude, b.amplitude);
        EXPECT_EQ (a.harmonicDistribution, b.harmonicDistribution);
        EXPECT_EQ (a.noiseMagnitudes, b.noiseMagnitudes);

        // The state fed back is the previous call's next state.
        expectedState = 0.5f * expectedState + features.f0Scaled;
        for (const auto* model : { &builtInOrder, &reversedOrder })
            for (const float value : model->getState())
                ASSERT_EQ (value, expectedState);
    }
}

TEST (PredictControlsModel, ResetStateFeedsZerosToTheNextCall)
{
    PredictControlsModel model (entryFor ({}));
    auto controls = filledControls (0.0f);
    model.call (featuresOf (0.5f, 0.5f), controls);
    model.call (featuresOf (0.5f, 0.5f), controls);
    // Two calls with f0 0.5 give 0.5, then 0.5 × 0.5 + 0.5 = 0.75.
    EXPECT_EQ (model.getState()[0], 0.75f);

    model.resetState();
    for (const float value : model.getState())
        ASSERT_EQ (value, 0.0f);

    model.call (featuresOf (0.25f, 0.5f), controls);
    for (const float value : model.getState())
        ASSERT_EQ (value, 0.25f); // 0.5 × 0 + f0
}

TEST (PredictControlsModel, CopiesTheFeaturesFrequencyIntoTheControls)
{
    PredictControlsModel model (entryFor ({}));
    // 0 Hz and 12345 Hz are included, so the frequency is expected to be copied as it is, whatever
    // its value.
    for (const float hz : { 440.0f, 27.5f, 12345.0f, 0.0f })
    {
        auto controls = filledControls (sentinel);
        model.call (featuresOf (0.5f, 0.5f, hz), controls);
        EXPECT_EQ (controls.f0Hz, hz);
    }
}

TEST (PredictControlsModel, RunsFromItsOwnCopyOfTheEntrysBytes)
{
    auto entry = std::make_unique<ModelEntry> (entryFor ({}));
    PredictControlsModel model (*entry);

    // Overwrite and free the entry's bytes: a model reading them in place would now compute
    // with zeroed constants or crash.
    entry->data.fillWith (0);
    entry.reset();

    auto controls = filledControls (sentinel);
    model.call (featuresOf (0.25f, 0.5f), controls);
    expectFixtureOutputs (controls, 0.25f, 0.5f);
}

TEST (PredictControlsModel, CallAllocatesNothing)
{
    if (! ScopedAllocationCounter::isAvailable())
        GTEST_SKIP() << "allocation counting is not compiled into sanitizer builds";

    PredictControlsModel model (entryFor (reversedTensorOrder()));
    auto controls = filledControls (0.0f);
    model.call (featuresOf (0.25f, 0.5f), controls); // TensorFlow Lite's first run

    // Counting starts only after the first run, so the 100 calls that follow and a reset must
    // neither allocate nor free.
    ScopedAllocationCounter counter;
    for (int i = 0; i < 100; ++i)
        model.call (featuresOf (0.01f * static_cast<float> (i), 0.5f), controls);
    model.resetState();
    EXPECT_EQ (counter.getNumAllocations(), 0u);
    EXPECT_EQ (counter.getNumDeallocations(), 0u);
}

// ---- The NaN rule ----------------------------------------------------------------------------

TEST (PredictControlsModel, NaNHarmonicSilencesTheHarmonicPartOnly)
{
    TimbreModelSpec spec;
    // A NaN at harmonic 7 must zero that harmonic and the amplitude. The other harmonics keep f0 ×
    // (k + 1), and the noise is untouched: noiseMagnitudes[64] = 0.5 × 65 = 32.5.
    spec.outputOffsets[TensorRole::Harmonics] = offsetAt (60, 7, nan);
    PredictControlsModel model (entryFor (spec));

    auto controls = filledControls (sentinel);
    model.call (featuresOf (0.25f, 0.5f), controls);

    EXPECT_EQ (controls.amplitude, 0.0f);
    for (int k = 0; k < 60; ++k)
    {
        const float expected = k == 7 ? 0.0f : 0.25f * static_cast<float> (k + 1);
        EXPECT_EQ (controls.harmonicDistribution[(size_t) k], expected) << k;
    }
    EXPECT_EQ (controls.noiseMagnitudes[64], 0.5f * 65.0f);
}

TEST (PredictControlsModel, NaNInAmplitudeNoiseOrStatePassesThrough)
{
    struct Case
    {
        TensorRole role;
        int size, position;
    };
    // Each case puts a NaN in one of amplitude, noise or next state. The NaN must show up only in
    // that output, while every harmonic stays at 0.25 × (k + 1).
    for (const auto& [role, size, position] : { Case { TensorRole::Amplitude, 1, 0 }, Case { TensorRole::Noise, 65, 3 },
                                                Case { TensorRole::NextState, 512, 100 } })
    {
        TimbreModelSpec spec;
        spec.outputOffsets[role] = offsetAt (size, position, nan);
        PredictControlsModel model (entryFor (spec));

        auto controls = filledControls (sentinel);
        model.call (featuresOf (0.25f, 0.5f), controls);

        EXPECT_EQ (std::isnan (controls.amplitude), role == TensorRole::Amplitude);
        EXPECT_EQ (std::isnan (controls.noiseMagnitudes[3]), role == TensorRole::Noise);
        EXPECT_EQ (std::isnan (model.getState()[100]), role == TensorRole::NextState);
        for (int k = 0; k < 60; ++k)
            ASSERT_EQ (controls.harmonicDistribution[(size_t) k], 0.25f * static_cast<float> (k + 1));
    }
}

// ---- Diagnostics -----------------------------------------------------------------------------

TEST (PredictControlsModel, ReportsEveryUnknownTensorOnEveryCallAndRunsOn)
{
    TimbreModelSpec spec;
    // Adds an input between the existing ones and a fifth output, neither carrying a name the
    // contract knows. Each call reports both, input first, and the known tensors still compute.
    spec.inputs.insert (spec.inputs.begin() + 1, { TensorRole::Amplitude, "call_extra:0", 4 });
    spec.outputs.push_back ({ TensorRole::Amplitude, "StatefulPartitionedCall:4", 1 });
    PredictControlsModel model (entryFor (spec));
    ASSERT_TRUE (model.isValid());

    StandardErrorCapture capture;
    auto controls = filledControls (sentinel);
    for (int call = 0; call < 3; ++call)
        model.call (featuresOf (0.25f, 0.5f), controls);

    // Three calls with two unknown names each give six lines, in call order.
    std::vector<std::string> expected;
    for (int call = 0; call < 3; ++call)
    {
        expected.push_back ("Invalid tensor name: call_extra:0");
        expected.push_back ("Invalid tensor name: StatefulPartitionedCall:4");
    }
    EXPECT_EQ (capture.lines(), expected);
    expectFixtureOutputs (controls, 0.25f, 0.5f);
}

TEST (PredictControlsModel, ReportsAFailedInferenceAndStillReadsTheOutputs)
{
    TimbreModelSpec spec;
    // With this flag Invoke fails; the expected status code 1 is kTfLiteError.
    spec.failsAtInvoke = true;
    PredictControlsModel model (entryFor (spec));
    ASSERT_TRUE (model.isValid());

    StandardErrorCapture capture;
    auto controls = filledControls (sentinel);
    model.call (featuresOf (0.25f, 0.5f), controls);
    model.call (featuresOf (0.25f, 0.5f), controls);

    EXPECT_EQ (capture.linesStartingWith ("Failed to compute"),
               (std::vector<std::string> { "Failed to compute, status code: 1", "Failed to compute, status code: 1" }));
    // The failing operator runs last, so every output was computed before it failed.
    expectFixtureOutputs (controls, 0.25f, 0.5f);
    // Two calls with f0 0.25 give a state of 0.25, then 0.5 × 0.25 + 0.25 = 0.375, so the next
    // state was read despite the failure.
    EXPECT_EQ (model.getState()[0], 0.5f * 0.25f + 0.25f);
}

// ---- Contract names with the wrong element type or size ----------------------------------------

struct SkippedTensorCase
{
    const char* description;
    bool isInput;
    FixtureTensor tensor;
};

// Lets googletest print a parameter as its description in failure messages.
void PrintTo (const SkippedTensorCase& testCase, std::ostream* stream)
{
    *stream << testCase.description;
}

class SkippedContractTensor : public ::testing::TestWithParam<SkippedTensorCase>
{
};

TEST_P (SkippedContractTensor, IsNeitherWrittenNorReadAndIsReportedOnEveryCall)
{
    const auto& testCase = GetParam();
    TimbreModelSpec spec;
    // Swaps the spec's tensor of the same role for the case's variant, which keeps the contract
    // name but changes the element type or length.
    auto& list = testCase.isInput ? spec.inputs : spec.outputs;
    for (auto& tensor : list)
        if (tensor.role == testCase.tensor.role)
            tensor = testCase.tensor;

    PredictControlsModel model (entryFor (spec));
    ASSERT_TRUE (model.isValid());

    StandardErrorCapture capture;
    auto controls = filledControls (sentinel);
    model.call (featuresOf (0.25f, 0.5f), controls);
    model.call (featuresOf (0.25f, 0.5f), controls);

    // The mismatched tensor is reported by its name on both calls, not only the first.
    const auto line = "Invalid tensor name: " + testCase.tensor.name;
    EXPECT_EQ (capture.lines(), (std::vector<std::string> { line, line }));

    // An output that was skipped leaves its controls as they were.
    switch (testCase.tensor.role)
    {
        case TensorRole::Amplitude:
            EXPECT_EQ (controls.amplitude, sentinel);
            break;
        case TensorRole::Harmonics:
            EXPECT_EQ (controls.harmonicDistribution, std::vector<float> (60, sentinel));
            // With the harmonics skipped, the amplitude is still written as 0.25 + 0.5 = 0.75;
            // unlike a NaN harmonic, a skip does not silence it.
            EXPECT_EQ (controls.amplitude, 0.75f);
            break;
        case TensorRole::Noise:
            EXPECT_EQ (controls.noiseMagnitudes, std::vector<float> (65, sentinel));
            break;
        case TensorRole::NextState:
            // A skipped next state leaves the fed-back state at its starting zeros even after two
            // calls.
            for (const float value : model.getState())
                ASSERT_EQ (value, 0.0f);
            break;
        default:
            break;
    }
}

// Each row breaks one tensor: element type INT32 where float is expected, or a wrong length (state
// 256 for 512, noise 64 for 65, harmonics 61 for 60).
const SkippedTensorCase skippedTensorCases[] {
    { "integer f0 input", true, { TensorRole::F0, "call_f0_scaled:0", 1, tflite::TensorType_INT32 } },
    { "integer power input", true, { TensorRole::Power, "call_pw_scaled:0", 1, tflite::TensorType_INT32 } },
    { "integer state input", true, { TensorRole::State, "call_state:0", 512, tflite::TensorType_INT32 } },
    { "short state input", true, { TensorRole::State, "call_state:0", 256 } },
    { "integer amplitude", false, { TensorRole::Amplitude, "StatefulPartitionedCall:0", 1, tflite::TensorType_INT32 } },
    { "integer harmonics", false, { TensorRole::Harmonics, "StatefulPartitionedCall:1", 60, tflite::TensorType_INT32 } },
    { "integer noise", false, { TensorRole::Noise, "StatefulPartitionedCall:2", 65, tflite::TensorType_INT32 } },
    { "integer next state", false, { TensorRole::NextState, "StatefulPartitionedCall:3", 512, tflite::TensorType_INT32 } },
    { "short noise", false, { TensorRole::Noise, "StatefulPartitionedCall:2", 64 } },
    { "long harmonics", false, { TensorRole::Harmonics, "StatefulPartitionedCall:1", 61 } },
};

// Names each case by its index, since googletest does not accept the descriptions' spaces in test
// names.
INSTANTIATE_TEST_SUITE_P (PredictControlsModel, SkippedContractTensor, ::testing::ValuesIn (skippedTensorCases),
                          [] (const auto& testInfo) { return "case" + std::to_string (testInfo.index); });

// ---- Models that cannot run ----------------------------------------------------------------------

TEST (PredictControlsModel, IsInertWhenItsBytesDoNotBuildAnInterpreter)
{
    TimbreModelSpec unsupported;
    unsupported.withUnsupportedOperator = true;
    TimbreModelSpec unallocatable;
    unallocatable.failsToAllocate = true;
    auto truncated = makeTimbreModel();
    truncated.resize (truncated.size() / 2);
    const std::vector<uint8_t> noise (4096, 0x5a);

    // One case for each stage that can fail: no bytes, bytes that are no model, a model cut in
    // half, an operator the resolver lacks, and tensors that cannot be allocated.
    const std::pair<const char*, std::vector<uint8_t>> cases[] {
        { "no bytes", {} },
        { "not a model", noise },
        { "truncated", truncated },
        { "unsupported operator", makeTimbreModel (unsupported) },
        { "tensors that cannot be allocated", makeTimbreModel (unallocatable) },
    };
    for (const auto& [description, bytes] : cases)
    {
        SCOPED_TRACE (description);
        StandardErrorCapture construction; // TensorFlow Lite reports its own errors; not looked at
        PredictControlsModel model (ModelEntry ("Broken", {}, bytes.data(), bytes.size()));
        EXPECT_FALSE (model.isValid());

        // A model that is not valid must leave every control at the sentinel, f0Hz included, and
        // print nothing on a call.
        StandardErrorCapture capture;
        auto controls = filledControls (sentinel);
        model.call (featuresOf (0.25f, 0.5f), controls);
        EXPECT_EQ (controls.amplitude, sentinel);
        EXPECT_EQ (controls.f0Hz, sentinel);
        EXPECT_EQ (controls.harmonicDistribution, std::vector<float> (60, sentinel));
        EXPECT_EQ (capture.text(), "");
    }
}
} // namespace
