// The feature-extraction wrapper against a fixture model whose output k is (k + 1) × the mean
// of its input, so every value shows which position it was read from.
#include "engine/models/FeatureExtractionModel.h"

#include "tests/support/AllocationCounter.h"
#include "tests/support/StandardErrorCapture.h"
#include "tests/support/TimbreModelFixture.h"

#include <gtest/gtest.h>

#include <cmath>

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

TEST (FeatureExtractionModel, TheEmbeddedModelReadsSilenceAndASine)
{
    FeatureExtractionModel model;
    ASSERT_TRUE (model.isValid());

    // Silence: the power floor, and some pitch within the decoder's range all the same.
    auto features = sentinelFeatures();
    model.call (constantBuffer (1024, 0.0f), features);
    EXPECT_FLOAT_EQ (features.powerDb, -80.0f);
    EXPECT_NEAR (features.pwScaled, 0.0f, 1e-6f);
    EXPECT_GE (features.f0Hz, 31.7f);
    EXPECT_LE (features.f0Hz, 2005.5f);

    // A 440 Hz sine of amplitude 0.5 at 16000 Hz: mean square 0.125 (−9.03 dB), computed here
    // in double precision; the model works in single precision, so 0.01 dB.
    juce::AudioBuffer<float> sine (1, 1024);
    double meanSquare = 0.0;
    for (int i = 0; i < 1024; ++i)
    {
        const double value = 0.5 * std::sin (2.0 * juce::MathConstants<double>::pi * 440.0 * i / 16000.0);
        sine.setSample (0, i, static_cast<float> (value));
        meanSquare += value * value / 1024.0;
    }
    model.call (sine, features);
    const double expectedDb = 10.0 * std::log10 (meanSquare);
    EXPECT_NEAR (features.powerDb, expectedDb, 0.01);
    EXPECT_NEAR (features.pwScaled, expectedDb * 0.0125 + 1.0, 1e-4);
    // Pitch to within a semitone; the scaled pitch is the same frequency on the MIDI scale.
    EXPECT_NEAR (1200.0 * std::log2 (static_cast<double> (features.f0Hz) / 440.0), 0.0, 100.0);
    EXPECT_NEAR (features.f0Scaled, (12.0 * std::log2 (static_cast<double> (features.f0Hz) / 440.0) + 69.0) / 127.0, 1e-4);
}

TEST (FeatureExtractionModel, TheEmbeddedModelsCallAllocatesNothing)
{
    if (! ScopedAllocationCounter::isAvailable())
        GTEST_SKIP() << "allocation counting is not compiled into sanitizer builds";

    // The effect's frame loop calls it every hop in real time. Worker threads of TensorFlow
    // Lite's own are not counted; the calling thread must not allocate.
    FeatureExtractionModel model;
    juce::AudioBuffer<float> window (1, 1024);
    for (int i = 0; i < 1024; ++i)
        window.setSample (0, i, 0.3f * std::sin (0.07f * static_cast<float> (i)) + 0.1f * std::sin (0.5f * static_cast<float> (i)));
    auto features = sentinelFeatures();
    model.call (window, features); // the first inference may set up what the operators keep

    ScopedAllocationCounter counter;
    for (int i = 0; i < 20; ++i)
        model.call (window, features);
    EXPECT_EQ (counter.getNumAllocations(), 0u);
    EXPECT_EQ (counter.getNumDeallocations(), 0u);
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
