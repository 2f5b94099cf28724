#pragma once

namespace klov
{
// The scales of the two features the timbre models hear, pitch and power, and the conversions
// onto them. The models were trained on exactly these scales, and the editor's visualiser must
// place a value where the frame loop does, so every function is written in a fixed order of
// single-precision steps (shiftFrequency's product excepted, as said there). Any thread; none
// allocates.

/** Frequency in Hz of a MIDI note with the pitch wheel at `pitchWheel` (0..16383, 8192 = centre,
    full travel ±2 semitones): 2^((note − 69) / 12 + (wheel − 8192) / 4096 / 12) × 440, every step
    in single precision in that order. */
float midiToHz (int note, int pitchWheel) noexcept;

/** hz × 2^(semitones / 12): exponent in float, power and product in double, one rounding to
    float at the end. No clamping. */
float shiftFrequency (float hz, int semitones) noexcept;

/** Frequency to MIDI note / 127, clamped to 8.18..12543.84 Hz first. NaN stays NaN. */
float hzToScaledMidi (float hz) noexcept;

/** Power in dB onto the 0..1 power scale: dB / 80 + 1, so −80 dB maps to 0 and 0 dB to 1. No
    clamping. */
float powerDbToScaled (float decibels) noexcept;
} // namespace klov
