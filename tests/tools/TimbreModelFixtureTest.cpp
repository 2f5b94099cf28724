// The fixture timbre models that other tests build their odd cases from must themselves be what
// they claim: loadable, with the named tensors, and computing the documented outputs.
#include "tests/support/TimbreModelFixture.h"

#include "tests/support/LoadedModel.h"

#include <gtest/gtest.h>

namespace
{
using namespace klov::test;

// Each spec runs through the same inputs and expectations, so the outputs checked below must come
// out the same whether the fixture declares its tensors in the default order or in
// reversedTensorOrder().
TEST (TimbreModelFixture, ComputesTheDocumentedOutputsInEitherTensorOrder)
{
    for (const auto& spec : { TimbreModelSpec {}, reversedTensorOrder() })
    {
        LoadedModel run (makeTimbreModel (spec));
        ASSERT_TRUE (run.isValid());
        // The second argument of tensor() is true for the three call_ inputs and false for the
        // StatefulPartitionedCall outputs throughout this file.
        run.tensor ("call_f0_scaled:0", true)->data.f[0] = 0.25f;
        run.tensor ("call_pw_scaled:0", true)->data.f[0] = 0.5f;
        auto* state = run.tensor ("call_state:0", true);
        // Filling the state with its own index lets each expected value show which element it came
        // from.
        for (int i = 0; i < 512; ++i)
            state->data.f[i] = static_cast<float> (i);
        ASSERT_EQ (run.get().Invoke(), kTfLiteOk);

        // With f0 0.25 and power 0.5, the expected values trace as follows: amplitude is 0.25 +
        // 0.5 = 0.75; harmonic 59 is f0 times 60; noise band 64 is power times 65; next-state
        // element 100 is half of 100 plus f0.
        EXPECT_EQ (run.tensor ("StatefulPartitionedCall:0", false)->data.f[0], 0.75f);
        EXPECT_EQ (run.tensor ("StatefulPartitionedCall:1", false)->data.f[59], 0.25f * 60.0f);
        EXPECT_EQ (run.tensor ("StatefulPartitionedCall:2", false)->data.f[64], 0.5f * 65.0f);
        EXPECT_EQ (run.tensor ("StatefulPartitionedCall:3", false)->data.f[100], 50.0f + 0.25f);
        // 2048 bytes is the 512-element float state at 4 bytes each.
        EXPECT_EQ (run.tensor ("StatefulPartitionedCall:3", false)->bytes, 2048u);
    }
}

TEST (TimbreModelFixture, AnAmplitudeThatFollowsThePowerLevelHasItsDecibels)
{
    // A scaled power of 1 is 0 dB and every 0.0125 below it one dB less: 20 dB down is a tenth.
    TimbreModelSpec spec;
    spec.amplitudeFollowsPowerLevel = true;
    LoadedModel run (makeTimbreModel (spec));
    ASSERT_TRUE (run.isValid());
    // Power 0.75 is 0.25 below 1, which is 20 steps of 0.0125, so 20 dB and an amplitude of 0.1.
    // Power 0.5 gives 40 dB and 0.01. Power 0 gives 80 dB and 1e-4.
    for (const auto& [power, amplitude] : { std::pair { 1.0f, 1.0f }, std::pair { 0.75f, 0.1f },
                                            std::pair { 0.5f, 0.01f }, std::pair { 0.0f, 1.0e-4f } })
    {
        run.tensor ("call_f0_scaled:0", true)->data.f[0] = 0.5f; // the pitch plays no part
        run.tensor ("call_pw_scaled:0", true)->data.f[0] = power;
        ASSERT_EQ (run.get().Invoke(), kTfLiteOk);
        // The tolerance is relative to the expected amplitude, so it stays meaningful across the
        // four decades checked.
        EXPECT_NEAR (run.tensor ("StatefulPartitionedCall:0", false)->data.f[0], amplitude, amplitude * 1e-5f) << power;
    }
}

TEST (TimbreModelFixture, OddShapesStillBuildAndTheUnsupportedOperatorDoesNot)
{
    // The state moves to input slot 0 with half its usual size. The next-state output becomes
    // INT32. A fourth input with the F0 role is appended.
    TimbreModelSpec odd;
    odd.inputs[0] = { TensorRole::State, "call_state:0", 256 };
    odd.outputs[1] = { TensorRole::NextState, "StatefulPartitionedCall:3", 512, tflite::TensorType_INT32 };
    odd.inputs.push_back ({ TensorRole::F0, "extra:0", 1 });
    LoadedModel oddRun (makeTimbreModel (odd));
    ASSERT_TRUE (oddRun.isValid());
    // The three default inputs plus the appended one.
    EXPECT_EQ (oddRun.get().inputs().size(), 4u);
    EXPECT_EQ (oddRun.tensor ("StatefulPartitionedCall:3", false)->type, kTfLiteInt32);

    TimbreModelSpec unsupported;
    unsupported.withUnsupportedOperator = true;
    LoadedModel unsupportedRun (makeTimbreModel (unsupported));
    // The file with the unsupported operator still passes verifies() but fails isValid(), so
    // checking structure alone does not catch it.
    EXPECT_TRUE (unsupportedRun.verifies());
    EXPECT_FALSE (unsupportedRun.isValid());
}
} // namespace
