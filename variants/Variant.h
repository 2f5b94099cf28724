#pragma once

namespace klov
{
/** Which of the two plug-ins this code is running as. The plug-in entry point chooses it at
    build time; everything else receives it from the processor. */
enum class Variant
{
    Instrument, // "KLOV Synth": MIDI notes in, timbre out
    Effect      // "KLOV Effect": audio in, its pitch and power re-synthesised in the timbre
};
} // namespace klov
