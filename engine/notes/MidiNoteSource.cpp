/*
 * Turns MIDI and envelope settings into per-frame pitch and power features across two threads. The
 * audio thread keeps only note and pitch-wheel messages from the raw bytes and pushes them as
 * NoteEvents, each stamped with producerPosition, which only grows until restartStream sets it
 * back to 0. The frame loop pops those events and, through apply, updates the note, velocity,
 * wheel and ADSR; nextFeatures then reads that state once per frame. The envelope setters stamp
 * their events with the last MIDI position, so they sort right behind that block's notes.
 */
#include "engine/notes/MidiNoteSource.h"

#include "engine/common/FeatureScaling.h"

int MidiNoteSource::processMidi (const juce::MidiBuffer& midi, std::int64_t blockStart, int blockLength) noexcept
{
    // Sample positions are clamped to 0..lastSample. With blockLength 256, an event at 300 goes to
    // 255; with blockLength 0 or 1, lastSample is 0, so every event lands at blockStart.
    const int lastSample = juce::jmax (0, blockLength - 1);
    int queued = 0;

    for (const auto metadata : midi)
        queued += queueMessage (metadata, blockStart + juce::jlimit (0, lastSample, metadata.samplePosition)) ? 1 : 0;

    // Raised even for a block with no MIDI, so envelope values queued after this call carry this
    // block's position rather than an older one.
    producerPosition = juce::jmax (producerPosition, blockStart);
    return queued;
}

bool MidiNoteSource::queueMessage (const juce::MidiMessageMetadata& message, std::int64_t position) noexcept
{
    // The raw bytes, not juce::MidiMessage: building a message copies long SysEx to the heap.
    if (message.numBytes < 3)
        return false;

    // Masking the low nibble drops the channel number, which is how every channel is accepted.
    const int status = message.data[0] & 0xf0;
    const int data1 = message.data[1];
    const int data2 = message.data[2];
    if (status != 0x80 && status != 0x90 && status != 0xe0)
        return false;

    // Raised only for accepted messages; jmax keeps the stamped positions from decreasing, which
    // applyEventsUpTo depends on.
    producerPosition = juce::jmax (producerPosition, position);

    // A note-on with velocity 0 falls through to note-off. Velocity 127 gives 1.0 and 64 gives
    // about 0.504.
    if (status == 0x90 && data2 > 0)
        queue (NoteEvent::Kind::noteOn, data1, static_cast<float> (data2) * (1.0f / 127.0f));
    else if (status == 0x80 || status == 0x90)
        queue (NoteEvent::Kind::noteOff, data1, 0.0f);
    else
        queue (NoteEvent::Kind::pitchWheel, data2 * 128 + data1, 0.0f);
    return true;
}

bool MidiNoteSource::setAttack (float seconds) noexcept
{
    return queue (NoteEvent::Kind::attack, 0, seconds);
}

bool MidiNoteSource::setDecay (float seconds) noexcept
{
    return queue (NoteEvent::Kind::decay, 0, seconds);
}

bool MidiNoteSource::setSustain (float level) noexcept
{
    return queue (NoteEvent::Kind::sustain, 0, level);
}

bool MidiNoteSource::setRelease (float seconds) noexcept
{
    return queue (NoteEvent::Kind::release, 0, seconds);
}

bool MidiNoteSource::queue (NoteEvent::Kind kind, int number, float value) noexcept
{
    return eventQueue.push ({ kind, number, value, producerPosition }); // full: the newest event is dropped
}

void MidiNoteSource::prepare (double sampleRate, int newHopSize) noexcept
{
    hopSize = newHopSize;
    adsr.setSampleRate (sampleRate);
}

void MidiNoteSource::applyQueuedEvents() noexcept
{
    // Only what is there now: a producer that keeps queueing cannot hold the frame loop here.
    NoteEvent event;

    for (int remaining = eventQueue.getNumReady(); remaining > 0 && eventQueue.pop (event); --remaining)
        apply (event);
}

void MidiNoteSource::applyEventsUpTo (std::int64_t position) noexcept
{
    // Positions never decrease along the queue, so the events due are the ones at its head.
    NoteEvent event;

    for (int remaining = eventQueue.getNumReady(); remaining > 0 && eventQueue.peek (event); --remaining)
    {
        // With position 1000 and the head at 1024, the head stays queued, and so does everything
        // behind it.
        if (event.position > position)
            return;
        eventQueue.pop (event);
        apply (event);
    }
}

void MidiNoteSource::restartStream() noexcept
{
    applyQueuedEvents();
    // Applying first leaves no event with an old-stream position that would wait behind the new
    // stream's frame positions, which start again from 0.
    producerPosition = 0;
}

void MidiNoteSource::apply (const NoteEvent& event) noexcept
{
    switch (event.kind)
    {
        case NoteEvent::Kind::noteOn:
            // The envelope is retriggered without a release, and the new note replaces the old
            // one: last-note priority.
            adsr.noteOn();
            note = static_cast<float> (event.number);
            velocity = event.value;
            return;

        case NoteEvent::Kind::noteOff:
            // Only the sounding note releases. If 60 is held, 64 is pressed and then 60 is let go,
            // 64 keeps sounding.
            if (static_cast<float> (event.number) == note)
                adsr.noteOff();
            return;

        case NoteEvent::Kind::pitchWheel:
            pitchWheel = event.number;
            return;

        // Only these four kinds break rather than return, so the envelope gets new parameters only
        // for envelope values.
        case NoteEvent::Kind::attack:
            params.attack = event.value;
            break;
        case NoteEvent::Kind::decay:
            params.decay = event.value;
            break;
        case NoteEvent::Kind::sustain:
            params.sustain = event.value;
            break;
        case NoteEvent::Kind::release:
            params.release = event.value;
            break;
    }

    adsr.setParameters (params);
}

klov::AudioFeatures MidiNoteSource::nextFeatures() noexcept
{
    klov::AudioFeatures features {};
    features.f0Hz = klov::midiToHz (static_cast<int> (note), pitchWheel);

    // With hopSize 0 the envelope is not advanced and pwScaled stays 0.
    if (hopSize > 0)
    {
        float level = 0.0f;

        // Only the last of the hopSize samples is kept. With a hop of 128, the envelope moves 128
        // samples and its 128th value is the frame's level.
        for (int i = 0; i < hopSize; ++i)
            level = adsr.getNextSample();

        features.pwScaled = level * velocity;
    }

    return features;
}
