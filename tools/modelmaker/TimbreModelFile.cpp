#include "tools/modelmaker/TimbreModelFile.h"

#include "tools/modelmaker/GraphBuilder.h"

#include <cassert>

namespace klov::tools
{
namespace
{
using Op = tflite::BuiltinOperator;
namespace options = modelwriter::options;

std::span<const float> rows (const std::vector<float>& matrix, int first, int count, int width)
{
    return std::span<const float> (matrix).subspan (static_cast<size_t> (first) * static_cast<size_t> (width),
                                                    static_cast<size_t> (count) * static_cast<size_t> (width));
}
} // namespace

std::vector<uint8_t> writeTimbreModel (const TimbreNetwork& net)
{
    constexpr int32_t n = TimbreNetwork::numInputs;
    constexpr int32_t s = stateSize;
    assert (net.reservoirWeights.size() == static_cast<size_t> (s * n));

    GraphBuilder g;
    const int stateIn = g.input ("call_state:0", {s});
    const int f0In = g.input ("call_f0_scaled:0", {1});
    const int pwIn = g.input ("call_pw_scaled:0", {1});

    // Inputs held to the material's range.
    const int f0 = g.clamp (f0In, g.scalar (net.f0Min), g.scalar (net.f0Max), {1}, "f0_clamped");
    const int pw = g.clamp (pwIn, g.scalar (net.pwMin), g.scalar (net.pwMax), {1}, "pw_clamped");

    // The reservoir: s = state + s0, s' = keep s + leak tanh (W [s, pw, pw f0] + b).
    const int offset = g.constant ({s}, net.stateOffset);
    const int absolute = g.add (stateIn, offset, {s}, "state_absolute");
    const int pitchAtPower = g.mul (pw, f0, {1}, "pw_times_f0");
    const int u =
        g.apply (Op::BuiltinOperator_CONCATENATION, {absolute, pw, pitchAtPower}, {n}, options::concatenation (0));
    const int pre = g.fullyConnected (g.reshape (u, {1, n}), net.reservoirWeights, net.reservoirBias, n, s,
                                      "reservoir_preactivation");
    const int activation = g.unary (Op::BuiltinOperator_TANH, g.reshape (pre, {s}), {s});
    const int kept = g.mul (absolute, g.constant ({s}, net.keep), {s});
    const int fresh = g.mul (activation, g.constant ({s}, net.leak), {s});
    const int settled = g.add (kept, fresh, {s}, "state_next_absolute");
    const int stateOut = g.sub (settled, offset, {s}, "StatefulPartitionedCall:3");

    // The readout over [state out, f0, pw], one layer per control, each clamped to the range
    // it was fitted on before the exponential or softmax.
    const int v = g.reshape (
        g.apply (Op::BuiltinOperator_CONCATENATION, {stateOut, f0, pw}, {n}, options::concatenation (0)), {1, n});
    const auto readout = [&] (int first, int count, const char* name)
    {
        const auto bias =
            std::span<const float> (net.readoutBias).subspan (static_cast<size_t> (first), static_cast<size_t> (count));
        const int raw = g.fullyConnected (v, rows (net.readoutWeights, first, count, n), bias, n, count, name);
        const auto lo =
            std::span<const float> (net.outputMin).subspan (static_cast<size_t> (first), static_cast<size_t> (count));
        const auto hi =
            std::span<const float> (net.outputMax).subspan (static_cast<size_t> (first), static_cast<size_t> (count));
        return g.clamp (raw, g.constant ({1, count}, lo, std::string (name) + "_min"),
                        g.constant ({1, count}, hi, std::string (name) + "_max"), {1, count});
    };
    const int logAmplitude = readout (0, 1, "log_amplitude");
    const int logDistribution = readout (1, numHarmonics, "log_distribution");
    const int logNoise = readout (1 + numHarmonics, numNoiseBands, "log_noise");

    // No power, no sound: the gate clamp (10 pw, 0, 1) scales the amplitude and the noise.
    const int gate =
        g.reshape (g.clamp (g.mul (pw, g.scalar (10.0f), {1}), g.scalar (0.0f), g.scalar (1.0f), {1}), {1, 1}, "gate");
    const int amplitude = g.reshape (g.mul (g.unary (Op::BuiltinOperator_EXP, logAmplitude, {1, 1}), gate, {1, 1}), {1},
                                     "StatefulPartitionedCall:0");
    const int distribution =
        g.reshape (g.apply (Op::BuiltinOperator_SOFTMAX, {logDistribution}, {1, numHarmonics}, options::softmax (1.0f)),
                   {numHarmonics}, "StatefulPartitionedCall:1");
    const int noise =
        g.reshape (g.mul (g.unary (Op::BuiltinOperator_EXP, logNoise, {1, numNoiseBands}), gate, {1, numNoiseBands}),
                   {numNoiseBands}, "StatefulPartitionedCall:2");

    g.setInputs ({stateIn, f0In, pwIn});
    g.setOutputs ({distribution, stateOut, amplitude, noise});
    return g.finish();
}
} // namespace klov::tools
