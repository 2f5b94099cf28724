#pragma once

#include "engine/common/FrameRecords.h"
#include "engine/notes/NoteEventQueue.h"

#include <juce_audio_basics/juce_audio_basics.h>

/** The instrument's feature source: monophonic, last-note priority. The pitch of the last note
    (with pitch bend) and a power value of an ADSR envelope times the note's velocity.

    The audio thread only queues (processMidi or queueMessage, and the four setters), each event
    with the input stream position it belongs to; the frame loop applies what was queued up to the
    start of the frame it renders (applyEventsUpTo) and asks for one frame's features at a time
    (nextFeatures). Everything but the queue and the producer's position belongs to the frame
    loop. */
class MidiNoteSource
{
public:
    MidiNoteSource() = default;

    //==============================================================================================
    // Producer side: the host's audio thread, once per block, MIDI first. Wait-free, no allocation.
    // When the queue is full the newest event is dropped.

    /** Queues the block's note-ons, note-offs (a note-on with velocity 0 is one) and pitch-wheel
        moves, in buffer order, on every channel; everything else is ignored. Each goes at
        blockStart plus its sample position, clamped into the block's blockLength samples (with
        blockLength 0, every event at blockStart). Returns the number of events queued. */
    int processMidi (const juce::MidiBuffer& midi, std::int64_t blockStart = 0, int blockLength = 0) noexcept;

    /** Queues one message at an input stream position when it is a note-on, note-off or
        pitch-wheel move; returns whether it was one. Positions must not decrease from one call
        to the next. */
    bool queueMessage (const juce::MidiMessageMetadata& message, std::int64_t position) noexcept;

    /** The envelope values, each queued at the position of the last event queued, so they apply
        right after it. Return false when the queue was full. */
    bool setAttack (float seconds) noexcept;
    bool setDecay (float seconds) noexcept;
    bool setSustain (float level) noexcept;
    bool setRelease (float seconds) noexcept;

    //==============================================================================================
    // Consumer side: the frame loop's thread. No allocation.

    /** Host rate and host-rate samples per frame. Called while the frame loop is stopped; the
        envelope's rates follow at the next envelope value applied. */
    void prepare (double sampleRate, int hopSize) noexcept;

    /** Applies every event queued so far, in order. Envelope values are given to the envelope each
        time, changed or not, which also replaces a running release's slope by
        sustain / (release × rate). */
    void applyQueuedEvents() noexcept;

    /** Applies, in order, the events queued for input stream positions up to `position`; later
        ones wait for a later frame. */
    void applyEventsUpTo (std::int64_t position) noexcept;

    /** The input stream starts again at position 0: applies everything queued and resets the
        producer's position. Only while neither side runs. */
    void restartStream() noexcept;

    /** One frame's features: f0Hz from the last note and the wheel; pwScaled = the envelope after
        advancing it hopSize samples, times the velocity (0 with hopSize 0). powerDb and f0Scaled
        are 0. */
    klov::AudioFeatures nextFeatures() noexcept;

private:
    bool queue (NoteEvent::Kind kind, int number, float value) noexcept;
    void apply (const NoteEvent& event) noexcept;

    std::int64_t producerPosition = 0; // the audio thread's: where the last event was queued

    int hopSize = 0;
    int pitchWheel = 8192;
    float note = 69.0f;
    float velocity = 0.0f;
    juce::ADSR adsr;
    juce::ADSR::Parameters params { 0.1f, 0.1f, 1.0f, 0.1f };
    NoteEventQueue eventQueue;

    JUCE_DECLARE_NON_COPYABLE (MidiNoteSource)
};
