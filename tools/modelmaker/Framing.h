#pragma once

#include <cstdint>

namespace klov::tools
{
/** The frame grid the engine runs on: 320-sample hops at 16000 Hz, 60 harmonics, 65 noise bands,
    a 1024-sample analysis window. */
inline constexpr double sampleRate = 16000.0;
inline constexpr int hopSize = 320;
inline constexpr int numHarmonics = 60;
inline constexpr int numNoiseBands = 65;
inline constexpr int windowSize = 1024;
inline constexpr int stateSize = 512;

/** Frame t of the synthesisers covers samples [320 t, 320 t + 320): they glide to the frame's
    controls over its first half and hold them over its second half. The tools measure every
    per-frame quantity at the centre of that hold: sample 320 t + 240. */
inline constexpr int64_t frameCentre (int64_t frame) noexcept
{
    return frame * hopSize + 240;
}
} // namespace klov::tools
