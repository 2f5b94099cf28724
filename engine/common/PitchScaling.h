#pragma once

namespace klov
{
/** hz × 2^(semitones / 12): exponent in float, power and product in double, one rounding to
    float at the end. No clamping. */
float shiftFrequency (float hz, int semitones) noexcept;

/** Frequency to MIDI note / 127, clamped to 8.18..12543.84 Hz first. Every step is single
    precision in a fixed order, because the timbre models were trained on exactly this scale and
    the visualiser must place a frequency where the frame loop does. NaN stays NaN. */
float hzToScaledMidi (float hz) noexcept;
} // namespace klov
