#include "engine/common/FeatureScaling.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace
{
// The same formula written out step by step in single precision: the contract is this order.
float scaledMidiInOrder (float hz)
{
    const float difference = std::log2 (hz) - std::log2 (440.0f);
    const float semitones = difference * 12.0f;
    const float note = semitones + 69.0f;
    return note / 127.0f;
}

// The reference frequency, in double precision: 440 × 2^((note − 69 + (wheel − 8192) / 4096) / 12).
double referenceHz (int note, int wheel)
{
    return 440.0 * std::pow (2.0, (note - 69 + (wheel - 8192) / 4096.0) / 12.0);
}

TEST (FeatureScaling, ScaledMidiOfReferencePitches)
{
    EXPECT_FLOAT_EQ (klov::hzToScaledMidi (440.0f), 69.0f / 127.0f);
    EXPECT_NEAR (klov::hzToScaledMidi (261.6256f), 60.0f / 127.0f, 1e-6f);
    for (float hz : { 27.5f, 100.0f, 440.0f, 1234.5f, 8000.0f })
        EXPECT_EQ (klov::hzToScaledMidi (hz), scaledMidiInOrder (hz)) << hz; // bit for bit
}

TEST (FeatureScaling, ScaledMidiClampsToTheMidiRange)
{
    const float bottom = scaledMidiInOrder (8.18f);
    EXPECT_NEAR (bottom, 0.00007f, 0.00002f);
    for (float hz : { 8.18f, 8.0f, 1.0f, 0.0f, -440.0f, -std::numeric_limits<float>::infinity() })
        EXPECT_EQ (klov::hzToScaledMidi (hz), bottom) << hz;

    const float top = scaledMidiInOrder (12543.84f);
    EXPECT_EQ (top, 0.99999988f);
    for (float hz : { 12543.84f, 20000.0f, 1e30f, std::numeric_limits<float>::infinity() })
        EXPECT_EQ (klov::hzToScaledMidi (hz), top) << hz;
}

TEST (FeatureScaling, ScaledMidiLetsNaNThrough)
{
    EXPECT_TRUE (std::isnan (klov::hzToScaledMidi (std::numeric_limits<float>::quiet_NaN())));
}

TEST (FeatureScaling, ShiftFrequencyBySemitones)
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

TEST (FeatureScaling, MidiToHzMatchesTheEqualTemperedFormulaWithTwoSemitoneWheel)
{
    struct Case
    {
        int note, wheel;
    };

    // Float exp2 and three roundings of the exponent: a few ulps, well inside 1e-6 relative.
    for (const auto c : { Case { 69, 8192 }, Case { 60, 8192 }, Case { 69, 0 }, Case { 69, 16383 }, Case { 0, 8192 },
                          Case { 127, 8192 }, Case { 127, 16383 }, Case { 0, 0 }, Case { 64, 12000 } })
    {
        const double expected = referenceHz (c.note, c.wheel);
        EXPECT_NEAR (klov::midiToHz (c.note, c.wheel), expected, expected * 1e-6) << c.note << " " << c.wheel;
    }

    EXPECT_EQ (klov::midiToHz (69, 8192), 440.0f);
    EXPECT_NEAR (klov::midiToHz (69, 0), 392.0f, 0.01f);
}

TEST (FeatureScaling, MidiToHzIsSinglePrecisionInItsOwnOrder)
{
    // (note − 69) / 12 plus the wheel's (wheel − 8192) / 4096 / 12, through float exp2, times 440.
    for (const int note : { 0, 21, 60, 69, 100, 127 })
        for (const int wheel : { 0, 1, 4096, 8191, 8192, 8193, 12000, 16383 })
        {
            const float octaves = static_cast<float> (note - 69) / 12.0f;
            const float bend = (static_cast<float> (wheel - 8192) * 0.000244140625f) / 12.0f;
            EXPECT_EQ (klov::midiToHz (note, wheel), std::exp2 (octaves + bend) * 440.0f) << note << " " << wheel;
        }
}

TEST (FeatureScaling, PowerDbToScaledIsEightyDecibelsToTheUnit)
{
    // −60..−20 dB, the worked range of the visualiser, is 0.25..0.75 of the power scale.
    EXPECT_FLOAT_EQ (klov::powerDbToScaled (-60.0f), 0.25f);
    EXPECT_FLOAT_EQ (klov::powerDbToScaled (-20.0f), 0.75f);
    EXPECT_FLOAT_EQ (klov::powerDbToScaled (-80.0f), 0.0f);
    EXPECT_FLOAT_EQ (klov::powerDbToScaled (0.0f), 1.0f);
    EXPECT_FLOAT_EQ (klov::powerDbToScaled (10.0f), 1.125f) << "no clamping";
    EXPECT_FLOAT_EQ (klov::powerDbToScaled (-100.0f), -0.25f) << "no clamping";

    // A division by 80, then the offset: not a product with 0.0125, which rounds differently
    // for the first two of these.
    for (const float db : { -27.9675446f, -76.391098f, -79.3f, -61.7f, -12.345f, -0.1f })
        EXPECT_EQ (klov::powerDbToScaled (db), db / 80.0f + 1.0f) << db;
    for (const float db : { -27.9675446f, -76.391098f })
        EXPECT_NE (klov::powerDbToScaled (db), db * 0.0125f + 1.0f) << db;
}
} // namespace
