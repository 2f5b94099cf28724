#pragma once

#include <span>
#include <string>
#include <vector>

namespace klov::tools
{
/** One built-in timbre model and the material it is fitted to: a General MIDI program of the
    sound font, played note by note across a range of pitches and velocities. */
struct InstrumentSpec
{
    const char* name; // model name, also the file name without ".tflite"
    int program;      // General MIDI program, 0-based
    int lowestNote;   // MIDI notes of the range, inclusive
    int highestNote;
    std::vector<int> velocities;
    double holdSeconds;     // note-on to note-off
    double tailSeconds;     // note-off to the next note-on: the release and some silence
    const char* exportTime; // the model's identity in saved state: never change once released
};

/** The eleven built-in models in library order. */
std::span<const InstrumentSpec> builtInInstruments();

/** One note of the training material. */
struct PlannedNote
{
    int note;
    int velocity;
    double onSeconds;  // note-on time
    double offSeconds; // note-off time
    double endSeconds; // where the next note's material starts
    bool heldOut;      // never seen by fitting: kept for measuring
};

/** Every note of an instrument's material, in time order. Every fifth pitch (all its velocities)
    is held out. The first note starts after a short silence. */
std::vector<PlannedNote> planNotes (const InstrumentSpec& instrument);

/** Notes as a Standard MIDI File: reverb and chorus sends 0, `program` on channel 0, and a last
    event at the end of the last note's material so that a render covers its release. */
std::vector<unsigned char> notesMidiFile (int program, const std::vector<PlannedNote>& notes);

/** The material as a Standard MIDI File: notesMidiFile of planNotes. */
std::vector<unsigned char> trainingMidiFile (const InstrumentSpec& instrument);
} // namespace klov::tools
