#include "engine/notes/MidiNoteSource.h"
#include "engine/common/FeatureScaling.h"
#include "tests/support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <initializer_list>
#include <vector>

namespace
{
constexpr double hostRate = 44100.0;
constexpr int hop = 882; // 20 ms at 44100 Hz

// The reference frequency, in double precision: 440 × 2^((note − 69 + (wheel − 8192) / 4096) / 12).
double referenceHz (int note, int wheel)
{
    return 440.0 * std::pow (2.0, (note - 69 + (wheel - 8192) / 4096.0) / 12.0);
}

struct Envelope
{
    float attack = 0.1f, decay = 0.1f, sustain = 1.0f, release = 0.1f;
};

std::vector<juce::uint8> noteOn (int note, int velocity, int channel = 1)
{
    return { static_cast<juce::uint8> (0x90 | (channel - 1)), static_cast<juce::uint8> (note),
             static_cast<juce::uint8> (velocity) };
}

std::vector<juce::uint8> noteOff (int note, int channel = 1)
{
    return { static_cast<juce::uint8> (0x80 | (channel - 1)), static_cast<juce::uint8> (note), 64 };
}

std::vector<juce::uint8> pitchWheel (int value, int channel = 1)
{
    return { static_cast<juce::uint8> (0xe0 | (channel - 1)), static_cast<juce::uint8> (value & 0x7f),
             static_cast<juce::uint8> ((value >> 7) & 0x7f) };
}

/** Drives a note source as the pipeline does: per host block its MIDI and the four envelope
    values on the audio side, then the frame loop applies them and takes frames. */
class NoteSourceTest : public ::testing::Test
{
protected:
    void SetUp() override { source.prepare (hostRate, hop); }

    void block (std::initializer_list<std::vector<juce::uint8>> messages = {})
    {
        juce::MidiBuffer midi;
        int position = 0;

        for (const auto& message : messages)
            midi.addEvent (message.data(), (int) message.size(), position++);

        source.processMidi (midi);
        source.setAttack (envelope.attack);
        source.setDecay (envelope.decay);
        source.setSustain (envelope.sustain);
        source.setRelease (envelope.release);
        source.applyQueuedEvents();
    }

    klov::AudioFeatures frame() { return source.nextFeatures(); }

    /** Power of the frame after `count` frames, the others discarded. */
    float powerAfterFrames (int count)
    {
        float power = 0.0f;

        for (int i = 0; i < count; ++i)
            power = frame().pwScaled;

        return power;
    }

