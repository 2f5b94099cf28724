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

int32_t length (size_t n)
{
    return static_cast<int32_t> (n);
}

/** FULLY_CONNECTED over each row of a [rows, n] input with constant weights [m, n] (row-major)
    and no bias: a [rows, m] result. */
int timesRows (GraphBuilder& g, int input, int32_t rows, const std::vector<float>& weights, int32_t n)
{
    const auto m = length (weights.size()) / n;
    const std::vector<float> noBias (static_cast<size_t> (m), 0.0f);
    return g.apply (Op::BuiltinOperator_FULLY_CONNECTED,
                    {input, g.constant ({m, n}, weights), g.constant ({m}, noBias)}, {rows, m},
                    options::fullyConnected());
}

/** The n values of a one-dimensional tensor, summed with equal weights: a [1] result. TensorFlow
    Lite's reductions resize a temporary at every inference; a matrix product does not. */
int weightedSum (GraphBuilder& g, int input, int32_t n, float weight)
{
    const std::vector<float> weights (static_cast<size_t> (n), weight);
    return g.reshape (timesRows (g, g.reshape (input, {1, n}), 1, weights, n), {1});
}

/** Reorders a one-dimensional tensor of `order.size()` values: result[i] = input[order[i]]. */
int reorder (GraphBuilder& g, int input, const std::vector<int32_t>& order)
{
    const int indices = g.constantInt32 ({length (order.size())}, order);
    return g.apply (Op::BuiltinOperator_GATHER, {input, indices}, {length (order.size())}, options::gather (0));
}

/** e^(-2 pi i m / n) as cosine and sine of the reduced angle, the same on every machine. */
double cosineOf (int64_t m, int64_t n)
{
    return dmath::cos (dmath::twoPi * static_cast<double> (m % n) / static_cast<double> (n));
}

double sineOf (int64_t m, int64_t n)
{
    return dmath::sin (dmath::twoPi * static_cast<double> (m % n) / static_cast<double> (n));
}

// The power spectrum of the window zero-padded to 2048 samples, bins 0 to 1024, as two stages of
// small transforms (TensorFlow Lite's RFFT2D allocates its working areas at every inference).
// With sample n = 32 n1 + n2 and bin k = k1 + 64 k2 (n1, n2 < 32, k1 < 64, k2 < 17):
//   X[k] = sum over n2 of e^(-2 pi i k2 n2 / 32) e^(-2 pi i k1 n2 / 2048) Y[n2][k1],
//   Y[n2][k1] = sum over n1 of x[32 n1 + n2] e^(-2 pi i k1 n1 / 64).
constexpr int32_t sampleRoot = 32;                         // 1024 = 32 x 32 samples
constexpr int32_t firstBins = featureFftSize / sampleRoot; // k1: 64
constexpr int32_t secondBins = windowSize / firstBins + 1; // k2: 17, so that k reaches 1024

