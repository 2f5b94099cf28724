#include "engine/notes/NoteInputStep.h"

#include "engine/notes/MidiNoteSource.h"
#include "engine/parameters/FiniteParameters.h"

#include <limits>

namespace klov
{
NoteInputStep::NoteInputStep (MidiNoteSource& source, juce::AudioProcessorValueTreeState& parameterState)
    : noteSource (source), parameters (parameterState)
{
    reset();
}

void NoteInputStep::reset() noexcept
{
    envelopeQueued.fill (std::numeric_limits<float>::quiet_NaN());
}

void NoteInputStep::take (float*, int count, const juce::MidiBuffer& midi, int first, bool lastPiece,
                          std::int64_t streamPosition) noexcept
{
    // An event past the block's end (a host's rounding) still belongs to its last sample.
    const int lastSample = juce::jmax (0, count - 1);
    int queued = 0;
    for (auto it = midi.findNextSamplePosition (first); it != midi.cend(); ++it)
    {
        const auto message = *it;
        if (! lastPiece && message.samplePosition >= first + count)
            break;
        const int offset = juce::jlimit (0, lastSample, message.samplePosition - first);
        queued += noteSource.queueMessage (message, streamPosition + offset) ? 1 : 0;
    }

    // After the MIDI, so that a release takes its slope from the sustain level; otherwise only
    // when a value changed, since applying the same values again changes nothing.
    const std::array<float, 4> values { readParameter (parameters, "Attack"), readParameter (parameters, "Decay"),
                                        readParameter (parameters, "Sustain"), readParameter (parameters, "Release") };
    if (queued == 0 && values == envelopeQueued)
        return;

    const bool allQueued = noteSource.setAttack (values[0]) && noteSource.setDecay (values[1])
                           && noteSource.setSustain (values[2]) && noteSource.setRelease (values[3]);
    envelopeQueued = values;
    if (! allQueued)
        envelopeQueued.fill (std::numeric_limits<float>::quiet_NaN()); // tried again next block
}
} // namespace klov
