// The output side of the timeline on its own: rendered hops pushed, blocks pulled, against the
// rule the timeline keeps: the sample for output position p is frame sample p − placement when
// that sample was pushed before the block holding p was pulled, else silence; a pulled block
// missing any frame sample is one dropout.
#include "engine/pipeline/OutputTimeline.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace
{
using klov::OutputTimeline;

struct Step
{
    enum Kind
    {
        push,
        pull,
        reset
    } kind;
    int count = 0;
};

struct PullPattern
{
    std::string name;
    int placement;
    std::vector<Step> steps;
};

std::ostream& operator<< (std::ostream& stream, const PullPattern& pattern) { return stream << pattern.name; }

constexpr int capacity = 4096;

/** Frame sample i, exact in single precision and never 0. */
float frameSample (std::int64_t i) { return static_cast<float> (i + 1); }

class OutputTimelinePatterns : public testing::TestWithParam<PullPattern>
{
};

TEST_P (OutputTimelinePatterns, EverySamplePlaysAtItsPositionOrAsACountedDropout)
{
    const auto& pattern = GetParam();
    OutputTimeline timeline;
    timeline.prepare (capacity, pattern.placement, true);
    timeline.reset();

    // The independent account: frame samples pushed and output positions played since the reset.
    std::int64_t pushed = 0, played = 0, dropped = 0;
    int dropouts = 0;
    for (size_t s = 0; s < pattern.steps.size(); ++s)
    {
        const auto& step = pattern.steps[s];
        SCOPED_TRACE (testing::Message() << "step " << s);
        if (step.kind == Step::reset)
        {
            timeline.reset();
            pushed = played = dropped = 0;
            dropouts = 0;
        }
        else if (step.kind == Step::push)
        {
            juce::AudioBuffer<float> hop (1, step.count);
            for (int i = 0; i < step.count; ++i)
                hop.setSample (0, i, frameSample (pushed + i));
            timeline.push (hop);
            pushed += step.count;
        }
        else
        {
            std::vector<float> block ((size_t) step.count, -1.0f);
            const bool fromFrames = timeline.pull (block.data(), step.count);

            bool expectFromFrames = false;
            std::int64_t missing = 0;
            for (int i = 0; i < step.count; ++i)
            {
                const std::int64_t frameIndex = played + i - pattern.placement;
                const bool there = frameIndex >= 0 && frameIndex < pushed;
                missing += frameIndex >= 0 && ! there ? 1 : 0;
                expectFromFrames = expectFromFrames || there;
                ASSERT_EQ (block[(size_t) i], there ? frameSample (frameIndex) : 0.0f) << "position " << played + i;
            }
            EXPECT_EQ (fromFrames, expectFromFrames);
            played += step.count;
            dropped += missing;
            dropouts += missing > 0 ? 1 : 0;
        }
        EXPECT_EQ (timeline.getNumDropouts(), dropouts);
        EXPECT_EQ (timeline.getNumDroppedSamples(), dropped);
    }
}

const Step::Kind push = Step::push, pull = Step::pull;

INSTANTIATE_TEST_SUITE_P (
    OutputTimeline, OutputTimelinePatterns,
    testing::Values (
        PullPattern { "FramesAheadOfEveryPull", 100, { { push, 300 }, { pull, 64 }, { pull, 64 }, { push, 300 }, { pull, 64 }, { pull, 500 } } },
        PullPattern { "LeadInSpanningSeveralPulls", 200, { { pull, 64 }, { pull, 64 }, { push, 100 }, { pull, 100 }, { pull, 50 } } },
        PullPattern { "LeadInEndingInsideAPullWithNoFrameYet", 50, { { pull, 64 }, { push, 100 }, { pull, 64 }, { pull, 64 } } },
        PullPattern { "ALateFramesSamplesAreSkipped", 0, { { push, 100 }, { pull, 64 }, { pull, 64 }, { push, 100 }, { pull, 64 }, { pull, 64 } } },
        PullPattern { "MoreOwedThanComesLate",
                      0,
                      { { pull, 100 }, { push, 30 }, { pull, 50 }, { push, 200 }, { pull, 100 }, { push, 500 }, { pull, 100 } } },
        PullPattern { "StallsOneAfterAnother",
                      10,
                      { { push, 40 }, { pull, 32 }, { pull, 32 }, { pull, 32 }, { push, 40 }, { pull, 32 }, { push, 200 }, { pull, 32 }, { pull, 32 } } },
        PullPattern { "PullsOfNothing", 5, { { pull, 0 }, { push, 10 }, { pull, 0 }, { pull, 20 }, { pull, 0 } } },
        PullPattern { "AResetStartsTheTimelineAgain",
                      20,
                      { { pull, 64 }, { push, 10 }, { pull, 64 }, { Step::reset }, { pull, 10 }, { push, 64 }, { pull, 64 }, { pull, 64 } } }),
    [] (const auto& testInfo) { return testInfo.param.name; });

TEST (OutputTimeline, WithoutFramesToComeNothingIsOwedOrCounted)
{
    // Before the host rate is known no frame will come: the output is silence, not a dropout.
    OutputTimeline timeline;
    timeline.prepare (capacity, 100, false);
    timeline.reset();
    std::vector<float> block (64, -1.0f);
    EXPECT_FALSE (timeline.pull (block.data(), 64));
    EXPECT_EQ (block, std::vector<float> (64, 0.0f));
    EXPECT_EQ (timeline.getNumDropouts(), 0);
    EXPECT_EQ (timeline.getNumDroppedSamples(), 0);
}
} // namespace
