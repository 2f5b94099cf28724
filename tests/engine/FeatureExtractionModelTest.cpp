// The feature-extraction wrapper against a fixture model whose output k is (k + 1) × the mean
// of its input, so every value shows which position it was read from.
#include "engine/FeatureExtractionModel.h"

#include "tests/support/StandardErrorCapture.h"
#include "tests/support/TimbreModelFixture.h"

#include <gtest/gtest.h>

namespace
{
using klov::AudioFeatures;
using klov::FeatureExtractionModel;
using namespace klov::test;

constexpr float sentinel = -7.0f;

FeatureExtractionModel modelFor (const FeatureModelSpec& spec = {})
{
    const auto bytes = makeFeatureModel (spec);
    return FeatureExtractionModel (bytes.data(), bytes.size()); // builds from its own copy
}

juce::AudioBuffer<float> constantBuffer (int numSamples, float value)
{
    juce::AudioBuffer<float> buffer (1, numSamples);
    for (int i = 0; i < numSamples; ++i)
        buffer.setSample (0, i, value);
    return buffer;
}

AudioFeatures sentinelFeatures()
{
    return { sentinel, sentinel, sentinel, sentinel };
}

TEST (FeatureExtractionModel, ReadsTheFourOutputsByPosition)
{
    auto model = modelFor();
    ASSERT_TRUE (model.isValid());

    auto features = sentinelFeatures();
    model.call (constantBuffer (1024, 0.5f), features);
    EXPECT_EQ (features.f0Scaled, 0.5f); // position 0
    EXPECT_EQ (features.pwScaled, 1.0f); // position 1
    EXPECT_EQ (features.f0Hz, 1.5f);     // position 2
    EXPECT_EQ (features.powerDb, 2.0f);  // position 3
}

TEST (FeatureExtractionModel, CopiesNoMoreSamplesThanTheInputHolds)
{
    auto model = modelFor();
    auto features = sentinelFeatures();
    model.call (constantBuffer (1024, 0.0f), features);

    // Half a window: the other half keeps the zeros of the previous call.
    model.call (constantBuffer (512, 1.0f), features);
    EXPECT_EQ (features.f0Scaled, 0.5f);

    // Twice a window of ones then twos: only the first 1024 samples go in.
    auto twoWindows = constantBuffer (2048, 1.0f);
    for (int i = 1024; i < 2048; ++i)
        twoWindows.setSample (0, i, 2.0f);
    model.call (twoWindows, features);
    EXPECT_EQ (features.f0Scaled, 1.0f);
}

TEST (FeatureExtractionModel, LeavesAFieldAloneWhenItsOutputIsNotFloat)
{
    FeatureModelSpec spec;
    spec.integerOutputs = { 1, 3 };
    auto model = modelFor (spec);
    ASSERT_TRUE (model.isValid());

    auto features = sentinelFeatures();
    model.call (constantBuffer (1024, 0.5f), features);
    EXPECT_EQ (features.f0Scaled, 0.5f);
    EXPECT_EQ (features.pwScaled, sentinel);
    EXPECT_EQ (features.f0Hz, 1.5f);
    EXPECT_EQ (features.powerDb, sentinel);
}

TEST (FeatureExtractionModel, ReportsAFailedInferenceAndStillReadsTheOutputs)
{
    FeatureModelSpec spec;
    spec.failsAtInvoke = true;
    auto model = modelFor (spec);
    ASSERT_TRUE (model.isValid());

    StandardErrorCapture capture;
    auto features = sentinelFeatures();
    model.call (constantBuffer (1024, 0.5f), features);
    EXPECT_EQ (capture.linesStartingWith ("Failed to compute"),
               (std::vector<std::string> { "Failed to compute, status code: 1" }));
    EXPECT_EQ (features.powerDb, 2.0f);
}

TEST (FeatureExtractionModel, IsInertWhenItsBytesDoNotBuild)
{
    const std::vector<uint8_t> notAModel (2048, 0x33);
    StandardErrorCapture capture;
    FeatureExtractionModel model (notAModel.data(), notAModel.size());
    EXPECT_FALSE (model.isValid());

    auto features = sentinelFeatures();
    model.call (constantBuffer (1024, 0.5f), features);
    EXPECT_EQ (features.f0Scaled, sentinel);
    EXPECT_EQ (features.powerDb, sentinel);
}
} // namespace
