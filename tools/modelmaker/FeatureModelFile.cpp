#include "tools/modelmaker/FeatureModelFile.h"

#include "tools/modelmaker/DeterministicMath.h"
#include "tools/modelmaker/Fft.h"
#include "tools/modelmaker/Framing.h"
#include "tools/modelmaker/GraphBuilder.h"

#include <algorithm>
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

modelwriter::OptionsWriter batchMatMulOptions()
{
    return [] (flatbuffers::FlatBufferBuilder& b) {
        return std::pair{tflite::BuiltinOptions_BatchMatMulOptions, tflite::CreateBatchMatMulOptions (b).Union()};
    };
}

using Shape = GraphBuilder::Shape;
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

namespace
{
// The 2048-point transform of the 1024 windowed samples (the rest zero) in two stages of small
// matrix products, n = n1 + 32 n2 and k = 64 k1 + k2 (n1, n2, k1 < 32, k2 < 64):
//   X[64 k1 + k2] = sum over n1 of e^{-2 pi i n1 k1 / 32} W^{n1 k2} Y[k2][n1],
//   Y[k2][n1]     = sum over n2 of e^{-2 pi i n2 k2 / 64} x[n1 + 32 n2],   W = e^{-2 pi i / 2048}.
// The samples reshaped to [32][32] are x[n2][n1], so the first stage is a product from the left
// (BATCH_MATMUL with a constant left side) and the second one over the last axis
// (FULLY_CONNECTED); the result lies at [k2][k1].
constexpr int stageRows = 32, stageColumns = 32, firstStageBins = 64;
static_assert (stageRows * stageColumns == windowSize && firstStageBins * stageRows == featureFftSize);

// cos (2 pi a b / n) and -sin (2 pi a b / n) over rows a < rows and columns b < columns.
std::pair<std::vector<float>, std::vector<float>> rotations (int rows, int columns, int n)
{
    std::vector<float> re, im;
    for (int a = 0; a < rows; ++a)
        for (int b = 0; b < columns; ++b)
        {
            // a b reduced modulo n first keeps the angle small and the sine exact to the last place.
            const double angle = dmath::twoPi * static_cast<double> ((a * b) % n) / n;
            re.push_back (static_cast<float> (dmath::cos (angle)));
            im.push_back (static_cast<float> (-dmath::sin (angle)));
        }
    return {re, im};
}
} // namespace

