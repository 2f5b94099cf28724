// The end of the block routine on its own: gain and reverb over the block, and the guard that
// clears a block that is not finite and lets the reverb start again from silence.
#include "engine/processor/OutputStage.h"

#include "tests/support/AllocationCounter.h"
#include "tests/support/ParameterStateFixture.h"
#include "tests/support/SilentBlock.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>
#include <ostream>
#include <string>

namespace
{
using klov::OutputStage;
using klov::test::isSilent;
using klov::test::ParameterStateFixture;

constexpr double rate = 48000.0;
constexpr int blockSize = 512;

/** A 440 Hz tone at half scale on every channel, continuing from block `index`. */
juce::AudioBuffer<float> toneBlock (int numChannels, int index)
{
    juce::AudioBuffer<float> block (numChannels, blockSize);
    for (int channel = 0; channel < numChannels; ++channel)
        for (int i = 0; i < blockSize; ++i)
            block.setSample (channel, i,
                             0.5f * static_cast<float> (std::sin (2.0 * juce::MathConstants<double>::pi * 440.0
                                                                  * (index * blockSize + i) / rate)));
    return block;
}

bool sameSamples (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    for (int channel = 0; channel < a.getNumChannels(); ++channel)
        if (std::memcmp (a.getReadPointer (channel), b.getReadPointer (channel), sizeof (float) * blockSize) != 0)
            return false;
    return true;
}

struct GuardCase
{
    const char* description;
    int numChannels;
    int channel; // where the odd sample goes
    float value;
    float wet;
    bool cleared;
};

void PrintTo (const GuardCase& c, std::ostream* os)
{
    *os << c.description;
}

class OutputStageGuard : public ::testing::TestWithParam<GuardCase>
{
protected:
    /** A stage at the rate with the room large and the reverb at this wet level. */
    static void prepare (OutputStage& stage, ParameterStateFixture& state, float wet)
    {
        state.set ("ReverbSize", 0.9f);
        state.set ("ReverbWet", wet);
        stage.prepare (rate);
    }
};

TEST_P (OutputStageGuard, ClearsABlockThatIsNotFiniteAndStartsTheReverbAgainFromSilence)
{
    const auto& c = GetParam();
    ParameterStateFixture state;
    OutputStage stage (state.parameters());
    prepare (stage, state, c.wet);

    // A tail in the reverb, and its level and damping settled.
    int index = 0;
    for (; index < 40; ++index)
    {
        auto block = toneBlock (c.numChannels, index);
        stage.process (block);
        ASSERT_FALSE (isSilent (block));
    }

    auto odd = toneBlock (c.numChannels, index++);
    odd.setSample (c.channel, 100, c.value);
    {
        std::optional<klov::test::ScopedAllocationCounter> counter;
        if (klov::test::ScopedAllocationCounter::isAvailable())
            counter.emplace();
        stage.process (odd);
        if (counter)
        {
            EXPECT_EQ (counter->getNumAllocations(), 0u);
            EXPECT_EQ (counter->getNumDeallocations(), 0u);
        }
    }

    if (! c.cleared)
    {
        EXPECT_FALSE (isSilent (odd));
        EXPECT_GE (std::abs (odd.getSample (c.channel, 100)), std::abs (c.value)) << "the dry path keeps it";
        return;
    }
    EXPECT_TRUE (isSilent (odd));

    // What follows sounds as from a stage that never had a tail: a fresh one, its levels
    // settled on silence (which leaves its reverb empty).
    ParameterStateFixture freshState;
    OutputStage fresh (freshState.parameters());
    prepare (fresh, freshState, c.wet);
    for (int i = 0; i < 4; ++i)
    {
        juce::AudioBuffer<float> silence (c.numChannels, blockSize);
        silence.clear();
        fresh.process (silence);
        ASSERT_TRUE (isSilent (silence));
    }

    juce::AudioBuffer<float> silence (c.numChannels, blockSize);
    silence.clear();
    stage.process (silence);
    EXPECT_TRUE (isSilent (silence)) << "no tail of what came before";

    auto after = toneBlock (c.numChannels, index);
    auto expected = toneBlock (c.numChannels, index);
    stage.process (after);
    fresh.process (expected);
    EXPECT_FALSE (isSilent (after));
    EXPECT_TRUE (sameSamples (after, expected));
}

const float nan = std::numeric_limits<float>::quiet_NaN();
const float infinity = std::numeric_limits<float>::infinity();

const GuardCase guardCases[] {
    { "NaN in the left channel", 2, 0, nan, 0.8f, true },
    { "an infinity in the right channel", 2, 1, infinity, 0.8f, true },
    { "minus infinity in a mono block", 1, 0, -infinity, 0.8f, true },
    { "NaN in a mono block without reverb", 1, 0, nan, 0.0f, true },
    // Finite in, but the reverb's dry path doubles it past the largest float.
    { "the largest float in a stereo block", 2, 0, std::numeric_limits<float>::max(), 0.0f, true },
    { "minus the largest float in a mono block with reverb", 1, 0, -std::numeric_limits<float>::max(), 0.8f, true },
    // No reverb for more than two channels, but the guard looks at every one.
    { "NaN in a third channel", 3, 2, nan, 0.8f, true },
    { "a finite block far louder than any model plays", 2, 1, 1e30f, 0.8f, false },
};

INSTANTIATE_TEST_SUITE_P (Blocks, OutputStageGuard, ::testing::ValuesIn (guardCases),
                          [] (const ::testing::TestParamInfo<GuardCase>& testInfo)
                          {
                              auto name = std::string (testInfo.param.description);
                              for (auto& c : name)
                                  if (! std::isalnum (static_cast<unsigned char> (c)))
                                      c = '_';
                              return name;
                          });
} // namespace
