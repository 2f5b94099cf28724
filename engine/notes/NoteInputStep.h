#pragma once

#include "engine/pipeline/BlockInputStep.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>

class MidiNoteSource;

namespace klov
{
/** The instrument's block input step: the block's MIDI events and then the four envelope
    parameters queued in the note source, each at its input stream position. The samples
    themselves only pace the frames and pass unchanged. Audio thread; no lock, no allocation. */
class NoteInputStep final : public BlockInputStep
{
public:
    NoteInputStep (MidiNoteSource& noteSource, juce::AudioProcessorValueTreeState& parameters);

    void reset() noexcept override;
    void take (float* samples, int count, const juce::MidiBuffer& midi, int first, bool lastPiece,
               std::int64_t streamPosition) noexcept override;

private:
    MidiNoteSource& noteSource;
    juce::AudioProcessorValueTreeState& parameters;
    std::array<float, 4> envelopeQueued {}; // the envelope values last queued
};
} // namespace klov