std::vector<uint8_t> writeFeatureModel()
{
    constexpr int32_t size = windowSize;
    constexpr int32_t numBins = featureFftSize / 2 + 1;

    // Every operator here runs without allocating at Invoke: means and sums are products with
    // constant rows (TensorFlow Lite's MEAN, SUM and REDUCE_MAX allocate at every call), the
    // transform is two stages of matrix products (so do its PAD and RFFT2D).
    GraphBuilder g;
    const int audioIn = g.input ("call_audio:0", {size});
    const int audio = g.reshape (audioIn, {1, size});
    const int axis0 = g.constantInt32 ({1}, std::array<int32_t, 1>{0});
    const std::vector<float> meanRow (size, 1.0f / static_cast<float> (size)), noBias (1, 0.0f);
    const auto mean = [&] (int values) { return g.fullyConnected (values, meanRow, noBias, size, 1); };

    // Power.
    const int meanSquare = mean (g.mul (audio, audio, {1, size}));
    const int floored = g.maximum (meanSquare, g.scalar (1e-8f), {1, 1});
    const int ln = g.unary (Op::BuiltinOperator_LOG, floored, {1, 1});
    const int decibels = g.mul (g.mul (ln, g.scalar (0.4342945f), {1, 1}), g.scalar (10.0f), {1, 1});
    const int powerDb = g.reshape (g.maximum (decibels, g.scalar (-80.0f), {1, 1}), {1}, "StatefulPartitionedCall:2");
    const int powerScaled =
        g.add (g.mul (powerDb, g.scalar (0.0125f), {1}), g.scalar (1.0f), {1}, "StatefulPartitionedCall:3");

    // Normalisation: zero mean, unit variance (a silent window is divided by 1e-8).
    const int centred = g.sub (audio, mean (audio), {1, size});
    const int variance = mean (g.mul (centred, centred, {1, size}));
    const int deviation = g.unary (Op::BuiltinOperator_SQRT, variance, {1, 1});
    const int positive = g.apply (Op::BuiltinOperator_GREATER, {variance, g.scalar (0.0f)}, {1, 1}, noOptions(), {},
                                  tflite::TensorType_BOOL);
    const int divisor =
        g.apply (Op::BuiltinOperator_SELECT_V2, {positive, deviation, g.scalar (1e-8f)}, {1, 1}, selectV2Options());
    const int normalised = g.div (centred, divisor, {1, size});

    // The windowed samples' spectrum (see above), its power in bins 0..1024 and the compressed
    // magnitudes |X|^0.7 = (|X|^2)^0.35.
    const auto hann = hannWindow (size);
    const std::vector<float> window (hann.begin(), hann.end());
    const int windowed =
        g.reshape (g.mul (normalised, g.constant ({1, size}, window), {1, size}), {stageRows, stageColumns});
    const Shape firstShape{firstStageBins, stageColumns};
    const auto [firstRe, firstIm] = rotations (firstStageBins, stageRows, firstStageBins);
    const int yRe =
        g.apply (Op::BuiltinOperator_BATCH_MATMUL, {g.constant ({firstStageBins, stageRows}, firstRe), windowed},
                 firstShape, batchMatMulOptions());
    const int yIm =
        g.apply (Op::BuiltinOperator_BATCH_MATMUL, {g.constant ({firstStageBins, stageRows}, firstIm), windowed},
                 firstShape, batchMatMulOptions());
    const auto [twiddleRe, twiddleIm] = rotations (firstStageBins, stageColumns, featureFftSize);
    const int tRe = g.constant (firstShape, twiddleRe), tIm = g.constant (firstShape, twiddleIm);
    const int zRe = g.sub (g.mul (yRe, tRe, firstShape), g.mul (yIm, tIm, firstShape), firstShape);
    const int zIm = g.add (g.mul (yRe, tIm, firstShape), g.mul (yIm, tRe, firstShape), firstShape);
    // e^{-i theta} = cos - i sin: X = sum (zRe cos + zIm sin) + i (zIm cos - zRe sin).
    const auto [secondCos, secondMinusSin] = rotations (stageRows, stageColumns, stageRows);
    std::vector<float> secondSin (secondMinusSin.size());
    std::transform (secondMinusSin.begin(), secondMinusSin.end(), secondSin.begin(), [] (float v) { return -v; });
    const std::vector<float> noBiases (stageRows, 0.0f);
    const auto second = [&] (int z, const std::vector<float>& weights)
    { return g.fullyConnected (z, weights, noBiases, stageColumns, stageRows, {}, firstStageBins); };
    const Shape secondShape{firstStageBins, stageRows};
    const int xRe = g.add (second (zRe, secondCos), second (zIm, secondSin), secondShape);
    const int xIm = g.sub (second (zIm, secondCos), second (zRe, secondSin), secondShape);
    const int power =
        g.reshape (g.add (g.mul (xRe, xRe, secondShape), g.mul (xIm, xIm, secondShape), secondShape), {featureFftSize});
    std::vector<int32_t> binPositions (numBins);
    for (int k = 0; k < numBins; ++k)
        binPositions[static_cast<size_t> (k)] = stageRows * (k % firstStageBins) + k / firstStageBins;
    const int binPower =
        g.reshape (g.apply (Op::BuiltinOperator_GATHER, {power, g.constantInt32 ({numBins}, binPositions)}, {numBins},
                            options::gather (0)),
                   {1, numBins});
    const int compressed =
        g.apply (Op::BuiltinOperator_POW, {binPower, g.scalar (0.5f * spectralCompression)}, {1, numBins});

    // Salience: the comb over the compressed magnitudes, relative to its largest value.
    const auto comb = harmonicCombMatrix();
    const std::vector<float> noCombBias (numPitchBins, 0.0f);
    const int combSums =
        g.reshape (g.fullyConnected (compressed, comb, noCombBias, numBins, numPitchBins, "comb_sums"), {numPitchBins});
    const int largestAt =
        g.apply (Op::BuiltinOperator_ARG_MAX, {combSums, axis0}, {}, options::argMax(), {}, tflite::TensorType_INT32);
    const int largest = g.apply (Op::BuiltinOperator_GATHER, {combSums, largestAt}, {}, options::gather (0));
    const int relative = g.div (combSums, g.maximum (largest, g.scalar (1e-6f), {1}), {numPitchBins});
    const int logits = g.add (g.mul (relative, g.scalar (sigmoidSlope), {numPitchBins}),
                              g.scalar (-sigmoidSlope * sigmoidCentre), {numPitchBins});
    const int salience = g.unary (Op::BuiltinOperator_LOGISTIC, logits, {numPitchBins}, "salience");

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
    const std::vector<float> ones (10, 1.0f);
    const int weightedSum = g.fullyConnected (g.mul (weights, cents, {10}), ones, noBias, 10, 1);
    const int weightSum = g.fullyConnected (weights, ones, noBias, 10, 1);
    const int meanCents = g.reshape (g.div (weightedSum, weightSum, {1, 1}), {1});

    // f0 = 10 × 2^(cents / 1200); scaled pitch = (12 (log2 f0 - log2 440) + 69) / 127.
    const int f0 = g.mul (g.unary (Op::BuiltinOperator_EXP,
                                   g.mul (meanCents, g.scalar (static_cast<float> (dmath::ln2 / 1200.0)), {1}), {1}),
                          g.scalar (10.0f), {1}, "StatefulPartitionedCall:0");
    const int log2f0 =
        g.mul (g.unary (Op::BuiltinOperator_LOG, f0, {1}), g.scalar (static_cast<float> (1.0 / dmath::ln2)), {1});
    const int semitones = g.mul (g.sub (log2f0, g.scalar (8.781360f), {1}), g.scalar (12.0f), {1});
    const int pitchScaled =
        g.div (g.add (semitones, g.scalar (69.0f), {1}), g.scalar (127.0f), {1}, "StatefulPartitionedCall:1");

    g.setInputs ({audioIn});
    g.setOutputs ({pitchScaled, powerScaled, f0, powerDb});
    return g.finish();
}
} // namespace klov::tools