    MidiNoteSource source;
    Envelope envelope;
};

TEST_F (NoteSourceTest, IdleSourcePlaysA440AtZeroPower)
{
    block();
    const auto features = frame();
    EXPECT_EQ (features.f0Hz, 440.0f);
    EXPECT_EQ (features.pwScaled, 0.0f);
    EXPECT_EQ (features.powerDb, 0.0f);
    EXPECT_EQ (features.f0Scaled, 0.0f);
}

TEST_F (NoteSourceTest, FirstFrameOfANoteIsOneHopIntoTheAttack)
{
    block ({ noteOn (60, 127) });
    const auto features = frame();

    EXPECT_NEAR (features.f0Hz, referenceHz (60, 8192), 261.6256 * 1e-6);
    // 882 of the 4410 attack samples; velocity 127 scales by exactly 1. The envelope adds its
    // slope 882 times in float: each add rounds by at most 2^-26 here, so 882 × 1.5e-8 at worst.
    EXPECT_NEAR (features.pwScaled, 882.0 / 4410.0, 1.5e-5);
    EXPECT_EQ (127.0f * (1.0f / 127.0f), 1.0f);

    // Velocity scales the power linearly.
    MidiNoteSource quieter;
    quieter.prepare (hostRate, hop);
    juce::MidiBuffer midi;
    const auto on = noteOn (60, 64);
    midi.addEvent (on.data(), 3, 0);
    quieter.processMidi (midi);
    quieter.applyQueuedEvents();
    EXPECT_NEAR (quieter.nextFeatures().pwScaled, features.pwScaled * 64.0f / 127.0f, 1e-6);
}

TEST_F (NoteSourceTest, LastNoteHasPriorityAndOnlyItsNoteOffReleases)
{
    block ({ noteOn (60, 100) });
    frame();
    block ({ noteOn (64, 100) });
    const float afterSecondNote = frame().pwScaled;

    block ({ noteOff (60) }); // not the held note: ignored
    const auto stillHeld = frame();
    EXPECT_NEAR (stillHeld.f0Hz, referenceHz (64, 8192), 330.0 * 1e-6);
    EXPECT_GT (stillHeld.pwScaled, afterSecondNote); // still in its attack

    block ({ noteOff (64) });
    const auto released = frame();
    EXPECT_LT (released.pwScaled, stillHeld.pwScaled);
    EXPECT_NEAR (released.f0Hz, referenceHz (64, 8192), 330.0 * 1e-6); // the pitch stays

    EXPECT_EQ (powerAfterFrames (10), 0.0f); // a 0.1 s release is over within 0.2 s
}

TEST_F (NoteSourceTest, NoteOnWithVelocityZeroReleasesThatNoteOnly)
{
    block ({ noteOn (60, 100) });
    const float first = frame().pwScaled;

    block ({ noteOn (62, 0) }); // another note's "off": ignored
    const auto held = frame();
    EXPECT_GT (held.pwScaled, first);
    EXPECT_NEAR (held.f0Hz, referenceHz (60, 8192), 262.0 * 1e-6); // not taken as a new note

    block ({ noteOn (60, 0) });
    EXPECT_LT (frame().pwScaled, held.pwScaled);
    EXPECT_EQ (powerAfterFrames (10), 0.0f);
}

TEST_F (NoteSourceTest, PitchWheelSpansTwoSemitonesOnAnyChannel)
{
    struct Case
    {
        int wheel, channel;
    };

    block ({ noteOn (69, 100, 3) });

    for (const auto c : { Case { 0, 1 }, Case { 8192, 16 }, Case { 16383, 10 }, Case { 4096, 2 } })
    {
        block ({ pitchWheel (c.wheel, c.channel) });
        const double expected = referenceHz (69, c.wheel);
        EXPECT_NEAR (frame().f0Hz, expected, expected * 1e-6) << c.wheel;
    }
}

TEST_F (NoteSourceTest, OtherMessagesAreIgnored)
{
    block ({ noteOn (60, 100, 7) });
    frame();

    MidiNoteSource reference;
    reference.prepare (hostRate, hop);
    juce::MidiBuffer on;
    const auto noteOnBytes = noteOn (60, 100, 7);
    on.addEvent (noteOnBytes.data(), 3, 0);
    reference.processMidi (on);
    reference.applyQueuedEvents();
    reference.nextFeatures();

    // Control change, polyphonic aftertouch, program change, channel pressure, a SysEx and a
    // clock on top: the features must stay exactly those of the source that saw none of them.
    juce::MidiBuffer noise;
    noise.addEvent (juce::MidiMessage::controllerEvent (1, 7, 10), 0);
    noise.addEvent (juce::MidiMessage::aftertouchChange (7, 60, 90), 1);
    noise.addEvent (juce::MidiMessage::programChange (7, 3), 2);
    noise.addEvent (juce::MidiMessage::channelPressureChange (7, 50), 3);
    const juce::uint8 sysex[] = { 0xf0, 0x7e, 0x90, 0x3c, 0x00, 0xf7 };
    noise.addEvent (sysex, (int) sizeof (sysex), 4);
    noise.addEvent (juce::MidiMessage::midiClock(), 5);
    source.processMidi (noise);
    source.applyQueuedEvents();

    for (int i = 0; i < 3; ++i)
    {
        const auto got = frame();
        const auto expected = reference.nextFeatures();
        EXPECT_EQ (got.f0Hz, expected.f0Hz);
        EXPECT_EQ (got.pwScaled, expected.pwScaled);
    }
}

TEST_F (NoteSourceTest, NoteOffWhileIdleChangesNothing)
{
    block ({ noteOff (69) });
    EXPECT_EQ (frame().pwScaled, 0.0f);

    block ({ noteOn (69, 127), noteOff (69) }); // on and off in one block with release 0.1 s
    EXPECT_EQ (powerAfterFrames (10), 0.0f);
    block ({ noteOff (69) }); // idle again

    // The next note starts from silence, one hop into its attack.
    block ({ noteOn (69, 127) });
    EXPECT_NEAR (frame().pwScaled, 0.2, 1.5e-5);
}

TEST_F (NoteSourceTest, RetriggerContinuesFromTheCurrentLevel)
{
    block ({ noteOn (60, 127) });
    EXPECT_NEAR (powerAfterFrames (3), 0.6, 5e-5); // 3 hops of the 4410-sample attack
    block ({ noteOff (60) });
    EXPECT_NEAR (frame().pwScaled, 0.4, 5e-5); // release from sustain 1.0 in 0.1 s: 0.2 per hop

    block ({ noteOn (62, 127) });
    EXPECT_NEAR (frame().pwScaled, 0.6, 1e-4); // attack from 0.4, not from 0
}

TEST_F (NoteSourceTest, ZeroSustainSilencesAReleaseAtOnce)
{
    envelope.sustain = 0.0f;
    block();

    // Released during the attack, then during the decay: the next frame is silent either way.
    block ({ noteOn (60, 127) });
    EXPECT_GT (frame().pwScaled, 0.0f);
    block ({ noteOff (60) });
    EXPECT_EQ (frame().pwScaled, 0.0f);

    block ({ noteOn (60, 127) });
    EXPECT_GT (powerAfterFrames (6), 0.0f); // 0.12 s: past the 0.1 s attack, in the decay
    block ({ noteOff (60) });
    EXPECT_EQ (frame().pwScaled, 0.0f);
}

TEST_F (NoteSourceTest, ReleaseRunsFromTheSustainLevelSlope)
{
    // No attack time: the note starts at its peak, 1.0, and is released there in the same block.
    envelope = { 0.0f, 1.0f, 0.5f, 1.0f };
    block();
    block ({ noteOn (60, 127), noteOff (60) });

    // At 0.5 / 44100 per sample the fall from 1.0 takes 2 s (100 hops); a slope taken from the
    // level at note-off would be over after 1 s. Each float step of 1.1e-5 rounds by up to 3e-8,
    // so the level may drift by up to about 2e-3 over the 88200 steps.
    EXPECT_NEAR (powerAfterFrames (50), 0.5, 2e-3);
    EXPECT_NEAR (powerAfterFrames (49), 0.01, 2e-3);
    EXPECT_EQ (powerAfterFrames (2), 0.0f);
}

TEST_F (NoteSourceTest, HopZeroLeavesTheEnvelopeWhereItIs)
{
    source.prepare (hostRate, 0);
    block ({ noteOn (60, 127) });
    EXPECT_EQ (powerAfterFrames (3), 0.0f);

    source.prepare (hostRate, hop);
    EXPECT_NEAR (frame().pwScaled, 0.2, 1.5e-5); // the attack starts only now
}

TEST_F (NoteSourceTest, EnvelopeRatesFollowTheSampleRateOfPrepare)
{
    source.prepare (88200.0, 1764); // 20 ms at twice the rate: the same envelope per frame
    block ({ noteOn (60, 127) });
    EXPECT_NEAR (frame().pwScaled, 0.2, 3e-5);
}

TEST_F (NoteSourceTest, EventsWaitForTheFrameOfTheirStreamPosition)
{
    // A block of 1000 samples starting at stream position 5000: a note-on at sample 100, a wheel
    // move at sample 2000 (past the block's end: its last sample), then the envelope, which
    // goes where the last event went.
    juce::MidiBuffer midi;
    const auto on = noteOn (60, 127), wheel = pitchWheel (0);
    midi.addEvent (on.data(), 3, 100);
    midi.addEvent (wheel.data(), 3, 2000);
    EXPECT_EQ (source.processMidi (midi, 5000, 1000), 2);
    EXPECT_TRUE (source.setAttack (0.1f));

    source.applyEventsUpTo (5099);
    EXPECT_EQ (frame().pwScaled, 0.0f); // not yet
    source.applyEventsUpTo (5100);
    const auto onlyTheNote = frame();
    EXPECT_NEAR (onlyTheNote.f0Hz, referenceHz (60, 8192), 262.0 * 1e-6);
    EXPECT_GT (onlyTheNote.pwScaled, 0.0f);
    source.applyEventsUpTo (5999);
    EXPECT_NEAR (frame().f0Hz, referenceHz (60, 0), 234.0 * 1e-6); // the wheel, at sample 999

    // Events that go through queueMessage one by one take the positions given.
    juce::MidiBuffer off;
    const auto offBytes = noteOff (60);
    off.addEvent (offBytes.data(), 3, 0);
    EXPECT_TRUE (source.queueMessage (*off.cbegin(), 7000));
    source.applyEventsUpTo (6999);
    const float held = frame().pwScaled;
    source.applyEventsUpTo (7000);
    EXPECT_LT (frame().pwScaled, held);
}

TEST_F (NoteSourceTest, ARestartAppliesWhatWaitsAndStartsTheStreamAgain)
{
    juce::MidiBuffer midi;
    const auto on = noteOn (64, 127);
    midi.addEvent (on.data(), 3, 0);
    source.processMidi (midi, 90000, 512);
    source.restartStream();
    EXPECT_NEAR (frame().f0Hz, referenceHz (64, 8192), 330.0 * 1e-6); // the held note lives on

    // Positions count from 0 again.
    const auto off = noteOff (64);
    juce::MidiBuffer offMidi;
    offMidi.addEvent (off.data(), 3, 10);
    source.processMidi (offMidi, 0, 512);
    const float held = frame().pwScaled;
    source.applyEventsUpTo (10);
    EXPECT_LT (frame().pwScaled, held);
}

TEST_F (NoteSourceTest, FullQueueDropsTheNewestEvents)
{
    // Nothing applied in between: the first capacity − 1 events fit, the rest are dropped.
    for (int i = 0; i < NoteEventQueue::capacity + 1000; ++i)
    {
        juce::MidiBuffer midi;
        const auto bytes = pitchWheel (i % 16384);
        midi.addEvent (bytes.data(), 3, 0);
        source.processMidi (midi);
    }

    source.applyQueuedEvents();
    const int lastKept = NoteEventQueue::capacity - 2;
    EXPECT_EQ (frame().f0Hz, klov::midiToHz (69, lastKept));

    // Emptied: events are taken again.
    block ({ pitchWheel (8192) });
    EXPECT_EQ (frame().f0Hz, 440.0f);
}

TEST_F (NoteSourceTest, AudioAndFrameSidesAllocateNothing)
{
    if (! klov::test::ScopedAllocationCounter::isAvailable())
        GTEST_SKIP() << "allocation counting is not compiled into sanitizer builds";

    // A block with notes, a wheel move and a SysEx longer than a MidiMessage holds inline.
    juce::MidiBuffer midi;
    std::vector<juce::uint8> sysex (200, 0x11);
    sysex.front() = 0xf0;
    sysex.back() = 0xf7;
    midi.addEvent (sysex.data(), (int) sysex.size(), 0);
    for (const auto& message : { noteOn (60, 100), pitchWheel (9000), noteOff (60), noteOn (67, 90, 5) })
        midi.addEvent (message.data(), (int) message.size(), 1);

    klov::test::ScopedAllocationCounter counter;

    for (int i = 0; i < 50; ++i)
    {
        source.processMidi (midi);
        source.setAttack (0.01f);
        source.setDecay (0.2f);
        source.setSustain (0.7f);
        source.setRelease (0.3f);
        source.applyQueuedEvents();
        source.nextFeatures();
    }

    EXPECT_EQ (counter.getNumAllocations(), 0u);
    EXPECT_EQ (counter.getNumDeallocations(), 0u);
}
} // namespace
