#pragma once

#include <cstdint>
#include <vector>

namespace klov::tools
{
/** The feature-extraction model "extract_features_micro.tflite": input "call_audio:0" (1024
    samples at 16000 Hz), outputs in this order "StatefulPartitionedCall:1" (scaled pitch),
    ":3" (scaled power), ":0" (f0 in Hz), ":2" (power in dB), one float each.

    Power: mean square floored at 1e-8, 10 log10 through ln × 0.4342945 × 10, floored at -80 dB,
    scaled by 0.0125 and offset by 1. Pitch: the audio normalised to zero mean and unit variance,
    Hann-windowed and zero-padded to 2048; its magnitude spectrum, raised to the power 0.7, is
    weighed against a harmonic comb for each of 360 candidate pitches (bin b at
    1997.3794 + 20 b cents above 10 Hz): Gaussian crests at the candidate's harmonics up to
    7800 Hz and negative troughs between them and at half its frequency, weighted
    1/sqrt(harmonic). A pitch an octave too low collects only every other harmonic, with smaller
    weights; one an octave too high meets the odd harmonics in its troughs. The crests are a few
    hertz wide, so that the salience of every harmonic peaks at the same candidate. The comb sums, divided by their
   maximum, go through a sigmoid; the decoding takes the sigmoid-weighted mean of the cents of the ten bins around the
   largest.

   The graph holds only operators whose TensorFlow Lite kernels allocate nothing at inference, for the frame loop runs
   it in real time: the spectrum is two stages of 32- and 64-point transforms as matrix products, every mean and sum a
   matrix product, the largest comb sum found by its position. */
std::vector<uint8_t> writeFeatureModel();

/** The 360 × 1025 comb matrix (row b: candidate b, column j: spectrum bin j of the 2048-point
    transform), for tests and measurements. */
std::vector<float> harmonicCombMatrix();

inline constexpr int numPitchBins = 360;
inline constexpr int featureFftSize = 2048;
inline constexpr double pitchBinCents (int bin)
{
    return 1997.3794 + 20.0 * bin;
}
} // namespace klov::tools
