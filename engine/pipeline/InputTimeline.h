#pragma once

#include "engine/pipeline/AudioFifo.h"

#include <cstdint>

namespace klov
{
/** The input side of the stream's timeline: the queue the frame loop reads its windows from, and
    the input position, the samples handed over since the stream started.

    Samples reach the frame loop in stream order, each at its own position: what does not fit
    into a full queue is owed and enters it as silence once there is room, and samples that come
    while silence is owed are owed too. So frame k always covers input positions
    [k × hop, (k + 1) × hop), however late the frame loop is.

    Threads: setCapacity and reset while neither side runs (message thread); append on the audio
    thread; the queue's consumer side on the frame loop. Nothing but setCapacity allocates. */
class InputTimeline
{
public:
    /** Sizes the queue to `capacity` slots; allocates when that changes. Reset before use. */
    void setCapacity (int capacity) { queue.setCapacity (capacity); }

    /** Back to the stream's start: position 0, nothing owed, and the queue holding `lookBack`
        samples of the silence before the stream, which the first analysis window reaches back
        into. */
    void reset (int lookBack) noexcept;

    /** Audio thread: `count` samples on at the input position (silence for what did not fit
        before), and the position on by `count`. */
    void append (const float* samples, int count) noexcept;

    /** Input samples handed over since the reset. The audio thread's. */
    std::int64_t getPosition() const noexcept { return position; }

    /** Frame loop: the queue, whose head is the next frame's window. */
    const AudioFifo& getQueue() const noexcept { return queue; }
    /** Frame loop: consumes `count` samples, a frame's hop. */
    void advance (int count) noexcept { queue.advance (count); }

    /** Samples waiting in the queue. Any thread (a snapshot). */
    int getNumReady() const noexcept { return queue.getNumReady(); }

private:
    AudioFifo queue;
    std::int64_t position = 0; // input samples handed over since the reset
    int owed = 0;              // of those, samples the full queue will get as silence
};
} // namespace klov
