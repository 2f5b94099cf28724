#pragma once

#include <vector>

namespace klov::test
{
/** Bright steady tones: every harmonic of the fundamental up to a limit, as an analogue
    synthesiser's oscillators give them once band-limited. */
enum class Waveform
{
    sawtooth, // every harmonic h at 1 / h
    square,   // the odd harmonics at 1 / h
    pulse25   // a pulse of 25 % duty cycle: harmonic h at sin (π h / 4) / h, every fourth missing
};

const char* nameOf (Waveform waveform);

/** The amplitude of harmonic h (1 for the fundamental) relative to the fundamental's. */
double harmonicAmplitude (Waveform waveform, int h);

/** `seconds` of the waveform at f0Hz, every harmonic below maxHarmonicHz (the effect's test
    input: 0.45 × the host rate), the fundamental at `amplitude`, starting at phase 0; computed
    in double precision and rounded to float at the end. */
std::vector<float> bandLimitedWave (Waveform waveform, double f0Hz, double seconds, double sampleRate,
                                    double amplitude, double maxHarmonicHz);

/** One steady note per MIDI note from `lowest` to `highest`, each `noteSeconds` long, one after
    the other (each starting at phase 0), at `amplitude`, harmonics below 0.45 × the rate. */
std::vector<float> semitoneScale (Waveform waveform, int lowest, int highest, double noteSeconds, double sampleRate,
                                  double amplitude);

/** 440 × 2^((note − 69) / 12). */
double midiNoteHz (int note);
} // namespace klov::test
