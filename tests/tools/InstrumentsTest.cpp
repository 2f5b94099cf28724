// The built-in instruments and their note plans.
#include "tools/modelmaker/Instruments.h"

#include <gtest/gtest.h>

#include <regex>
#include <set>

namespace
{
using namespace klov::tools;

// The order is fixed, and other tests rely on it: they take index 0 for the flute and index 9 for
// the tuba.
TEST (Instruments, ElevenModelsWithDistinctFixedExportTimes)
{
    const auto instruments = builtInInstruments();
    ASSERT_EQ (instruments.size(), 11u);
    const char* names[]{"Flute",    "Violin", "Trumpet",  "Saxophone", "Bassoon", "Clarinet",
                        "Melodica", "Sitar",  "Trombone", "Tuba",      "Vowels"};
    std::set<std::string> times;
    // The pattern ends in six fractional digits, so each export time is given to the microsecond.
    // The set below then proves that all eleven differ.
    const std::regex format (R"(\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}\.\d{6})");
    for (size_t i = 0; i < instruments.size(); ++i)
    {
        EXPECT_STREQ (instruments[i].name, names[i]);
        EXPECT_TRUE (std::regex_match (instruments[i].exportTime, format)) << instruments[i].name;
        times.insert (instruments[i].exportTime);
        EXPECT_LT (instruments[i].lowestNote, instruments[i].highestNote);
        EXPECT_GE (instruments[i].velocities.size(), 3u);
    }
    EXPECT_EQ (times.size(), 11u);
}

TEST (Instruments, EveryFifthPitchIsHeldOutAtAllVelocities)
{
    for (const auto& instrument : builtInInstruments())
    {
        // Each pitch from lowestNote to highestNote inclusive is played once at each velocity.
        const auto notes = planNotes (instrument);
        const auto pitches = static_cast<size_t> (instrument.highestNote - instrument.lowestNote + 1);
        ASSERT_EQ (notes.size(), pitches * instrument.velocities.size()) << instrument.name;
        int heldOut = 0;
        double time = 0.0;
        for (const auto& note : notes)
        {
            // A pitch is held out when its offset from the lowest note is 2 modulo 5. With a
            // lowest note of 40, that is 42, 47, 52 and so on, each at every velocity.
            EXPECT_EQ (note.heldOut, (note.note - instrument.lowestNote) % 5 == 2) << instrument.name;
            heldOut += note.heldOut ? 1 : 0;
            EXPECT_GE (note.onSeconds, time) << instrument.name; // in time order, not overlapping
            EXPECT_GT (note.offSeconds, note.onSeconds);
            EXPECT_GT (note.endSeconds, note.offSeconds);
            time = note.endSeconds;
        }
        EXPECT_GT (heldOut, 0) << instrument.name;
    }
}

TEST (Instruments, TrainingMidiSetsTheProgramBeforeTheNotes)
{
    const auto& tuba = builtInInstruments()[9];
    const auto midi = trainingMidiFile (tuba);
    // The bytes to skip and the 11 compared bytes add up to 14 + 8 + 7 + 11 = 40, so a longer file
    // must also hold the notes.
    ASSERT_GT (midi.size(), 40u);
    // Header, tempo, then reverb and chorus sends at 0 and the program change.
    const std::vector<uint8_t> start{
        0x00, 0xb0, 91, 0, 0x00, 0xb0, 93, 0, 0x00, 0xc0, static_cast<uint8_t> (tuba.program)};
    // The comparison starts after the 14-byte header chunk, the track chunk's 4-byte identifier
    // and 4-byte length, and the 7-byte tempo meta event with its zero delta.
    EXPECT_TRUE (std::equal (start.begin(), start.end(), midi.begin() + 14 + 8 + 7));
}
} // namespace
