#include "engine/pipeline/InputTimeline.h"

namespace klov
{
void InputTimeline::reset (int lookBack) noexcept
{
    queue.reset();
    queue.pushSilence (juce::jmax (0, lookBack));
    position = 0;
    owed = 0;
}

void InputTimeline::append (const float* samples, int count) noexcept
{
    // Samples must reach the frame loop in stream order: while silence is owed for samples that
    // did not fit, new ones are owed too.
    if (owed > 0)
        owed -= queue.pushSilence (owed);
    const int appended = owed > 0 ? 0 : queue.push (samples, count);
    owed += count - appended;
    position += count;
}
} // namespace klov
