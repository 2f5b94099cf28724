#include "engine/synthesis/FilteredNoiseSynth.h"
#include "tests/support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <complex>
#include <numbers>
#include <vector>

namespace
{
constexpr int bands = FilteredNoiseSynth::numNoiseBands;
constexpr int taps = 128;
constexpr int blockSize = 512;
constexpr int frameSize = 320;
constexpr int firstOutput = 62; // (taps − 1) / 2 − 1
constexpr double pi = std::numbers::pi;

std::vector<float> randomMagnitudes (int seed)
{
    juce::Random random (seed);
    std::vector<float> magnitudes (bands);
    for (auto& m : magnitudes)
        m = random.nextFloat();
    return magnitudes;
}

/** The filter from its definition, in double precision: the inverse DFT of the 128-bin spectrum
    whose bins 0..64 are the real magnitudes and whose upper half mirrors them (zero phase), the
    periodic Hann window with its peak on sample 0, then rotated by 64 so it is centred there. */
std::vector<double> referenceImpulseResponse (const std::vector<float>& magnitudes)
{
    std::vector<std::complex<double>> spectrum (taps);
    for (int k = 0; k < bands; ++k)
    {
        spectrum[(size_t) k] = magnitudes[(size_t) k];
        spectrum[(size_t) ((taps - k) % taps)] = magnitudes[(size_t) k];
    }

    std::vector<double> centred (taps);
    for (int n = 0; n < taps; ++n)
    {
        std::complex<double> sum;
        for (int k = 0; k < taps; ++k)
            sum += spectrum[(size_t) k] * std::polar (1.0, 2.0 * pi * k * n / taps);
        const double window = 0.5 * (1.0 + std::cos (2.0 * pi * n / taps)); // Hann, peak at 0
        centred[(size_t) n] = sum.real() / taps * window;
    }

    std::vector<double> response (taps);
    for (int i = 0; i < taps; ++i)
        response[(size_t) i] = centred[(size_t) ((i + taps / 2) % taps)];
    return response;
}

/** What a fresh generator with seed 42 draws for frame `frame`: 1024 values of 2v − 1. */
std::vector<float> drawnNoise (int frame)
{
    juce::Random random (42);
    std::vector<float> noise (1024);
    for (int f = 0; f <= frame; ++f)
        for (auto& sample : noise)
            sample = 2.0f * random.nextFloat() - 1.0f;
    return noise;
}

class FilteredNoiseSynthTest : public ::testing::Test
{
protected:
    FilteredNoiseSynthTest() { synth.reset(); }

    std::vector<float> impulseResponse() const
    {
        const auto& padded = synth.getPaddedImpulseResponse();
        return { padded.begin(), padded.begin() + taps };
    }

