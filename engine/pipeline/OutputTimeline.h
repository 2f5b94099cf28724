#pragma once

#include "engine/pipeline/AudioFifo.h"

#include <atomic>
#include <cstdint>

namespace klov
{
/** The output side of the stream's timeline: the queue of rendered hops and the audio thread's
    reading of it, sample position by sample position.

    The frames' samples begin `placement` samples after the stream starts; before that the output
    is silent. A sample that has not been rendered when its position is played plays as silence,
    is counted with its block as a dropout, and is skipped when it comes, so every later sample
    still plays at its own position: the timeline never shifts.

    Threads: prepare and reset while neither side runs (message thread); push on the frame loop,
    pull on the audio thread, the two meeting only in the lock-free queue; the counters from any
    thread. Nothing but prepare allocates. */
class OutputTimeline
{
public:
    /** Sizes the queue to `capacity` slots (allocating when that changes) and fixes where the
        first frame's samples play. Without frames to come (`framesExpected` false: no host rate
        yet) there is no timeline to keep: nothing is owed and no dropout counted. Reset before
        the first pull. */
    void prepare (int capacity, int placement, bool framesExpected);

    /** Back to the stream's start: queue empty, the lead-in before the first frame to play,
        nothing owed, counters zero. */
    void reset() noexcept;

    /** Frame loop: appends a rendered hop (channel 0); what does not fit is dropped. */
    void push (const juce::AudioBuffer<float>& hop) noexcept { queue.push (hop); }

    /** Audio thread: the next `count` samples of the timeline into `destination`: silence in
        the lead-in, the rendered samples where they are there, silence (and a dropout) where
        they are not. Returns whether any sample came from a frame. */
    bool pull (float* destination, int count) noexcept;

    /** Rendered samples waiting. Any thread (a snapshot). */
    int getNumReady() const noexcept { return queue.getNumReady(); }

    /** Pulls that came short since the reset, and the samples they missed. Any thread. */
    int getNumDropouts() const noexcept { return dropouts.load(); }
    std::int64_t getNumDroppedSamples() const noexcept { return droppedSamples.load(); }

private:
    AudioFifo queue;
    int placement = 0;
    bool framesExpected = false;

    // The audio thread's.
    int leadIn = 0;        // samples before the first frame's, still to play
    std::int64_t owed = 0; // samples played as silence, to skip when they come
    std::atomic<int> dropouts { 0 };
    std::atomic<std::int64_t> droppedSamples { 0 };
};
} // namespace klov
