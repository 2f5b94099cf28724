// The instrument's two parts without a pipeline: its input step queues a block's MIDI and
// envelope at their stream positions, and its feature source applies them frame by frame.
#include "engine/common/FeatureScaling.h"
#include "engine/notes/NoteFeatureSource.h"
#include "engine/notes/NoteInputStep.h"
#include "engine/pipeline/AudioFifo.h"
#include "tests/support/ParameterStateFixture.h"

#include <gtest/gtest.h>

namespace
{
constexpr double rate = 48000.0;
constexpr int frameSize = 3072, hop = 960;

struct InstrumentParts
{
    InstrumentParts()
    {
        source.prepare (rate, frameSize, hop);
        source.reset();
        step.reset();
    }

    /** One block of `count` samples at `position`, with a note-on at block sample `at`. */
    void noteOnInBlock (int note, int at, int count, std::int64_t position)
    {
        juce::MidiBuffer midi;
        midi.addEvent (juce::MidiMessage::noteOn (1, note, 1.0f), at);
        std::vector<float> samples (static_cast<size_t> (count));
        step.take (samples.data(), count, midi, 0, true, position);
    }

    klov::test::ParameterStateFixture parameters;
    klov::NoteFeatureSource source;
    klov::NoteInputStep step { source.getNoteSource(), parameters.parameters() };
    AudioFifo queue;
};

TEST (NoteFeatureSource, AFrameHearsTheNotesQueuedUpToItsStartAndNoLater)
{
    InstrumentParts parts;
    EXPECT_EQ (parts.source.inputNeededForFrame (frameSize, hop), frameSize - hop + 1);

    // A note-on in the middle of the second frame's hop: the first two frames are silent, the
    // third plays it.
    parts.noteOnInBlock (72, 1500, 2048, 0);
    std::vector<klov::AudioFeatures> frames;
    for (int k = 0; k < 3; ++k)
    {
        parts.source.beginFrame (static_cast<std::int64_t> (k) * hop);
        frames.push_back (parts.source.nextFeatures (parts.queue));
    }
    EXPECT_EQ (frames[0].pwScaled, 0.0f);
    EXPECT_EQ (frames[1].pwScaled, 0.0f);
    EXPECT_GT (frames[2].pwScaled, 0.0f);
    EXPECT_FLOAT_EQ (frames[2].f0Hz, klov::midiToHz (72, 8192));
}

TEST (NoteFeatureSource, WhileNothingPlaysIdleTakesTheQueuedEventsSoTheQueueNeverFills)
{
    InstrumentParts parts;
    // Far more blocks than the event queue holds, each with a note-on, and the frame loop idle
    // after each: the last note is the one that sounds once frames run.
    for (int i = 0; i < 5000; ++i)
    {
        parts.noteOnInBlock (40 + i % 40, 0, 64, static_cast<std::int64_t> (i) * 64);
        parts.source.idle();
    }
    parts.source.beginFrame (5000 * 64);
    const auto features = parts.source.nextFeatures (parts.queue);
    EXPECT_FLOAT_EQ (features.f0Hz, klov::midiToHz (40 + 4999 % 40, 8192));
}
} // namespace
