// The feature-extraction model as written by the tools, run by TensorFlow Lite: power exactly
// as its formula says, pitch of harmonic tones within a few cents, and the silent window.
#include "tools/modelmaker/FeatureModelFile.h"
#include "tests/support/LoadedModel.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
using namespace klov::tools;
using klov::test::LoadedModel;

struct Features
{
    float scaledPitch, scaledPower, f0Hz, powerDb;
};

class FeatureModel : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { model = std::make_unique<LoadedModel> (writeFeatureModel(), 4); }
    static void TearDownTestSuite() { model.reset(); }

    // Outputs are read by position, as the engine reads them.
    static Features run (const std::vector<float>& audio)
    {
        auto& interpreter = model->get();
        std::copy (audio.begin(), audio.end(), interpreter.typed_input_tensor<float> (0));
        EXPECT_TRUE (model->invoke());
        return {*interpreter.typed_output_tensor<float> (0), *interpreter.typed_output_tensor<float> (1),
                *interpreter.typed_output_tensor<float> (2), *interpreter.typed_output_tensor<float> (3)};
    }

    static std::unique_ptr<LoadedModel> model;
};

std::unique_ptr<LoadedModel> FeatureModel::model;

std::vector<float> tone (double f0, double amplitude, std::initializer_list<double> harmonics, double phase = 0.3)
{
    std::vector<float> x (1024);
    for (int n = 0; n < 1024; ++n)
    {
        double v = 0.0, k = 1.0;
        for (double h : harmonics)
        {
            if (k * f0 < 8000.0)
                v += h * std::sin (k * (2.0 * M_PI * f0 * n / 16000.0 + phase));
            k += 1.0;
        }
        x[static_cast<size_t> (n)] = static_cast<float> (amplitude * v);
    }
    return x;
}

double directPowerDb (const std::vector<float>& x)
{
    double sum = 0.0;
    for (float v : x)
        sum += static_cast<double> (v) * static_cast<double> (v);
    return std::max (10.0 * std::log10 (std::max (sum / 1024.0, 1e-8)), -80.0);
}

TEST_F (FeatureModel, PowerFollowsItsFormula)
{
    ASSERT_TRUE (model->isValid());
    for (double amplitude : {1.0, 0.3, 0.01, 1e-4, 1e-5})
    {
        const auto x = tone (220.0, amplitude, {1.0, 0.5, 0.25});
        const auto features = run (x);
        // Single-precision mean of 1024 squares and one logarithm: far within 0.01 dB.
        EXPECT_NEAR (static_cast<double> (features.powerDb), directPowerDb (x), 0.01) << amplitude;
        EXPECT_NEAR (features.scaledPower, features.powerDb * 0.0125f + 1.0f, 1e-6f) << amplitude;
    }
}

TEST_F (FeatureModel, SilenceIsTheFloorWithSomePitch)
{
    const auto features = run (std::vector<float> (1024, 0.0f));
    EXPECT_EQ (features.powerDb, -80.0f);
    EXPECT_NEAR (features.scaledPower, 0.0f, 1e-6f);
    EXPECT_TRUE (std::isfinite (features.f0Hz));
    EXPECT_GE (features.f0Hz, 31.7f);
    EXPECT_LE (features.f0Hz, 2005.5f);
}

TEST_F (FeatureModel, PitchOfHarmonicTones)
{
    struct Case
    {
        const char* name;
        std::initializer_list<double> harmonics;
    };
    const Case cases[]{
        {"sawtooth", {1.0, 0.5, 0.333, 0.25, 0.2, 0.167, 0.143, 0.125, 0.111, 0.1}},
        {"odd harmonics", {1.0, 0.0, 0.333, 0.0, 0.2, 0.0, 0.143}},
        {"sine", {1.0}},
        {"weak fundamental", {0.1, 1.0, 0.8, 0.6, 0.4, 0.2}},
    };
    for (const auto& c : cases)
        for (double f0 = 55.0; f0 < 1600.0; f0 *= 1.1892) // minor thirds from 55 Hz
        {
            // A lone partial below about 60 Hz spans fewer than four periods of the window, and
            // the comb reads it up to a semitone sharp; any harmonic above it pins it down.
            if (c.harmonics.size() == 1 && f0 < 60.0)
                continue;
            const auto features = run (tone (f0, 0.2, c.harmonics));
            const double error = 1200.0 * std::log2 (static_cast<double> (features.f0Hz) / f0);
            // The comb's crests align for every harmonic at the true pitch: a few cents; a lone
            // partial's salience is broad, and the ten-bin decoding leaves more.
            const double tolerance = c.harmonics.size() == 1 ? 25.0 : 15.0;
            EXPECT_LT (std::fabs (error), tolerance) << c.name << " at " << f0 << " Hz: " << features.f0Hz;
            // The scaled pitch is the f0 output on the MIDI scale.
            const double note = 12.0 * (std::log2 (static_cast<double> (features.f0Hz)) - std::log2 (440.0)) + 69.0;
            EXPECT_NEAR (static_cast<double> (features.scaledPitch), note / 127.0, 1e-5) << c.name << " at " << f0;
        }
}

TEST_F (FeatureModel, PitchDoesNotDependOnLevelOrOffset)
{
    // The window is normalised to zero mean and unit variance before the pitch estimate.
    const auto reference = run (tone (330.0, 0.5, {1.0, 0.6, 0.3})).f0Hz;
    auto shifted = tone (330.0, 0.001, {1.0, 0.6, 0.3});
    for (auto& v : shifted)
        v += 0.25f;
    EXPECT_NEAR (run (shifted).f0Hz, reference, 0.01f * reference);
}
} // namespace
