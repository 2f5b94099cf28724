#include "engine/synthesis/HarmonicSynth.h"
#include "tests/support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace
{
constexpr int numHarmonics = 60;
constexpr int frameSize = 320;
constexpr int half = frameSize / 2;
constexpr double rate = 16000.0;
constexpr double floatTwoPi = 6.2831855f; // the wrap constant's value is part of the definition
constexpr double epsilon = 1.0 / (1 << 24); // half an ulp, relative, in single precision

std::vector<float> decaying (float first = 1.0f)
{
    std::vector<float> weights (numHarmonics);
    for (int k = 0; k < numHarmonics; ++k)
        weights[(size_t) k] = first / static_cast<float> (k + 1) + 0.01f * static_cast<float> (k % 3);
    return weights;
}

std::vector<float> single (int k, float weight)
{
    std::vector<float> weights (numHarmonics, 0.0f);
    weights[(size_t) k] = weight;
    return weights;
}

std::vector<float> zeros()
{
    return std::vector<float> (numHarmonics, 0.0f);
}

/** The same synthesis in double precision with exact linear glides, written from the definition:
    band limit, normalise, scale; glide over the first half; phase = carried phase + running sum
    of 2π f / rate; output = Σ sin ((k + 1) φ) A_k.

    Beside every sample it gives a bound on what single precision may differ by: the float
    running phase sum (each add rounds by half an ulp of the partial sum, and the carried phase by
    the accumulated error of earlier frames), the float glides (each accumulated step rounds by
    half an ulp), the rounding of (k + 1) × φ, the sine itself (2.5e-7) and the 60-term sum. */
class ReferenceSynth
{
public:
    struct Frame
    {
        std::vector<double> output, tolerance, amplitudes;
    };

    explicit ReferenceSynth (std::optional<double> initialF0 = std::nullopt) : prevF0 (initialF0) {}

    Frame render (const std::vector<float>& weights, double amplitude, double f0)
    {
        Frame frame;
        auto& amps = frame.amplitudes;
        amps.assign (weights.begin(), weights.end());

        for (int k = 0; k < numHarmonics; ++k)
            if ((k + 1) * f0 >= rate / 2)
                amps[(size_t) k] = 0.0;

        double sum = 0.0;
        for (auto a : amps)
            sum += a;
        if (sum != 0.0)
            for (auto& a : amps)
                a /= sum;
        for (auto& a : amps)
            a *= amplitude;

        const double startF0 = prevF0.value_or (f0);
        prevF0 = f0;

        std::vector<double> hz (frameSize), phi (frameSize);
        std::vector<std::vector<double>> ramps (numHarmonics, std::vector<double> (frameSize));

        for (int n = 0; n < frameSize; ++n)
        {
            const double t = n < half ? n / double (half) : 1.0;
            hz[(size_t) n] = startF0 + (f0 - startF0) * t;
            for (int k = 0; k < numHarmonics; ++k)
                ramps[(size_t) k][(size_t) n] = prevAmps[(size_t) k] + (amps[(size_t) k] - prevAmps[(size_t) k]) * t;
        }

        const double largestHz = std::max (std::abs (startF0), std::abs (f0));
        double runningSum = 0.0, sumError = 0.0;
        std::vector<double> phaseError (frameSize);

        for (int n = 0; n < frameSize; ++n)
        {
            const double increment = floatTwoPi / rate * hz[(size_t) n];
            runningSum += increment;
            phi[(size_t) n] = phase + runningSum;

            const double glideError = std::min (n, half) * epsilon * largestHz * floatTwoPi / rate;
            sumError += epsilon * runningSum + 3.0 * epsilon * increment + glideError;
            phaseError[(size_t) n] = carriedPhaseError + sumError + epsilon * std::abs (phi[(size_t) n]);
        }

        frame.output.assign (frameSize, 0.0);
        frame.tolerance.assign (frameSize, 0.0);

        for (int n = 0; n < frameSize; ++n)
        {
            double total = 0.0, bound = 0.0, magnitude = 0.0;

            for (int k = 0; k < numHarmonics; ++k)
            {
                const double a = ramps[(size_t) k][(size_t) n];
                const double h = k + 1;
                total += std::sin (h * phi[(size_t) n]) * a;
                const double largestAmplitude = std::max (std::abs (prevAmps[(size_t) k]), std::abs (amps[(size_t) k]));
                const double rampError = half * epsilon * largestAmplitude;
                bound += std::abs (a) * (h * phaseError[(size_t) n] + h * std::abs (phi[(size_t) n]) * epsilon + 2.5e-7)
                         + rampError;
                magnitude += std::abs (a);
            }

            frame.output[(size_t) n] = total;
            frame.tolerance[(size_t) n] = bound + numHarmonics * 2.0 * epsilon * magnitude + 1e-9;
        }

        phase = std::fmod (phi.back(), floatTwoPi);
        carriedPhaseError = phaseError.back();
        prevAmps = amps;
        return frame;
    }

private:
    std::vector<double> prevAmps = std::vector<double> (numHarmonics, 0.0);
    double phase = 0.0;
    double carriedPhaseError = 0.0;
    std::optional<double> prevF0;
};

struct FrameInput
{
    float f0;
    float amplitude;
    std::vector<float> weights;
};

struct Scenario
{
    std::string name;
    std::vector<FrameInput> frames;
};

class HarmonicSynthTest : public ::testing::Test
{
protected:
    HarmonicSynthTest() { synth.reset(); }

    const std::vector<float>& render (std::vector<float> weights, float amplitude, float f0)
    {
        harmonics = std::move (weights);
        return synth.render (harmonics, amplitude, f0);
    }

    HarmonicSynth synth { numHarmonics, frameSize, static_cast<float> (rate) };
    std::vector<float> harmonics;
};

TEST_F (HarmonicSynthTest, FramesMatchADoublePrecisionReference)
{
    const std::vector<Scenario> scenarios {
        { "first frame after reset, one harmonic", { { 220.0f, 0.5f, single (2, 0.7f) } } },
        { "glide from 200 to 300 Hz", { { 200.0f, 0.8f, decaying() }, { 300.0f, 0.8f, decaying() } } },
        { "steady 440 Hz over five frames", std::vector<FrameInput> (5, { 440.0f, 0.6f, decaying() }) },
        { "leaps up and down",
          { { 110.0f, 0.3f, decaying() }, { 880.0f, 0.9f, decaying (2.0f) }, { 330.0f, 0.1f, single (0, 1.0f) },
            { 55.0f, 0.7f, decaying() } } },
        { "all weights zero after a tone", { { 440.0f, 0.6f, decaying() }, { 440.0f, 0.6f, zeros() } } },
        { "fundamental reaches Nyquist", { { 1000.0f, 0.5f, decaying() }, { 8000.0f, 0.5f, decaying() } } },
        { "only the fundamental survives",
          { { 1000.0f, 0.5f, decaying() }, { 4000.0f, 0.5f, decaying() }, { 4000.0f, 0.5f, decaying() } } },
    };

    for (const auto& scenario : scenarios)
    {
        synth.reset();
        ReferenceSynth reference;

        for (size_t f = 0; f < scenario.frames.size(); ++f)
        {
            const auto& input = scenario.frames[f];
            const auto expected = reference.render (input.weights, input.amplitude, input.f0);
            const auto& output = render (input.weights, input.amplitude, input.f0);

            for (int k = 0; k < numHarmonics; ++k)
                ASSERT_NEAR (harmonics[(size_t) k], expected.amplitudes[(size_t) k], 1e-6)
                    << scenario.name << ", frame " << f << ", harmonic " << k + 1;

            for (int n = 0; n < frameSize; ++n)
                ASSERT_NEAR (output[(size_t) n], expected.output[(size_t) n], expected.tolerance[(size_t) n])
                    << scenario.name << ", frame " << f << ", sample " << n;
        }
    }
}

TEST_F (HarmonicSynthTest, PhaseRunsOnAcrossFrames)
{
    // One harmonic at a steady pitch: from the second frame on the output is a plain sine whose
    // phase advances by exactly one increment from each frame's last sample to the next frame's
    // first. A phase restarted, repeated or off by one sample per frame would miss by about
    // 2π × 261 / 16000 = 0.1 at the boundaries.
    ReferenceSynth reference;

    for (int f = 0; f < 8; ++f)
    {
        const auto expected = reference.render (single (0, 1.0f), 1.0f, 261.6256f);
        const auto& output = render (single (0, 1.0f), 1.0f, 261.6256f);

        for (int n = 0; n < frameSize; ++n)
            ASSERT_NEAR (output[(size_t) n], expected.output[(size_t) n], expected.tolerance[(size_t) n])
                << "frame " << f << ", sample " << n;

        EXPECT_GE (synth.getPhase(), 0.0f);
        EXPECT_LT (synth.getPhase(), 6.2831855f);
    }
}

TEST_F (HarmonicSynthTest, FundamentalGlidesOverTheFirstHalfOfTheFrame)
{
    render (decaying(), 1.0f, 200.0f);
    render (decaying(), 1.0f, 300.0f);

    // After rendering, the ramp holds radians per sample: 2π f / 16000 with f = 200, 200.625, ...
    // up to 299.375 at sample 159, then 300. Two float roundings of the product: 2.5e-7 relative.
    const auto& increments = synth.getF0Ramp();

    for (int n = 0; n < frameSize; ++n)
    {
        const double hz = n < half ? 200.0 + 0.625 * n : 300.0;
        const double expected = 2.0 * std::numbers::pi * hz / rate;
        ASSERT_NEAR (increments[(size_t) n], expected, expected * 2.5e-7) << n;
    }
}

TEST_F (HarmonicSynthTest, FirstFrameAfterResetHasAFlatFundamentalAndAmplitudesRisingFromZero)
{
    render (single (2, 0.7f), 0.5f, 220.0f);

    const auto& increments = synth.getF0Ramp();
    for (int n = 1; n < frameSize; ++n)
        ASSERT_EQ (increments[(size_t) n], increments[0]) << n;

    // The one weight receives the whole amplitude; its glide rises by accumulated steps of
    // 0.5 / 160 (160 float adds, each rounding by at most 3e-8), then holds 0.5 exactly.
    const auto& ramp = synth.getAmplitudeRamp (2);
    for (int n = 0; n < frameSize; ++n)
        ASSERT_NEAR (ramp[(size_t) n], n < half ? 0.5 * n / half : 0.5, 160 * 3e-8) << n;
    EXPECT_EQ (ramp[(size_t) half], 0.5f);
    EXPECT_EQ (ramp[0], 0.0f);

    for (int k : { 0, 1, 3, 59 })
        for (float a : synth.getAmplitudeRamp (k))
            ASSERT_EQ (a, 0.0f);
}

TEST_F (HarmonicSynthTest, AmplitudeGlidesAccumulateEqualStepsInFloat)
{
    // The glide is defined as accumulated float steps (not start + n × step), so the ramps must
    // match that sequence bit for bit, for every harmonic, rising and falling.
    render (decaying(), 0.9f, 180.0f);
    const std::vector<float> previous = harmonics;
    render (decaying (0.2f), 0.4f, 95.0f);

    for (int k = 0; k < numHarmonics; ++k)
    {
        const float step = (harmonics[(size_t) k] - previous[(size_t) k]) / static_cast<float> (half);
        float value = previous[(size_t) k];
        const auto& ramp = synth.getAmplitudeRamp (k);

        for (int n = 0; n < frameSize; ++n)
        {
            ASSERT_EQ (ramp[(size_t) n], n < half ? value : harmonics[(size_t) k])
                << "harmonic " << k + 1 << ", sample " << n;
            value += step;
        }
    }
}

TEST (HarmonicSynth, FreshSynthGlidesFromZeroHertz)
{
    // Before any reset the previous fundamental is 0 Hz, not absent.
    HarmonicSynth synth (numHarmonics, frameSize, static_cast<float> (rate));
    auto weights = decaying();
    synth.render (weights, 1.0f, 320.0f);

    const auto& increments = synth.getF0Ramp();
    EXPECT_EQ (increments[0], 0.0f);
    const double finalIncrement = 2.0 * std::numbers::pi * 320.0 / rate;
    EXPECT_NEAR (increments[80], finalIncrement / 2, finalIncrement * 1e-6);
    EXPECT_NEAR (increments[(size_t) half], finalIncrement, finalIncrement * 2.5e-7);
}

TEST_F (HarmonicSynthTest, HarmonicsAtOrAboveNyquistAreRemovedAndTheRestNormalised)
{
    struct Case
    {
        float f0;
        int survivors; // harmonics strictly below 8000 Hz
    };

    // 4000 Hz: harmonic 2 lies exactly at 8000 Hz and goes; 8000 Hz and above: none survive.
    for (const auto c : { Case { 100.0f, 60 }, Case { 200.0f, 39 }, Case { 1000.0f, 7 }, Case { 3999.0f, 2 },
                          Case { 4000.0f, 1 }, Case { 8000.0f, 0 }, Case { 12000.0f, 0 } })
    {
        synth.reset();
        const auto weights = decaying();
        render (weights, 0.75f, c.f0);

        double survivingWeight = 0.0;
        for (int k = 0; k < c.survivors; ++k)
            survivingWeight += static_cast<double> (weights[(size_t) k]);

        for (int k = 0; k < numHarmonics; ++k)
        {
            if (k < c.survivors)
            {
                // Float sum of up to 60 terms, a reciprocal and two products: within 1e-5 relative.
                const double expected = static_cast<double> (weights[(size_t) k]) / survivingWeight * 0.75;
                EXPECT_NEAR (harmonics[(size_t) k], expected, expected * 1e-5) << c.f0 << " Hz, harmonic " << k + 1;
            }
            else
            {
                EXPECT_EQ (harmonics[(size_t) k], 0.0f) << c.f0 << " Hz, harmonic " << k + 1;
            }
        }
    }

    synth.reset();
    render (decaying(), 0.75f, 4000.0f);
    EXPECT_FLOAT_EQ (harmonics[0], 0.75f); // the whole amplitude
}

TEST_F (HarmonicSynthTest, FrameThatKeepsNothingGlidesDownAndEndsSilent)
{
    struct Case
    {
        const char* name;
        float f0;
        std::vector<float> weights;
    };

    const std::vector<Case> cases { { "all weights zero", 440.0f, zeros() },
                                    { "fundamental at Nyquist", 8000.0f, decaying() },
                                    { "fundamental above Nyquist", 12000.0f, decaying() },
                                    // Phases beyond the fast sine's range: the exact sine takes over.
                                    { "far above Nyquist", 50000.0f, decaying() } };

    for (const auto& c : cases)
    {
        synth.reset();
        render (decaying(), 0.6f, 440.0f);
        const std::vector<float> previous = harmonics;
        const auto& output = render (c.weights, 0.6f, c.f0);

        for (int n = 0; n < frameSize; ++n)
        {
            ASSERT_TRUE (std::isfinite (output[(size_t) n])) << c.name << ", sample " << n;
            if (n >= half)
            {
                ASSERT_EQ (output[(size_t) n], 0.0f) << c.name << ", sample " << n;
            }
        }

        EXPECT_NE (output[10], 0.0f) << c.name; // still gliding down

        for (int k = 0; k < numHarmonics; ++k)
        {
            EXPECT_EQ (harmonics[(size_t) k], 0.0f) << c.name;
            const auto& ramp = synth.getAmplitudeRamp (k);
            EXPECT_EQ (ramp[0], previous[(size_t) k]) << c.name;
            EXPECT_NEAR (ramp[80], previous[(size_t) k] * 0.5f, 80 * 3e-8) << c.name; // 80 float steps
        }
    }
}

TEST_F (HarmonicSynthTest, OutputIsEachRowOfTheOscillatorMatrixSummedInAscendingOrder)
{
    render (decaying(), 0.9f, 150.0f);
    const auto& output = render (decaying (3.0f), 0.4f, 97.0f);
    const auto& matrix = synth.getOscillators();

    ASSERT_EQ (matrix.getNumRows(), (size_t) frameSize);
    ASSERT_EQ (matrix.getNumColumns(), (size_t) numHarmonics);

    for (int n = 0; n < frameSize; ++n)
    {
        float sum = 0.0f;
        for (int k = 0; k < numHarmonics; ++k)
            sum += matrix ((size_t) n, (size_t) k);
        ASSERT_EQ (output[(size_t) n], sum) << n; // bit for bit: the order is part of the result
    }
}

TEST_F (HarmonicSynthTest, OscillatorsAreTheStdSinOfTheirPhasesWithinFloatRounding)
{
    // The oscillators use a polynomial sine in place of std::sin: on the synth's own float phases
    // every oscillator sample must equal std::sin ((k + 1) × phase) × amplitude to within the
    // sine's 2.5e-7 (plus one rounding of the product), from low notes to the top of the range.
    for (float f0 : { 27.5f, 261.6256f, 1975.5f, 4186.0f, 7902.1f, 15000.0f })
    {
        render (decaying(), 0.8f, f0);
        const auto& phases = synth.getPhases();
        const auto& matrix = synth.getOscillators();

        for (int k = 0; k < numHarmonics; ++k)
        {
            const auto& ramp = synth.getAmplitudeRamp (k);
            for (int n = 0; n < frameSize; ++n)
            {
                const float expected = std::sin (static_cast<float> (k + 1) * phases[(size_t) n]) * ramp[(size_t) n];
                const float tolerance = (2.5e-7f + 6e-8f) * std::abs (ramp[(size_t) n]);
                ASSERT_NEAR (matrix ((size_t) n, (size_t) k), expected, tolerance)
                    << f0 << " Hz, harmonic " << k + 1 << ", sample " << n;
            }
        }
    }
}

TEST_F (HarmonicSynthTest, ResetReturnsToTheStateOfAFreshReset)
{
    for (float f0 : { 300.0f, 450.0f, 125.0f })
        render (decaying(), 0.7f, f0);

    synth.reset();
    for (int k = 0; k < numHarmonics; ++k)
        for (float a : synth.getAmplitudeRamp (k))
            ASSERT_EQ (a, 0.0f);
    EXPECT_EQ (synth.getPhase(), 0.0f);

    HarmonicSynth fresh (numHarmonics, frameSize, static_cast<float> (rate));
    fresh.reset();

    for (float f0 : { 220.0f, 330.0f })
    {
        auto weights = decaying();
        const auto& expected = fresh.render (weights, 0.5f, f0);
        const auto& output = render (decaying(), 0.5f, f0);
        for (int n = 0; n < frameSize; ++n)
            ASSERT_EQ (output[(size_t) n], expected[(size_t) n]) << f0 << " Hz, sample " << n;
    }
}

TEST (HarmonicSynthFastSine, StaysWithinAQuarterMicroOfTheExactSine)
{
    // Against sin of the same float argument in double precision. The reduction is exact but for
    // its last rounding (≤ 6e-8 absolute) and the polynomial adds 2e-8 plus a few float
    // roundings, so 2.5e-7 absolute (about 2 ulps at 1.0) holds over the whole fast range.
    std::mt19937 generator (1234);
    double worst = 0.0, worstAgainstFloatSin = 0.0;

    auto check = [&] (float x)
    {
        const float got = HarmonicSynth::fastSine (x);
        worst = std::max (worst, std::abs (static_cast<double> (got) - std::sin (static_cast<double> (x))));
        worstAgainstFloatSin = std::max (worstAgainstFloatSin, static_cast<double> (std::abs (got - std::sin (x))));
    };

    std::uniform_real_distribution<float> wide (-HarmonicSynth::fastSineLimit, HarmonicSynth::fastSineLimit);
    std::uniform_real_distribution<float> narrow (-8.0f, 8.0f);

    for (int i = 0; i < 2000000; ++i)
    {
        check (wide (generator));
        check (narrow (generator));
    }

    // Around multiples of π/2, where the reduced argument is smallest or the sine flattest.
    for (int m = -63000; m <= 63000; m += 7)
    {
        const float centre = static_cast<float> (m * std::numbers::pi / 2);
        float x = centre;
        for (int step = 0; step < 8; ++step)
        {
            check (x);
            check (-x);
            x = std::nextafter (x, HarmonicSynth::fastSineLimit);
        }
    }

    for (float x : { 0.0f, -0.0f, 1e-30f, 1e-7f, 1.5707964f, 3.1415927f, HarmonicSynth::fastSineLimit })
        check (x);

    EXPECT_EQ (HarmonicSynth::fastSine (0.0f), 0.0f);
    EXPECT_LE (worst, 2.5e-7);
    EXPECT_LE (worstAgainstFloatSin, 3e-7);
    RecordProperty ("max_abs_error_vs_double_sin", std::to_string (worst));
    RecordProperty ("max_abs_error_vs_float_std_sin", std::to_string (worstAgainstFloatSin));
    std::printf ("fastSine: max |error| %.3g against sin in double, %.3g against std::sin in float\n", worst,
                 worstAgainstFloatSin);
}

TEST_F (HarmonicSynthTest, RenderAllocatesNothing)
{
    if (! klov::test::ScopedAllocationCounter::isAvailable())
        GTEST_SKIP() << "allocation counting is not compiled into sanitizer builds";

    std::vector<float> weights = decaying();
    klov::test::ScopedAllocationCounter counter;

    for (float f0 : { 220.0f, 300.0f, 4000.0f, 50000.0f, 110.0f })
    {
        synth.render (weights, 0.5f, f0);
        synth.renderOscillators();
        synth.normaliseHarmonics (weights, 1.0f);
    }
    synth.reset();

    EXPECT_EQ (counter.getNumAllocations(), 0u);
    EXPECT_EQ (counter.getNumDeallocations(), 0u);
}
} // namespace
