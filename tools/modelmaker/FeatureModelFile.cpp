#include "tools/modelmaker/FeatureModelFile.h"

#include "tools/modelmaker/DeterministicMath.h"
#include "tools/modelmaker/Fft.h"
#include "tools/modelmaker/Framing.h"
#include "tools/modelmaker/GraphBuilder.h"

#include <array>
#include <cmath>

namespace klov::tools
{
namespace
{
using Op = tflite::BuiltinOperator;
namespace options = modelwriter::options;

// The comb reaches up to here.
constexpr double combTopHz = 7800.0;
// Salience above this share of the frame's largest counts as a candidate: the sigmoid turns
// s / max into weights of about 1 near the top and about 0 below.
constexpr float sigmoidSlope = 25.0f;
constexpr float sigmoidCentre = 0.8f;

// Magnitudes are raised to this power before the comb: enough compression that weak
// harmonics count, not so much that noise between them does.
constexpr float spectralCompression = 0.7f;

// The comb's crests: Gaussians of this standard deviation (at most a quarter of the
// candidate) at its harmonics, narrow enough that the salience peaks sharply at the pitch;
// its troughs, half as wide, between them and at half the candidate.
constexpr double crestWidthHz = 8.0;

modelwriter::OptionsWriter noOptions()
{
    return {};
}

modelwriter::OptionsWriter selectV2Options()
{
    return [] (flatbuffers::FlatBufferBuilder& b) {
        return std::pair{tflite::BuiltinOptions_SelectV2Options, tflite::CreateSelectV2Options (b).Union()};
    };
}

modelwriter::OptionsWriter rfft2dOptions()
{
    return [] (flatbuffers::FlatBufferBuilder& b) {
        return std::pair{tflite::BuiltinOptions_Rfft2dOptions, tflite::CreateRfft2dOptions (b).Union()};
    };
}
} // namespace

std::vector<float> harmonicCombMatrix()
{
    constexpr int numBins = featureFftSize / 2 + 1;
    std::vector<float> matrix (static_cast<size_t> (numPitchBins) * numBins, 0.0f);
    for (int b = 0; b < numPitchBins; ++b)
    {
        const double candidate = 10.0 * dmath::exp2 (pitchBinCents (b) / 1200.0);
        const int harmonics = std::max (1, static_cast<int> (combTopHz / candidate));
        const double crestWidth = std::min (crestWidthHz, 0.25 * candidate);
        const double troughWidth = 0.5 * crestWidth;
        float* row = matrix.data() + static_cast<size_t> (b) * numBins;
        for (int h = 1; h <= harmonics; ++h)
        {
            const double weight = 1.0 / std::sqrt (static_cast<double> (h));
            for (int j = 0; j < numBins; ++j)
            {
                const double hz = j * sampleRate / featureFftSize;
                const double crest = (hz - h * candidate) / crestWidth;
                const double trough = (hz - (h - 0.5) * candidate) / troughWidth;
                double value = 0.0;
                if (std::fabs (crest) < 4.0)
                    value += weight * dmath::exp (-0.5 * crest * crest);
                if (std::fabs (trough) < 4.0)
                    value -= weight * dmath::exp (-0.5 * trough * trough);
                row[j] += static_cast<float> (value);
            }
        }
    }
    return matrix;
}

std::vector<uint8_t> writeFeatureModel()
{
    constexpr int32_t size = windowSize;
    constexpr int32_t numBins = featureFftSize / 2 + 1;
    GraphBuilder g;
    const int audio = g.input ("call_audio:0", {size});
    const int axis0 = g.constantInt32 ({1}, std::array<int32_t, 1>{0});

    // Power.
    const int squares = g.mul (audio, audio, {size});
    const int meanSquare = g.apply (Op::BuiltinOperator_MEAN, {squares, axis0}, {1}, options::reducer (true));
    const int floored = g.maximum (meanSquare, g.scalar (1e-8f), {1});
    const int ln = g.unary (Op::BuiltinOperator_LOG, floored, {1});
    const int decibels = g.mul (g.mul (ln, g.scalar (0.4342945f), {1}), g.scalar (10.0f), {1});
    const int powerDb = g.maximum (decibels, g.scalar (-80.0f), {1}, "StatefulPartitionedCall:2");
    const int powerScaled =
        g.add (g.mul (powerDb, g.scalar (0.0125f), {1}), g.scalar (1.0f), {1}, "StatefulPartitionedCall:3");

    // Normalisation: zero mean, unit variance (a silent window is divided by 1e-8).
    const int mean = g.apply (Op::BuiltinOperator_MEAN, {audio, axis0}, {1}, options::reducer (true));
    const int centred = g.sub (audio, mean, {size});
    const int variance =
        g.apply (Op::BuiltinOperator_MEAN, {g.mul (centred, centred, {size}), axis0}, {1}, options::reducer (true));
    const int deviation = g.unary (Op::BuiltinOperator_SQRT, variance, {1});
    const int positive = g.apply (Op::BuiltinOperator_GREATER, {variance, g.scalar (0.0f)}, {1}, noOptions(), {},
                                  tflite::TensorType_BOOL);
    const int divisor =
        g.apply (Op::BuiltinOperator_SELECT_V2, {positive, deviation, g.scalar (1e-8f)}, {1}, selectV2Options());
    const int normalised = g.div (centred, divisor, {size});

    // Salience: the comb over the square-rooted magnitude spectrum.
    const auto hann = hannWindow (size);
    std::vector<float> window (hann.begin(), hann.end());
    const int windowed = g.reshape (g.mul (normalised, g.constant ({size}, window), {size}), {1, size});
    const std::array<int32_t, 4> padding{0, 0, 0, featureFftSize - size};
    const int padded = g.apply (Op::BuiltinOperator_PAD, {windowed, g.constantInt32 ({2, 2}, padding)},
                                {1, featureFftSize}, options::pad());
    const std::array<int32_t, 2> fftLength{1, featureFftSize};
    const int spectrum = g.apply (Op::BuiltinOperator_RFFT2D, {padded, g.constantInt32 ({2}, fftLength)}, {1, numBins},
                                  rfft2dOptions(), {}, tflite::TensorType_COMPLEX64);
    const int magnitude = g.unary (Op::BuiltinOperator_COMPLEX_ABS, spectrum, {1, numBins});
    const int compressed = g.apply (Op::BuiltinOperator_POW, {magnitude, g.scalar (spectralCompression)}, {1, numBins});
    const auto comb = harmonicCombMatrix();
    const std::vector<float> noBias (numPitchBins, 0.0f);
    const int combSums = g.fullyConnected (compressed, comb, noBias, numBins, numPitchBins, "comb_sums");
    const int axis1 = g.constantInt32 ({1}, std::array<int32_t, 1>{1});
    const int largest = g.apply (Op::BuiltinOperator_REDUCE_MAX, {combSums, axis1}, {1, 1}, options::reducer (true));
    const int relative = g.div (combSums, g.maximum (largest, g.scalar (1e-6f), {1, 1}), {1, numPitchBins});
    const int logits = g.add (g.mul (relative, g.scalar (sigmoidSlope), {1, numPitchBins}),
                              g.scalar (-sigmoidSlope * sigmoidCentre), {1, numPitchBins});
    const int salience =
        g.reshape (g.unary (Op::BuiltinOperator_LOGISTIC, logits, {1, numPitchBins}), {numPitchBins}, "salience");

    // Decoding: the ten bins c - 4 ... c + 5 around the largest, clamped to the table.
    const int centre =
        g.apply (Op::BuiltinOperator_ARG_MAX, {salience, axis0}, {}, options::argMax(), {}, tflite::TensorType_INT32);
    const std::array<int32_t, 10> offsets{-4, -3, -2, -1, 0, 1, 2, 3, 4, 5};
    const std::array<int32_t, 1> lowest{0}, highestBin{numPitchBins - 1};
    const int around = g.apply (Op::BuiltinOperator_ADD, {centre, g.constantInt32 ({10}, offsets)}, {10},
                                options::add(), {}, tflite::TensorType_INT32);
    const int clampedLow = g.apply (Op::BuiltinOperator_MAXIMUM, {around, g.constantInt32 ({1}, lowest)}, {10},
                                    noOptions(), {}, tflite::TensorType_INT32);
    const int indices = g.apply (Op::BuiltinOperator_MINIMUM, {clampedLow, g.constantInt32 ({1}, highestBin)}, {10},
                                 noOptions(), {}, tflite::TensorType_INT32);
    std::vector<float> centsTable (numPitchBins);
    for (int b = 0; b < numPitchBins; ++b)
        centsTable[static_cast<size_t> (b)] = static_cast<float> (pitchBinCents (b));
    const int weights = g.apply (Op::BuiltinOperator_GATHER, {salience, indices}, {10}, options::gather (0));
    const int cents = g.apply (Op::BuiltinOperator_GATHER, {g.constant ({numPitchBins}, centsTable), indices}, {10},
                               options::gather (0));
    const int weightedSum =
        g.apply (Op::BuiltinOperator_SUM, {g.mul (weights, cents, {10}), axis0}, {1}, options::reducer (true));
    const int weightSum = g.apply (Op::BuiltinOperator_SUM, {weights, axis0}, {1}, options::reducer (true));
    const int meanCents = g.div (weightedSum, weightSum, {1});

    // f0 = 10 × 2^(cents / 1200); scaled pitch = (12 (log2 f0 - log2 440) + 69) / 127.
    const int f0 = g.mul (g.unary (Op::BuiltinOperator_EXP,
                                   g.mul (meanCents, g.scalar (static_cast<float> (dmath::ln2 / 1200.0)), {1}), {1}),
                          g.scalar (10.0f), {1}, "StatefulPartitionedCall:0");
    const int log2f0 =
        g.mul (g.unary (Op::BuiltinOperator_LOG, f0, {1}), g.scalar (static_cast<float> (1.0 / dmath::ln2)), {1});
    const int semitones = g.mul (g.sub (log2f0, g.scalar (8.781360f), {1}), g.scalar (12.0f), {1});
    const int pitchScaled =
        g.div (g.add (semitones, g.scalar (69.0f), {1}), g.scalar (127.0f), {1}, "StatefulPartitionedCall:1");

    g.setInputs ({audio});
    g.setOutputs ({pitchScaled, powerScaled, f0, powerDb});
    return g.finish();
}
} // namespace klov::tools
