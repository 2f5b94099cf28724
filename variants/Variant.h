#pragma once

namespace klov
{
/** Which of the two plug-ins a module is. The plug-in's entry point chooses it at build time and
    makes the plug-in's parts from it (makePluginVariant); the engine never sees it. */
enum class Variant
{
    Instrument, // "KLOV Synth": MIDI notes in, timbre out
    Effect      // "KLOV Effect": audio in, its pitch and power re-synthesised in the timbre
};
} // namespace klov
