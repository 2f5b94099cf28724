#pragma once

#include "engine/FrameRecords.h"
#include "engine/NoteEventQueue.h"

#include <juce_audio_basics/juce_audio_basics.h>

/** Frequency in Hz of a MIDI note with the pitch wheel at `pitchWheel` (0..16383, 8192 = centre,
    full travel ±2 semitones): 2^((note − 69) / 12 + (wheel − 8192) / 4096 / 12) × 440, every step
    in single precision in that order. Any thread. */
float midiToHz (int note, int pitchWheel) noexcept;

/** The instrument's feature source: monophonic, last-note priority. The pitch of the last note
    (with pitch bend) and a power value of an ADSR envelope times the note's velocity.

    The audio thread only queues (processMidi and the four setters); the frame loop applies what
    was queued (applyQueuedEvents) and asks for one frame's features at a time (nextFeatures).
    Everything but the queue belongs to the frame loop. */
class MidiNoteSource
{
public:
    MidiNoteSource() = default;

    //==============================================================================================
    // Producer side: the host's audio thread, once per block, MIDI first. Wait-free, no allocation.
    // When the queue is full the newest event is dropped.

    /** Queues the block's note-ons, note-offs (a note-on with velocity 0 is one) and pitch-wheel
        moves, in buffer order, on every channel; everything else is ignored. */
    void processMidi (const juce::MidiBuffer& midi) noexcept;

    void setAttack (float seconds) noexcept;
    void setDecay (float seconds) noexcept;
    void setSustain (float level) noexcept;
    void setRelease (float seconds) noexcept;

    //==============================================================================================
    // Consumer side: the frame loop's thread. No allocation.

    /** Host rate and host-rate samples per frame. Called while the frame loop is stopped; the
        envelope's rates follow at the next envelope value applied. */
    void prepare (double sampleRate, int hopSize) noexcept;

    /** Applies every event queued so far, in order. Envelope values are given to the envelope each
        time, changed or not, which also replaces a running release's slope by
        sustain / (release × rate). */
    void applyQueuedEvents() noexcept;

    /** One frame's features: f0Hz from the last note and the wheel; pwScaled = the envelope after
        advancing it hopSize samples, times the velocity (0 with hopSize 0). powerDb and f0Scaled
        are 0. */
    klov::AudioFeatures nextFeatures() noexcept;

private:
    void queue (NoteEvent::Kind kind, int number, float value) noexcept;
    void apply (const NoteEvent& event) noexcept;

    int hopSize = 0;
    int pitchWheel = 8192;
    float note = 69.0f;
    float velocity = 0.0f;
    juce::ADSR adsr;
    juce::ADSR::Parameters params { 0.1f, 0.1f, 1.0f, 0.1f };
    NoteEventQueue eventQueue;

    JUCE_DECLARE_NON_COPYABLE (MidiNoteSource)
};
