#pragma once

#include "engine/notes/MidiNoteSource.h"
#include "engine/pipeline/FeatureSource.h"

namespace klov
{
/** The instrument's frame features: its note source, whose queued note events each frame
    applies up to the frame's start before it asks for the frame's pitch and envelope. The
    instrument's block input step (NoteInputStep) fills the same note source's queue. */
class NoteFeatureSource final : public FeatureSource
{
public:
    void prepare (double sampleRate, int frameSize, int hopSize) override;
    void reset() noexcept override;
    int inputNeededForFrame (int frameSize, int hopSize) const noexcept override;
    int outputLead (int frameSize, int hopSize) const noexcept override;
    int analysisDelay (double) const noexcept override { return 0; }
    void beginFrame (std::int64_t frameStart) noexcept override;
    void idle() noexcept override;
    AudioFeatures nextFeatures (const AudioFifo& input) noexcept override;

    /** The note source behind the features, whose producer side the input step uses. */
    MidiNoteSource& getNoteSource() noexcept { return noteSource; }

private:
    MidiNoteSource noteSource;
};
} // namespace klov
