#pragma once

#include <cstdint>

namespace juce
{
class MidiBuffer;
}

namespace klov
{
/** What the block routine does with a piece of a host block before its samples enter the input
    queue: the other half of what tells the two plug-ins apart. The instrument's queues the
    block's MIDI and envelope for its note source; the effect's makes the input safe to analyse.
    The plug-in's entry point chooses one; the pipeline owns it.

    Threads: reset while the frame loop and the audio thread are stopped; take on the audio
    thread, without lock or allocation. */
class BlockInputStep
{
public:
    virtual ~BlockInputStep() = default;

    /** The stream starts again. */
    virtual void reset() noexcept = 0;

    /** The piece [first, first + count) of a host block: `samples` points at its first sample
        (which the step may change in place), `midi` is the whole block's MIDI, `lastPiece` says
        the piece ends the block (its step takes the block's remaining events), and
        `streamPosition` is the input position of the piece's first sample. */
    virtual void take (float* samples, int count, const juce::MidiBuffer& midi, int first, bool lastPiece,
                       std::int64_t streamPosition) noexcept = 0;
};
} // namespace klov
