#include "engine/pipeline/OutputTimeline.h"

namespace klov
{
void OutputTimeline::prepare (int capacity, int newPlacement, bool newFramesExpected)
{
    queue.setCapacity (capacity);
    placement = newPlacement;
    framesExpected = newFramesExpected;
}

void OutputTimeline::reset() noexcept
{
    queue.reset();
    leadIn = framesExpected ? placement : 0;
    owed = 0;
    dropouts = 0;
    droppedSamples = 0;
}

bool OutputTimeline::pull (float* destination, int count) noexcept
{
    if (count <= 0)
        return false;

    // Before the first frame's position the output timeline is silent.
    const int silent = juce::jmin (leadIn, count);
    juce::FloatVectorOperations::clear (destination, silent);
    leadIn -= silent;
    int filled = silent;

    // What was played as silence because it came late is dropped when it comes.
    if (owed > 0)
    {
        const auto skipped = juce::jmin<std::int64_t> (owed, queue.getNumReady());
        queue.advance (static_cast<int> (skipped));
        owed -= skipped;
    }

    int fromFrames = 0;
    if (owed == 0)
    {
        fromFrames = queue.read (destination + filled, count - filled);
        queue.advance (fromFrames);
        filled += fromFrames;
    }

    if (const int missing = count - filled; missing > 0)
    {
        juce::FloatVectorOperations::clear (destination + filled, missing);
        if (framesExpected) // before prepare there is no timeline to keep
        {
            owed += missing;
            dropouts.store (dropouts.load() + 1);
            droppedSamples.store (droppedSamples.load() + missing);
        }
    }

    return fromFrames > 0;
}
} // namespace klov
