#include "engine/notes/NoteFeatureSource.h"

namespace klov
{
void NoteFeatureSource::prepare (double sampleRate, int, int hopSize)
{
    noteSource.prepare (sampleRate, hopSize);
}

void NoteFeatureSource::reset() noexcept
{
    // The events queued for the old stream are applied now, so that a held note lives on.
    noteSource.restartStream();
}

int NoteFeatureSource::inputNeededForFrame (int frameSize, int hopSize) const noexcept
{
    // Only the block that holds the frame's first sample, whose note events are then all queued.
    return frameSize - hopSize + 1;
}

int NoteFeatureSource::outputLead (int, int) const noexcept
{
    // A frame plays the notes that are on at its start from its first sample: a note-on on a
    // frame boundary sounds exactly the latency after it.
    return 0;
}

void NoteFeatureSource::beginFrame (std::int64_t frameStart) noexcept
{
    noteSource.applyEventsUpTo (frameStart);
}

void NoteFeatureSource::idle() noexcept
{
    // Nothing plays, so there is no frame to time the events by; taking them now keeps the
    // queue from filling.
    noteSource.applyQueuedEvents();
}

AudioFeatures NoteFeatureSource::nextFeatures (const AudioFifo&) noexcept
{
    return noteSource.nextFeatures();
}
} // namespace klov
