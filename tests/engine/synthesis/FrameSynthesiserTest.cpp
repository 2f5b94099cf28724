// One frame's sound on its own: controls in, one host-rate hop out, and nothing that is not
// finite ever out.
#include "engine/synthesis/FrameSynthesiser.h"

#include "tests/support/AllocationCounter.h"
#include "tests/support/SpectrumAnalysis.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace
{
using klov::FrameSynthesiser;
using klov::SynthesisControls;
using namespace klov::test;

constexpr float nan = std::numeric_limits<float>::quiet_NaN();
constexpr float infinity = std::numeric_limits<float>::infinity();

int hopSizeAt (double rate) { return static_cast<int> (rate * 320 / 16000); }

/** A harmonic tone: the fundamental and a weaker second harmonic, and no noise unless asked. */
SynthesisControls tone (float f0Hz, float amplitude, float noise = 0.0f)
{
    SynthesisControls controls;
    controls.f0Hz = f0Hz;
    controls.amplitude = amplitude;
    controls.harmonicDistribution[0] = 1.0f;
    controls.harmonicDistribution[1] = 0.5f;
    std::fill (controls.noiseMagnitudes.begin(), controls.noiseMagnitudes.end(), noise);
    return controls;
}

std::vector<float> renderAll (FrameSynthesiser& synthesiser, const std::vector<SynthesisControls>& frames)
{
    std::vector<float> output;
    for (auto controls : frames)
    {
        const auto& hop = synthesiser.render (controls);
        output.insert (output.end(), hop.getReadPointer (0), hop.getReadPointer (0) + hop.getNumSamples());
    }
    return output;
}

TEST (FrameSynthesiser, TheHopSoundsAtTheControlsPitchAtTheHostRate)
{
    for (const double rate : { 22050.0, 44100.0, 96000.0 })
    {
        SCOPED_TRACE (rate);
        FrameSynthesiser synthesiser;
        synthesiser.prepare (rate, hopSizeAt (rate));
        synthesiser.reset();
        const auto output = renderAll (synthesiser, std::vector<SynthesisControls> (25, tone (440.0f, 0.5f, 0.001f)));
        ASSERT_EQ (output.size(), 25u * (size_t) hopSizeAt (rate));

        // Half a second after the first frame's glide: a steady tone, whose peak a Hann window of
        // that length places to well under a hertz.
        const auto steady = std::span (output).subspan ((size_t) hopSizeAt (rate));
        EXPECT_NEAR (peakFrequency (steady, rate, 300.0, 600.0), 440.0, 0.5);
        EXPECT_NEAR (peakFrequency (steady, rate, 700.0, 1000.0), 880.0, 1.0);
    }
}

TEST (FrameSynthesiser, ControlsThatAreNotFiniteGiveASilentFrame)
{
    struct Case
    {
        const char* description;
        SynthesisControls controls;
    };
    const auto with = [] (auto change) {
        auto controls = tone (440.0f, 0.5f, 0.01f);
        change (controls);
        return controls;
    };
    const Case cases[] {
        { "NaN amplitude", with ([] (auto& c) { c.amplitude = nan; }) },
        { "infinite fundamental", with ([] (auto& c) { c.f0Hz = infinity; }) },
        { "NaN harmonic weight", with ([] (auto& c) { c.harmonicDistribution[7] = nan; }) },
        { "infinite noise magnitude", with ([] (auto& c) { c.noiseMagnitudes[64] = -infinity; }) },
    };
    for (const auto& [description, controls] : cases)
    {
        SCOPED_TRACE (description);
        FrameSynthesiser synthesiser;
        synthesiser.prepare (48000.0, 960);
        synthesiser.reset();
        const auto output = renderAll (synthesiser, { controls, controls, tone (440.0f, 0.5f, 0.01f) });
        EXPECT_EQ (peakAbsolute (std::span (output).first (2 * 960)), 0.0);
        // And the next playable frame plays.
        const auto next = std::span (output).subspan (2 * 960);
        EXPECT_TRUE (std::all_of (next.begin(), next.end(), [] (float s) { return std::isfinite (s); }));
        EXPECT_GT (rms (next), 0.01);
    }
}

TEST (FrameSynthesiser, AHopThatOverflowsIsDroppedAndWhatFollowsPlaysAsAfterAReset)
{
    // Finite controls whose noise overflows in the filter: the hop goes, and with it what it left
    // in the interpolator's history and the oscillators' glides, so the frames after it sound
    // exactly as from a fresh start (without noise, whose generator runs on).
    for (const double rate : { 44100.0, 48000.0 })
    {
        SCOPED_TRACE (rate);
        const int hopSize = hopSizeAt (rate);
        const auto a = tone (440.0f, 0.5f), b = tone (523.0f, 0.3f);
        const auto huge = tone (440.0f, 0.5f, 3e38f);

        FrameSynthesiser synthesiser;
        synthesiser.prepare (rate, hopSize);
        synthesiser.reset();
        const auto output = renderAll (synthesiser, { a, huge, a, b });

        FrameSynthesiser fresh;
        fresh.prepare (rate, hopSize);
        fresh.reset();
        const auto expected = renderAll (fresh, { a, b });

        EXPECT_EQ (peakAbsolute (std::span (output).subspan ((size_t) hopSize, (size_t) hopSize)), 0.0);
        EXPECT_EQ (std::vector<float> (output.begin() + 2 * hopSize, output.end()), expected);
    }
}

TEST (FrameSynthesiser, RenderingAllocatesNothing)
{
    if (! ScopedAllocationCounter::isAvailable())
        GTEST_SKIP() << "allocation counting is not compiled into sanitizer builds";

    FrameSynthesiser synthesiser;
    synthesiser.prepare (44100.0, 882);
    synthesiser.reset();
    std::vector<SynthesisControls> frames { tone (440.0f, 0.5f, 0.1f), tone (220.0f, 0.3f, 0.0f),
                                            tone (nan, 0.5f), tone (440.0f, std::numeric_limits<float>::max()) };
    ScopedAllocationCounter counter;
    for (int i = 0; i < 40; ++i)
        synthesiser.render (frames[(size_t) i % frames.size()]);
    EXPECT_EQ (counter.getNumAllocations(), 0u);
    EXPECT_EQ (counter.getNumDeallocations(), 0u);
}
} // namespace
