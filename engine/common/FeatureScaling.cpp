/*
 * Converts a MIDI note and pitch wheel to Hz, shifts frequencies by semitones, and maps Hz and dB
 * onto the models' scaled pitch and power features.
 */
#include "engine/common/FeatureScaling.h"

#include <cmath>

namespace klov
{
float midiToHz (int note, int pitchWheel) noexcept
{
    const float octaves = static_cast<float> (note - 69) / 12.0f;
    // The factor is 1/4096, so wheel 8192 adds nothing and note 69 gives 440 Hz.
    const float bend = (static_cast<float> (pitchWheel - 8192) * 0.000244140625f) / 12.0f;
    return std::exp2 (octaves + bend) * 440.0f;
}

float shiftFrequency (float hz, int semitones) noexcept
{
    const float exponent = static_cast<float> (semitones) / 12.0f;
    return static_cast<float> (static_cast<double> (hz) * std::pow (2.0, static_cast<double> (exponent)));
}

float hzToScaledMidi (float hz) noexcept
{
    constexpr float lowest = 8.18f;
    constexpr float highest = 12543.84f;

    if (hz < lowest)
        hz = lowest;
    else if (hz > highest)
        hz = highest;

    const float octaves = std::log2 (hz) - std::log2 (440.0f);
    // For example, 440 Hz gives 69 / 127 ≈ 0.543.
    return (octaves * 12.0f + 69.0f) / 127.0f;
}

float powerDbToScaled (float decibels) noexcept
{
    return decibels / 80.0f + 1.0f;
}
} // namespace klov
