#pragma once

#include "tools/modelmaker/DeterministicMath.h"

#include <algorithm>

namespace klov::tools
{
/** MIDI note / 127 of a frequency, as the engine's pitch scaling computes it (clamped to
    8.18..12543.84 Hz), here in double precision rounded once to float. */
inline float scaledPitch (double hz)
{
    const double clamped = std::clamp (hz, 8.18, 12543.84);
    return static_cast<float> ((12.0 * (dmath::log2 (clamped) - dmath::log2 (440.0)) + 69.0) / 127.0);
}

/** The feature model's power of a window: mean square floored at 1e-8, in dB, floored at -80. */
inline double powerDbOfMeanSquare (double meanSquare)
{
    return std::max (10.0 * dmath::log10 (std::max (meanSquare, 1e-8)), -80.0);
}

/** Power on the 0..1 scale: dB × 0.0125 + 1. */
inline float scaledPower (double powerDb)
{
    return static_cast<float> (powerDb * 0.0125 + 1.0);
}

inline double midiNoteHz (double note)
{
    return 440.0 * dmath::exp2 ((note - 69.0) / 12.0);
}
} // namespace klov::tools
