/*
 * Checks two pitch helpers against exact float results. hzToScaledMidi maps a frequency to a MIDI
 * note number divided by 127, clamps to the MIDI range and lets NaN through. shiftFrequency
 * multiplies by two to the power of semitones over twelve, without clamping. The local
 * scaledMidiInOrder fixes the float operation order that the library must match bit for bit.
 */
#include "engine/common/PitchScaling.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace
{
// The same formula written out step by step in single precision: the contract is this order.
float scaledMidiInOrder (float hz)
{
    // Example: 880 Hz gives a difference of 1, then 12 semitones, then note 81, then 81 / 127,
    // about 0.638.
    const float difference = std::log2 (hz) - std::log2 (440.0f);
    const float semitones = difference * 12.0f;
    const float note = semitones + 69.0f;
    return note / 127.0f;
}

TEST (PitchScaling, ScaledMidiOfReferencePitches)
{
    EXPECT_FLOAT_EQ (klov::hzToScaledMidi (440.0f), 69.0f / 127.0f);
    EXPECT_NEAR (klov::hzToScaledMidi (261.6256f), 60.0f / 127.0f, 1e-6f);
    for (float hz : { 27.5f, 100.0f, 440.0f, 1234.5f, 8000.0f })
        EXPECT_EQ (klov::hzToScaledMidi (hz), scaledMidiInOrder (hz)) << hz; // bit for bit
}

TEST (PitchScaling, ScaledMidiClampsToTheMidiRange)
{
    const float bottom = scaledMidiInOrder (8.18f);
    EXPECT_NEAR (bottom, 0.00007f, 0.00002f);
    for (float hz : { 8.18f, 8.0f, 1.0f, 0.0f, -440.0f, -std::numeric_limits<float>::infinity() })
        EXPECT_EQ (klov::hzToScaledMidi (hz), bottom) << hz;

    const float top = scaledMidiInOrder (12543.84f);
    // The top bound lands just below 1.0, so it is compared exactly rather than within a
    // tolerance.
    EXPECT_EQ (top, 0.99999988f);
    for (float hz : { 12543.84f, 20000.0f, 1e30f, std::numeric_limits<float>::infinity() })
        EXPECT_EQ (klov::hzToScaledMidi (hz), top) << hz;
}

TEST (PitchScaling, ScaledMidiLetsNaNThrough)
{
    EXPECT_TRUE (std::isnan (klov::hzToScaledMidi (std::numeric_limits<float>::quiet_NaN())));
}

TEST (PitchScaling, ShiftFrequencyBySemitones)
{
    EXPECT_EQ (klov::shiftFrequency (440.0f, 0), 440.0f);
    EXPECT_EQ (klov::shiftFrequency (440.0f, 12), 880.0f);
    EXPECT_EQ (klov::shiftFrequency (440.0f, -24), 110.0f);
    EXPECT_EQ (klov::shiftFrequency (8000.0f, 24), 32000.0f); // no clamp here

    // Exponent in float, power and product in double, one final rounding.
    const float exponent = 7.0f / 12.0f;
    EXPECT_EQ (klov::shiftFrequency (311.0f, 7),
               static_cast<float> (311.0 * std::pow (2.0, static_cast<double> (exponent))));
}
} // namespace
