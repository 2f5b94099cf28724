#include "tools/modelmaker/TimbreModelFile.h"

#include "tools/modelmaker/GraphBuilder.h"

#include <cassert>

namespace klov::tools
{
namespace
{
using Op = tflite::BuiltinOperator;

// Columns [first, first + count) of rows [firstRow, firstRow + numRows) of a row-major matrix.
std::vector<float> columns (const std::vector<float>& matrix, int width, int firstRow, int numRows, int first,
                            int count)
{
    std::vector<float> result;
    result.reserve (static_cast<size_t> (numRows) * static_cast<size_t> (count));
    for (int r = firstRow; r < firstRow + numRows; ++r)
    {
        const auto row = static_cast<size_t> (r) * static_cast<size_t> (width);
        result.insert (result.end(), matrix.begin() + static_cast<std::ptrdiff_t> (row + static_cast<size_t> (first)),
                       matrix.begin() + static_cast<std::ptrdiff_t> (row + static_cast<size_t> (first + count)));
    }
    return result;
}
} // namespace

std::vector<uint8_t> writeTimbreModel (const TimbreNetwork& net)
{
    constexpr int32_t n = TimbreNetwork::numInputs;
    constexpr int32_t s = stateSize;
    assert (net.reservoirWeights.size() == static_cast<size_t> (s * n));

    // Every operator here runs without allocating at Invoke: the weights are split per input
    // and the parts summed (TensorFlow Lite's CONCATENATION allocates at every call), and the
    // distribution is normalised by a sum of its own (so is its SOFTMAX).
    GraphBuilder g;
    const int stateIn = g.input ("call_state:0", {s});
    const int f0In = g.input ("call_f0_scaled:0", {1});
    const int pwIn = g.input ("call_pw_scaled:0", {1});

    // Inputs held to the material's range, NaN to its lower edge: what follows is finite.
    const int f0 = g.holdToRange (f0In, g.scalar (net.f0Min), g.scalar (net.f0Max), {1}, "f0_clamped");
    const int pw =
        g.holdToRange (pwIn, g.scalar (net.pwMin, "pw_min"), g.scalar (net.pwMax, "pw_max"), {1}, "pw_clamped");

    // The reservoir: s = state + s0, s' = keep s + leak tanh (W_s s + b + w_pw pw + w_pwf0 pw f0).
    const int offset = g.constant ({s}, net.stateOffset);
    const int absolute = g.add (stateIn, offset, {s}, "state_absolute");
    const int pitchAtPower = g.mul (pw, f0, {1}, "pw_times_f0");
    const int fromState = g.reshape (g.fullyConnected (absolute, columns (net.reservoirWeights, n, 0, s, 0, s),
                                                       net.reservoirBias, s, s, "reservoir_from_state"),
                                     {s});
    const int withPower =
        g.add (fromState, g.mul (pw, g.constant ({s}, columns (net.reservoirWeights, n, 0, s, s, 1)), {s}), {s});
    const int pre = g.add (
        withPower, g.mul (pitchAtPower, g.constant ({s}, columns (net.reservoirWeights, n, 0, s, s + 1, 1)), {s}), {s},
        "reservoir_preactivation");
    const int activation = g.unary (Op::BuiltinOperator_TANH, pre, {s});
    const int kept = g.mul (absolute, g.constant ({s}, net.keep), {s});
    const int fresh = g.mul (activation, g.constant ({s}, net.leak), {s});
    const int settled = g.add (kept, fresh, {s}, "state_next_absolute");
    const int stateOut = g.sub (settled, offset, {s}, "StatefulPartitionedCall:3");

    // The readout R_s state out + c + r_f0 f0 + r_pw pw, one layer per control, each clamped to
    // the range it was fitted on before the exponential.
    const auto readout = [&] (int first, int count, const char* name)
    {
        const auto part = [first, count] (const std::vector<float>& values)
        { return std::span<const float> (values).subspan (static_cast<size_t> (first), static_cast<size_t> (count)); };
        const int readFromState =
            g.fullyConnected (stateOut, columns (net.readoutWeights, n, first, count, 0, s), part (net.readoutBias), s,
                              count, std::string (name) + "_from_state");
        const int withPitch =
            g.add (readFromState,
                   g.mul (f0, g.constant ({1, count}, columns (net.readoutWeights, n, first, count, s, 1)), {1, count}),
                   {1, count});
        const int raw = g.add (
            withPitch,
            g.mul (pw, g.constant ({1, count}, columns (net.readoutWeights, n, first, count, s + 1, 1)), {1, count}),
            {1, count}, name);
        return g.clamp (raw, g.constant ({1, count}, part (net.outputMin), std::string (name) + "_min"),
                        g.constant ({1, count}, part (net.outputMax), std::string (name) + "_max"), {1, count});
    };
    const int logHarmonicLevel = readout (0, 1, "log_harmonic_level");
    const int logDistribution = readout (1, numHarmonics, "log_distribution");
    const int logNoise = readout (1 + numHarmonics, numNoiseBands, "log_noise");

    // The levels are relative to the RMS the power stands for, as played: ln of it is
    // levelScale pw + levelOffset. No power, no sound: the gate clamp (10 pw, 0, 1) scales the
    // harmonic part and the noise.
    const int level = g.reshape (
        g.add (g.mul (pw, g.scalar (levelScale, "level_scale"), {1}), g.scalar (levelOffset, "level_offset"), {1}),
        {1, 1}, "level");
    const int gate =
        g.reshape (g.clamp (g.mul (pw, g.scalar (10.0f), {1}), g.scalar (0.0f), g.scalar (1.0f), {1}), {1, 1}, "gate");

    // The distribution: exp of the clamped logits over their sum. The clamps keep every logit
    // within the fitted range of log weights (about -18 to 0), so no exponential overflows and
    // the sum lies between 60 e^-18 and 60.
    const int weights = g.unary (Op::BuiltinOperator_EXP, logDistribution, {1, numHarmonics}, "distribution_weights");
    const std::vector<float> ones (numHarmonics, 1.0f), halves (numHarmonics, 0.5f), noBias (1, 0.0f);
    const int weightSum = g.fullyConnected (weights, ones, noBias, numHarmonics, 1, "distribution_sum");
    const int normalised = g.div (weights, weightSum, {1, numHarmonics}, "distribution");
    const int distribution = g.reshape (normalised, {numHarmonics}, "StatefulPartitionedCall:1");

    // The amplitude that gives the harmonic part its RMS: the RMS over sqrt (sum d^2 / 2), which
    // lies between sqrt (1/120) (flat over 60 harmonics) and sqrt (1/2) (one harmonic).
    const int harmonicRms = g.mul (g.unary (Op::BuiltinOperator_EXP, g.add (logHarmonicLevel, level, {1, 1}), {1, 1}),
                                   gate, {1, 1}, "harmonic_rms");
    const int distributionRms =
        g.unary (Op::BuiltinOperator_SQRT,
                 g.fullyConnected (g.mul (normalised, normalised, {1, numHarmonics}), halves, noBias, numHarmonics, 1),
                 {1, 1}, "distribution_rms");
    const int amplitude = g.reshape (g.div (harmonicRms, distributionRms, {1, 1}), {1}, "StatefulPartitionedCall:0");
    const int noise = g.reshape (
        g.mul (g.unary (Op::BuiltinOperator_EXP, g.add (logNoise, level, {1, numNoiseBands}), {1, numNoiseBands}), gate,
               {1, numNoiseBands}),
        {numNoiseBands}, "StatefulPartitionedCall:2");

    g.setInputs ({stateIn, f0In, pwIn});
    g.setOutputs ({distribution, stateOut, amplitude, noise});
    return g.finish();
}
} // namespace klov::tools
