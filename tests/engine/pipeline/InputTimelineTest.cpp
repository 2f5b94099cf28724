// The input side of the timeline on its own: what a full queue cannot take enters it as silence
// later, and nothing that comes after it overtakes it.
#include "engine/pipeline/InputTimeline.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
using klov::InputTimeline;

struct Step
{
    std::vector<float> appended; // appended when not empty
    int consumed = 0;            // else this many samples read and consumed
};

struct FullQueueCase
{
    std::string name;
    int capacity; // slots; one always stays free
    int lookBack;
    std::vector<Step> steps;
    std::vector<float> expectedStream; // every sample the frame loop consumed, in order
};

std::ostream& operator<< (std::ostream& stream, const FullQueueCase& c) { return stream << c.name; }

class InputTimelineFullQueue : public testing::TestWithParam<FullQueueCase>
{
};

TEST_P (InputTimelineFullQueue, EverySampleReachesTheFrameLoopAtItsPositionOrAsSilence)
{
    const auto& c = GetParam();
    InputTimeline timeline;
    timeline.setCapacity (c.capacity);
    timeline.reset (c.lookBack);

    std::vector<float> stream;
    std::int64_t handedOver = 0;
    for (const auto& step : c.steps)
    {
        if (! step.appended.empty())
        {
            timeline.append (step.appended.data(), static_cast<int> (step.appended.size()));
            handedOver += static_cast<std::int64_t> (step.appended.size());
            EXPECT_EQ (timeline.getPosition(), handedOver);
            continue;
        }
        std::vector<float> samples ((size_t) step.consumed);
        ASSERT_EQ (timeline.getQueue().read (samples.data(), step.consumed), step.consumed);
        timeline.advance (step.consumed);
        stream.insert (stream.end(), samples.begin(), samples.end());
    }
    EXPECT_EQ (stream, c.expectedStream);
}

INSTANTIATE_TEST_SUITE_P (
    InputTimeline, InputTimelineFullQueue,
    testing::Values (
        FullQueueCase { "WhatDoesNotFitEntersAsSilenceOnceThereIsRoom",
                        8,
                        2,
                        { { { 1, 2, 3 } }, { { 4, 5, 6, 7 } }, { {}, 4 }, { { 8, 9 } }, { {}, 7 } },
                        { 0, 0, 1, 2, 3, 4, 5, 0, 0, 8, 9 } },
        FullQueueCase { "SamplesThatComeWhileSilenceIsOwedAreOwedToo",
                        8,
                        0,
                        { { { 1, 2, 3, 4, 5, 6, 7 } }, { { 8, 9, 10 } }, { {}, 1 }, { { 11 } }, { {}, 7 }, { { 12 } }, { {}, 4 } },
                        { 1, 2, 3, 4, 5, 6, 7, 0, 0, 0, 0, 12 } },
        FullQueueCase { "AQueueWithRoomTakesEverything",
                        64,
                        3,
                        { { { 1, 2 } }, { { 3 } }, { {}, 5 }, { { 4, 5, 6 } }, { {}, 1 } },
                        { 0, 0, 0, 1, 2, 3 } }),
    [] (const auto& testInfo) { return testInfo.param.name; });

TEST (InputTimeline, AResetStartsTheStreamAgainWithItsLookBack)
{
    InputTimeline timeline;
    timeline.setCapacity (8);
    timeline.reset (0);
    const std::vector<float> block { 1, 2, 3, 4, 5, 6, 7, 8, 9 };
    timeline.append (block.data(), 9); // two owed

    timeline.reset (3);
    EXPECT_EQ (timeline.getPosition(), 0);
    EXPECT_EQ (timeline.getNumReady(), 3);
    timeline.append (block.data(), 2); // nothing owed any more: the samples come straight after
    std::vector<float> samples (5);
    timeline.getQueue().read (samples.data(), 5);
    EXPECT_EQ (samples, (std::vector<float> { 0, 0, 0, 1, 2 }));
}
} // namespace
