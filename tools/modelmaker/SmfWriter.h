#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace klov::tools
{
/** Writes a format-0 Standard MIDI File with one track. Times are in milliseconds: the file runs
    at 1000 ticks per quarter note and one quarter note per second. */
class SmfWriter
{
public:
    void programChange (double timeMs, int channel, int program);
    void controlChange (double timeMs, int channel, int controller, int value);
    void noteOn (double timeMs, int channel, int note, int velocity);
    void noteOff (double timeMs, int channel, int note);

    /** The whole file. Events are written in time order (stable for equal times). */
    std::vector<uint8_t> toBytes() const;

    /** Writes toBytes() to a file; false when it cannot be written. */
    bool writeTo (const std::string& path) const;

private:
    struct Event
    {
        uint32_t tick;
        std::vector<uint8_t> bytes;
    };

    void add (double timeMs, std::vector<uint8_t> bytes);

    std::vector<Event> events;
};
} // namespace klov::tools
