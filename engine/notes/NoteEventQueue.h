#pragma once

#include <juce_core/juce_core.h>

#include <array>
#include <cstdint>

/** One thing the audio thread hands to the note source: a MIDI event or an envelope value, with
    the input stream position (in host samples since the pipeline's reset) it belongs to. */
struct NoteEvent
{
    enum class Kind : std::uint8_t
    {
        noteOn,     // number = note, value = velocity / 127
        noteOff,    // number = note
        pitchWheel, // number = 14-bit wheel position, 8192 = centre
        attack,     // value = seconds
        decay,      // value = seconds
        sustain,    // value = level 0..1
        release     // value = seconds
    };

    Kind kind = Kind::noteOn;
    int number = 0;
    float value = 0.0f;
    std::int64_t position = 0;
};

/** Lock-free queue of NoteEvents between exactly one producer (the host's audio thread) and one
    consumer (the frame loop). Storage is fixed: nothing allocates, nothing waits.

    4096 slots, one always free (AbstractFifo semantics), so it holds 4095 events. The audio
    thread queues a block's MIDI events, and the four envelope values after them when the block
    had MIDI or the values changed; the frame loop takes each event at the frame it belongs to,
    at most a block and a few timer periods (5 ms each) after it was queued. That covers the densest
    MIDI a host sends many times over. When the queue is full anyway, the newest event is
    dropped. */
class NoteEventQueue
{
public:
    static constexpr int capacity = 4096;

    /** Producer: appends the event; returns false and stores nothing when the queue is full.
        Wait-free, no allocation. */
    bool push (const NoteEvent& event) noexcept
    {
        int start1 = 0, size1 = 0, start2 = 0, size2 = 0;
        fifo.prepareToWrite (1, start1, size1, start2, size2);

        if (size1 + size2 == 0)
            return false;

        slots[static_cast<size_t> (size1 > 0 ? start1 : start2)] = event;
        fifo.finishedWrite (1);
        return true;
    }

    /** Consumer: events waiting. */
    int getNumReady() const noexcept { return fifo.getNumReady(); }

    /** Consumer: copies the oldest event into `event` without taking it; returns false when the
        queue is empty. */
    bool peek (NoteEvent& event) const noexcept
    {
        int start1 = 0, size1 = 0, start2 = 0, size2 = 0;
        fifo.prepareToRead (1, start1, size1, start2, size2);

        if (size1 + size2 == 0)
            return false;

        event = slots[static_cast<size_t> (size1 > 0 ? start1 : start2)];
        return true;
    }

    /** Consumer: takes the oldest event into `event`; returns false when the queue is empty. */
    bool pop (NoteEvent& event) noexcept
    {
        int start1 = 0, size1 = 0, start2 = 0, size2 = 0;
        fifo.prepareToRead (1, start1, size1, start2, size2);

        if (size1 + size2 == 0)
            return false;

        event = slots[static_cast<size_t> (size1 > 0 ? start1 : start2)];
        fifo.finishedRead (1);
        return true;
    }

private:
    juce::AbstractFifo fifo { capacity };
    std::array<NoteEvent, capacity> slots {};
};