int powerSpectrum (GraphBuilder& g, int windowed)
{
    // Rows n2, columns n1.
    std::vector<int32_t> byColumn;
    for (int32_t n2 = 0; n2 < sampleRoot; ++n2)
        for (int32_t n1 = 0; n1 < sampleRoot; ++n1)
            byColumn.push_back (sampleRoot * n1 + n2);
    const int strided = g.reshape (reorder (g, windowed, byColumn), {sampleRoot, sampleRoot});

    std::vector<float> cosines, negativeSines;
    for (int32_t k1 = 0; k1 < firstBins; ++k1)
        for (int32_t n1 = 0; n1 < sampleRoot; ++n1)
        {
            cosines.push_back (static_cast<float> (cosineOf (k1 * n1, firstBins)));
            negativeSines.push_back (static_cast<float> (-sineOf (k1 * n1, firstBins)));
        }
    const int yRe = timesRows (g, strided, sampleRoot, cosines, sampleRoot);
    const int yIm = timesRows (g, strided, sampleRoot, negativeSines, sampleRoot);

    // Times e^(-2 pi i k1 n2 / 2048).
    std::vector<float> twiddleCos, twiddleSin;
    for (int32_t n2 = 0; n2 < sampleRoot; ++n2)
        for (int32_t k1 = 0; k1 < firstBins; ++k1)
        {
            twiddleCos.push_back (static_cast<float> (cosineOf (k1 * n2, featureFftSize)));
            twiddleSin.push_back (static_cast<float> (sineOf (k1 * n2, featureFftSize)));
        }
    const GraphBuilder::Shape yShape{sampleRoot, firstBins};
    const int tc = g.constant (yShape, twiddleCos), ts = g.constant (yShape, twiddleSin);
    const int zRe = g.add (g.mul (yRe, tc, yShape), g.mul (yIm, ts, yShape), yShape);
    const int zIm = g.sub (g.mul (yIm, tc, yShape), g.mul (yRe, ts, yShape), yShape);

    // Rows k1, columns n2.
    std::vector<int32_t> byBin;
    for (int32_t k1 = 0; k1 < firstBins; ++k1)
        for (int32_t n2 = 0; n2 < sampleRoot; ++n2)
            byBin.push_back (n2 * firstBins + k1);
    const auto transpose = [&] (int z) {
        return g.reshape (reorder (g, g.reshape (z, {sampleRoot * firstBins}), byBin), {firstBins, sampleRoot});
    };
    const int zReT = transpose (zRe), zImT = transpose (zIm);

    std::vector<float> cosines2, sines2;
    for (int32_t k2 = 0; k2 < secondBins; ++k2)
        for (int32_t n2 = 0; n2 < sampleRoot; ++n2)
        {
            cosines2.push_back (static_cast<float> (cosineOf (k2 * n2, sampleRoot)));
            sines2.push_back (static_cast<float> (sineOf (k2 * n2, sampleRoot)));
        }
    const GraphBuilder::Shape xShape{firstBins, secondBins};
    const int xRe = g.add (timesRows (g, zReT, firstBins, cosines2, sampleRoot),
                           timesRows (g, zImT, firstBins, sines2, sampleRoot), xShape);
    const int xIm = g.sub (timesRows (g, zImT, firstBins, cosines2, sampleRoot),
                           timesRows (g, zReT, firstBins, sines2, sampleRoot), xShape);
    const int power = g.add (g.mul (xRe, xRe, xShape), g.mul (xIm, xIm, xShape), xShape);

    // Bins 0 to 1024 in order: bin k sits at row k mod 64, column k / 64.
    std::vector<int32_t> inOrder;
    for (int32_t k = 0; k <= featureFftSize / 2; ++k)
        inOrder.push_back ((k % firstBins) * secondBins + k / firstBins);
    return reorder (g, g.reshape (power, {firstBins * secondBins}), inOrder);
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
    const float perSample = 1.0f / static_cast<float> (size); // exact: a power of two
    const int meanSquare = weightedSum (g, squares, size, perSample);
    const int floored = g.maximum (meanSquare, g.scalar (1e-8f), {1});
    const int ln = g.unary (Op::BuiltinOperator_LOG, floored, {1});
    const int decibels = g.mul (g.mul (ln, g.scalar (0.4342945f), {1}), g.scalar (10.0f), {1});
    const int powerDb = g.maximum (decibels, g.scalar (-80.0f), {1}, "StatefulPartitionedCall:2");
    const int powerScaled =
        g.add (g.mul (powerDb, g.scalar (0.0125f), {1}), g.scalar (1.0f), {1}, "StatefulPartitionedCall:3");

    // Normalisation: zero mean, unit variance (a silent window is divided by 1e-8).
    const int mean = weightedSum (g, audio, size, perSample);
    const int centred = g.sub (audio, mean, {size});
    const int variance = weightedSum (g, g.mul (centred, centred, {size}), size, perSample);
    const int deviation = g.unary (Op::BuiltinOperator_SQRT, variance, {1});
    const int positive = g.greater (variance, g.scalar (0.0f), {1});
    const int divisor = g.select (positive, deviation, g.scalar (1e-8f), {1});
    const int normalised = g.div (centred, divisor, {size});

    // Salience: the comb over the magnitude spectrum raised to 0.7 (the power spectrum to 0.35).
    const auto hann = hannWindow (size);
    std::vector<float> window (hann.begin(), hann.end());
    const int windowed = g.mul (normalised, g.constant ({size}, window), {size});
    const int compressed =
        g.reshape (g.apply (Op::BuiltinOperator_POW,
                            {powerSpectrum (g, windowed), g.scalar (0.5f * spectralCompression)}, {numBins}),
                   {1, numBins});
    const auto comb = harmonicCombMatrix();
    const std::vector<float> noBias (numPitchBins, 0.0f);
    const int combSums = g.fullyConnected (compressed, comb, noBias, numBins, numPitchBins, "comb_sums");
    const int axis1 = g.constantInt32 ({1}, std::array<int32_t, 1>{1});
    // The largest comb sum, by its position (a reduction would allocate at every inference).
    const int largestAt =
        g.apply (Op::BuiltinOperator_ARG_MAX, {combSums, axis1}, {1}, options::argMax(), {}, tflite::TensorType_INT32);
    const int largest =
        g.reshape (g.apply (Op::BuiltinOperator_GATHER, {g.reshape (combSums, {numPitchBins}), largestAt}, {1},
                            options::gather (0)),
                   {1, 1});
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
    const int centsSum = weightedSum (g, g.mul (weights, cents, {10}), 10, 1.0f);
    const int weightSum = weightedSum (g, weights, 10, 1.0f);
    const int meanCents = g.div (centsSum, weightSum, {1});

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
