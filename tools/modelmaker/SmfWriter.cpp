/*
 * Collects MIDI channel events stamped in milliseconds and serialises them as a single-track
 * format-0 Standard MIDI File. Each public event method builds its status and data bytes and hands
 * them to add, which turns the time into a tick. toBytes sorts a copy of the events, writes them
 * with delta times after a tempo event, and wraps the track in the file header.
 */
#include "tools/modelmaker/SmfWriter.h"

#include <algorithm>
#include <cmath>
#include <fstream>

namespace klov::tools
{
namespace
{
void appendVariableLength (std::vector<uint8_t>& out, uint32_t value)
{
    uint8_t groups[5];
    int count = 0;
    do
    {
        // Splits value into 7-bit groups, least significant first; a uint32_t needs at most 5.
        groups[count++] = static_cast<uint8_t> (value & 0x7f);
        value >>= 7;
    } while (value != 0);
    while (count > 1)
        out.push_back (static_cast<uint8_t> (groups[--count] | 0x80));
    out.push_back (groups[0]);
}

void appendBigEndian (std::vector<uint8_t>& out, uint32_t value, int numBytes)
{
    for (int shift = 8 * (numBytes - 1); shift >= 0; shift -= 8)
        out.push_back (static_cast<uint8_t> ((value >> shift) & 0xff));
}

uint8_t dataByte (int value)
{
    // Clamping keeps the high bit clear, which MIDI reserves for status bytes.
    return static_cast<uint8_t> (std::clamp (value, 0, 127));
}
uint8_t status (int kind, int channel)
{
    // The kind fills the upper nibble and only the low 4 bits of channel are kept.
    return static_cast<uint8_t> (kind | (channel & 0x0f));
}
} // namespace

void SmfWriter::add (double timeMs, std::vector<uint8_t> bytes)
{
    // Times below zero become tick 0; others round to the nearest millisecond.
    events.push_back ({static_cast<uint32_t> (std::llround (std::max (0.0, timeMs))), std::move (bytes)});
}

void SmfWriter::programChange (double timeMs, int channel, int program)
{
    add (timeMs, {status (0xc0, channel), dataByte (program)});
}

void SmfWriter::controlChange (double timeMs, int channel, int controller, int value)
{
    add (timeMs, {status (0xb0, channel), dataByte (controller), dataByte (value)});
}

void SmfWriter::noteOn (double timeMs, int channel, int note, int velocity)
{
    add (timeMs, {status (0x90, channel), dataByte (note), dataByte (velocity)});
}

void SmfWriter::noteOff (double timeMs, int channel, int note)
{
    // Note-off is always sent with velocity 0.
    add (timeMs, {status (0x80, channel), dataByte (note), 0});
}

std::vector<uint8_t> SmfWriter::toBytes() const
{
    // Sorting a copy keeps toBytes const; ties keep insertion order, so a note-off added after a
    // note-on at the same time stays after it.
    std::vector<Event> sorted = events;
    std::stable_sort (sorted.begin(), sorted.end(), [] (const Event& a, const Event& b) { return a.tick < b.tick; });

    std::vector<uint8_t> track;
    // Tempo: one quarter note (1000 ticks) per 1 000 000 microseconds, so a tick is a millisecond.
    track.insert (track.end(), {0x00, 0xff, 0x51, 0x03});
    appendBigEndian (track, 1000000, 3);

    uint32_t lastTick = 0;
    for (const auto& event : sorted)
    {
        // Non-negative because the events are sorted by tick.
        appendVariableLength (track, event.tick - lastTick);
        track.insert (track.end(), event.bytes.begin(), event.bytes.end());
        lastTick = event.tick;
    }
    track.insert (track.end(), {0x00, 0xff, 0x2f, 0x00}); // end of track

    std::vector<uint8_t> file{'M', 'T', 'h', 'd'};
    appendBigEndian (file, 6, 4);
    appendBigEndian (file, 0, 2);    // format 0
    appendBigEndian (file, 1, 2);    // one track
    appendBigEndian (file, 1000, 2); // ticks per quarter note
    file.insert (file.end(), {'M', 'T', 'r', 'k'});
    appendBigEndian (file, static_cast<uint32_t> (track.size()), 4);
    file.insert (file.end(), track.begin(), track.end());
    return file;
}

bool SmfWriter::writeTo (const std::string& path) const
{
    const auto bytes = toBytes();
    std::ofstream out (path, std::ios::binary);
    out.write (reinterpret_cast<const char*> (bytes.data()), static_cast<std::streamsize> (bytes.size()));
    // Reports the stream state after writing, which is false when opening or writing failed.
    return static_cast<bool> (out);
}
} // namespace klov::tools
