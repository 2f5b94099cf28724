// The MIDI writer's bytes, checked against the Standard MIDI File layout by hand.
#include "tools/modelmaker/SmfWriter.h"

#include <gtest/gtest.h>

namespace
{
using klov::tools::SmfWriter;

TEST (SmfWriter, WritesAFormatZeroFileOfMillisecondTicks)
{
    SmfWriter midi;
    midi.noteOff (1200.4, 0, 60); // written after the note-on: events are sorted by time
    midi.noteOn (0.0, 0, 60, 100);
    midi.programChange (0.0, 2, 73);
    midi.controlChange (200.0, 0, 91, 200); // values are clamped to 0..127

    const std::vector<uint8_t> expectedTrack{
        0x00, 0xff, 0x51, 0x03, 0x0f, 0x42, 0x40, // tempo: 1 000 000 us per quarter note
        0x00, 0x90, 60,   100,                    // note-on at 0
        0x00, 0xc2, 73,                           // program change on channel 2 at 0
        0x81, 0x48, 0xb0, 91,   127,              // 200 ticks later (variable length 0x81 0x48)
        0x87, 0x68, 0x80, 60,   0,                // 1000 ticks later: note-off at 1200
        0x00, 0xff, 0x2f, 0x00,                   // end of track
    };
    std::vector<uint8_t> expected{
        'M', 'T',  'h',  'd', 0,   0,   0,   6, 0, 0, 0,
        1,   0x03, 0xe8, 'M', 'T', 'r', 'k', 0, 0, 0, static_cast<uint8_t> (expectedTrack.size())};
    expected.insert (expected.end(), expectedTrack.begin(), expectedTrack.end());
    EXPECT_EQ (midi.toBytes(), expected);
}
} // namespace