    FilteredNoiseSynth synth;
};

TEST_F (FilteredNoiseSynthTest, ZeroMagnitudesGiveExactSilence)
{
    const std::vector<float> silent (bands, 0.0f);

    for (int frame = 0; frame < 3; ++frame)
    {
        synth.computeImpulseResponse (silent);
        for (float tap : synth.getPaddedImpulseResponse())
            ASSERT_EQ (tap, 0.0f);

        synth.synthesize();
        for (float sample : synth.getOutput())
            ASSERT_EQ (sample, 0.0f);
    }
}

TEST_F (FilteredNoiseSynthTest, DcBandAloneGivesTheHannLowPass)
{
    std::vector<float> magnitudes (bands, 0.0f);
    magnitudes[0] = 1.0f;
    synth.computeImpulseResponse (magnitudes);
    const auto response = impulseResponse();

    // A flat 1/128 response through the window: the Hann window itself over 128, peak at 64.
    // Only the float window remains: its argument i × 2π / 128 (2π rounded to float, two
    // roundings) and cosine are off by up to 8e-7, the window by half that, over 128: 4e-9.
    for (int i = 0; i < taps; ++i)
        ASSERT_NEAR (response[(size_t) i], (1.0 - std::cos (2.0 * pi * i / taps)) / 2.0 / taps, 4e-9) << i;

    EXPECT_EQ (response[64], 1.0f / 128.0f);
    EXPECT_EQ (response[0], 0.0f);

    for (size_t i = taps; i < synth.getPaddedImpulseResponse().size(); ++i)
        ASSERT_EQ (synth.getPaddedImpulseResponse()[i], 0.0f) << i;
}

TEST_F (FilteredNoiseSynthTest, ImpulseResponseIsTheWindowedZeroPhaseInverseTransform)
{
    for (int seed : { 1, 2, 3 })
    {
        const auto magnitudes = randomMagnitudes (seed);
        synth.computeImpulseResponse (magnitudes);
        const auto response = impulseResponse();
        const auto expected = referenceImpulseResponse (magnitudes);

        // A 128-point float transform of magnitudes below 1: a few 1e-7 at most; 1e-5 leaves
        // room for any FFT back end JUCE picks.
        for (int i = 0; i < taps; ++i)
            ASSERT_NEAR (response[(size_t) i], expected[(size_t) i], 1e-5) << "seed " << seed << ", tap " << i;

        // Linear phase: symmetric about tap 64; tap 0 falls on the window's zero.
        for (int j = 1; j < taps / 2; ++j)
            ASSERT_NEAR (response[(size_t) (64 + j)], response[(size_t) (64 - j)], 1e-6) << j;
        EXPECT_EQ (response[0], 0.0f);
    }
}

TEST_F (FilteredNoiseSynthTest, FramesAreTheCircularConvolutionOfTheSeededNoise)
{
    const auto magnitudes = randomMagnitudes (9);

    for (int frame = 0; frame < 3; ++frame)
    {
        synth.computeImpulseResponse (magnitudes);
        const auto response = impulseResponse();
        synth.synthesize();
        const auto& output = synth.getOutput();
        ASSERT_EQ ((int) output.size(), frameSize);

        // Direct 512-sample circular convolution of this frame's draws with the filter.
        const auto noise = drawnNoise (frame);
        double largestPossible = 0.0;
        for (float tap : response)
            largestPossible += std::abs (static_cast<double> (tap));

        // Three float transforms of 9 stages, each rounding by about an ulp of its largest value:
        // 27 × 6e-8 of the largest possible output (noise is within ±1), rounded up to 2e-6.
        const double tolerance = 2e-6 * largestPossible;

        for (int j = 0; j < frameSize; ++j)
        {
            const int n = firstOutput + j;
            double expected = 0.0;
            for (int m = 0; m < taps; ++m)
                expected += static_cast<double> (response[(size_t) m])
                            * static_cast<double> (noise[(size_t) ((n - m + blockSize) % blockSize)]);
            ASSERT_NEAR (output[(size_t) j], expected, tolerance) << "frame " << frame << ", sample " << j;
        }
    }
}

TEST_F (FilteredNoiseSynthTest, ResetRestartsTheNoiseFromSeed42)
{
    const auto magnitudes = randomMagnitudes (4);
    FilteredNoiseSynth other;
    other.reset();

    const std::vector<float> first (synth.render (magnitudes));
    EXPECT_EQ (other.render (magnitudes), first); // two fresh synths, the same noise

    const std::vector<float> second (synth.render (magnitudes));
    EXPECT_NE (second, first); // same filter, new draws

    synth.render (magnitudes);
    synth.reset();
    EXPECT_EQ (synth.render (magnitudes), first);
    EXPECT_EQ (synth.render (magnitudes), second);
}

TEST_F (FilteredNoiseSynthTest, FrameStepsAllocateNothing)
{
    if (! klov::test::ScopedAllocationCounter::isAvailable())
        GTEST_SKIP() << "allocation counting is not compiled into sanitizer builds";

    const auto magnitudes = randomMagnitudes (5);
    klov::test::ScopedAllocationCounter counter;

    for (int frame = 0; frame < 20; ++frame)
    {
        synth.computeImpulseResponse (magnitudes);
        synth.synthesize();
        synth.render (magnitudes);
    }
    synth.reset();

    EXPECT_EQ (counter.getNumAllocations(), 0u);
    EXPECT_EQ (counter.getNumDeallocations(), 0u);
}
} // namespace
