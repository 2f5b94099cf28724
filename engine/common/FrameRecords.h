#pragma once

#include <vector>

namespace klov
{
/** One frame's features (20 ms, 320 samples at 16000 Hz): what the timbre model hears. */
struct AudioFeatures
{
    float f0Hz = 0.0f;     // fundamental frequency in Hz
    float powerDb = 0.0f;  // power in dB; written by the feature-extraction model, read by nobody
    float f0Scaled = 0.0f; // pitch as MIDI note / 127
    float pwScaled = 0.0f; // power on the 0..1 scale
};

/** One frame's synthesis controls: what the timbre model tells the two synthesisers. The
    sequences are sized once (65 and 60) and filled in place every frame. */
struct SynthesisControls
{
    static constexpr int numNoiseBands = 65;
    static constexpr int numHarmonics = 60;

    float amplitude = 0.0f; // overall amplitude of the harmonic part
    float f0Hz = 0.0f;      // fundamental of the harmonic part, Hz
    std::vector<float> noiseMagnitudes = std::vector<float> (numNoiseBands, 0.0f);   // 0..8000 Hz
    std::vector<float> harmonicDistribution = std::vector<float> (numHarmonics, 0.0f); // harmonics 1..60
};
} // namespace klov
