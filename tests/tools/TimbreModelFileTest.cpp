// The timbre model file must compute what the tools' own simulation of the network computes
// (the fitting relies on it), meet the tensor contract, and clamp what it must.
#include "tools/modelmaker/TimbreModelFile.h"
#include "tests/support/LoadedModel.h"
#include "tools/modelmaker/Random.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
using namespace klov::tools;
using klov::test::LoadedModel;

TimbreNetwork randomNetwork()
{
    TimbreNetwork net;
    Random random (99);
    const auto fill = [&random] (std::vector<float>& v, size_t n, double scale, double offset = 0.0)
    {
        v.resize (n);
        for (auto& x : v)
            x = static_cast<float> (offset + scale * random.nextSigned());
    };
    constexpr auto inputs = static_cast<size_t> (TimbreNetwork::numInputs);
    constexpr auto outputs = static_cast<size_t> (TimbreNetwork::numOutputs);
    net.f0Min = 0.3f;
    net.f0Max = 0.7f;
    net.pwMin = 0.0f;
    net.pwMax = 1.0f;
    fill (net.reservoirWeights, stateSize * inputs, 0.9 * std::sqrt (3.0 / stateSize));
    fill (net.reservoirBias, stateSize, 0.5);
    fill (net.leak, stateSize, 0.3, 0.5);
    net.keep.resize (stateSize);
    for (size_t i = 0; i < stateSize; ++i)
        net.keep[i] = 1.0f - net.leak[i];
    fill (net.stateOffset, stateSize, 0.2);
    fill (net.readoutWeights, outputs * inputs, 0.05);
    fill (net.readoutBias, outputs, 1.0, -2.0);
    net.outputMin.assign (outputs, -6.0f);
    net.outputMax.assign (outputs, 0.5f);
    return net;
}

TEST (TimbreModelFile, ComputesWhatTheSimulationComputes)
{
    const auto net = randomNetwork();
    const LoadedModel model (writeTimbreModel (net));
    ASSERT_TRUE (model.isValid());

    std::vector<float> state (stateSize, 0.0f), simulated (stateSize, 0.0f), next (stateSize),
        outputs (TimbreNetwork::numOutputs);
    Random random (5);
    for (int frame = 0; frame < 40; ++frame)
    {
        // Inputs inside and outside the clamp ranges.
        const auto f0 = static_cast<float> (0.5 + 0.5 * random.nextSigned());
        const auto pw = static_cast<float> (0.5 + 0.7 * random.nextSigned());
        *model.input ("call_f0_scaled:0") = f0;
        *model.input ("call_pw_scaled:0") = pw;
        std::copy (state.begin(), state.end(), model.input ("call_state:0"));
        ASSERT_TRUE (model.invoke());
        net.step (simulated.data(), f0, pw, next.data(), outputs.data());
        simulated = next;
        const auto decoded = decodeOutputs (net, outputs.data(), pw);

        // Both run in single precision with different summation orders and tanh routines:
        // they agree to about 1e-6, and the contracting reservoir keeps it so.
        const float* stateOut = model.output ("StatefulPartitionedCall:3");
        for (size_t i = 0; i < stateSize; ++i)
            ASSERT_NEAR (stateOut[i], simulated[i], 2e-5f) << "frame " << frame << " unit " << i;
        EXPECT_NEAR (*model.output ("StatefulPartitionedCall:0"), decoded.amplitude, 1e-4 * decoded.amplitude + 1e-7)
            << frame;
        const float* harmonics = model.output ("StatefulPartitionedCall:1");
        const float* noise = model.output ("StatefulPartitionedCall:2");
        for (size_t k = 0; k < numHarmonics; ++k)
            EXPECT_NEAR (harmonics[k], decoded.distribution[k], 1e-4 * decoded.distribution[k] + 1e-7) << frame;
        for (size_t k = 0; k < numNoiseBands; ++k)
            EXPECT_NEAR (noise[k], decoded.noise[k], 1e-4 * decoded.noise[k] + 1e-7) << frame;
        std::copy (stateOut, stateOut + stateSize, state.begin());
    }
}

TEST (TimbreModelFile, ClampsTheReadoutAndGatesSilence)
{
    const auto net = randomNetwork();
    const LoadedModel model (writeTimbreModel (net));
    ASSERT_TRUE (model.isValid());
    for (float pw : {-0.5f, 0.0f, 0.05f, 0.5f, 1.5f})
    {
        *model.input ("call_f0_scaled:0") = 0.5f;
        *model.input ("call_pw_scaled:0") = pw;
        std::fill_n (model.input ("call_state:0"), stateSize, 0.0f);
        ASSERT_TRUE (model.invoke());
        // The readout lies in [-6, 0.5], so the harmonic part's RMS (the amplitude times the
        // distribution's RMS over sqrt 2) in e^[-6, 0.5] times the RMS the clamped power stands
        // for as played, times the gate clamp (10 pw, 0, 1).
        const float gate = std::clamp (10.0f * pw, 0.0f, 1.0f);
        const float level = std::exp (levelScale * std::clamp (pw, 0.0f, 1.0f) + levelOffset);
        const float* harmonics = model.output ("StatefulPartitionedCall:1");
        double squares = 0.0;
        for (size_t k = 0; k < numHarmonics; ++k)
            squares += static_cast<double> (harmonics[k]) * static_cast<double> (harmonics[k]);
        const float amplitude = *model.output ("StatefulPartitionedCall:0");
        const auto harmonicRms = static_cast<float> (static_cast<double> (amplitude) * std::sqrt (0.5 * squares));
        EXPECT_GE (harmonicRms, gate * level * std::exp (-6.0f) * 0.9999f) << pw;
        EXPECT_LE (harmonicRms, gate * level * std::exp (0.5f) * 1.0001f) << pw;
        if (pw <= 0.0f)
        {
            EXPECT_EQ (amplitude, 0.0f);
            const float* noise = model.output ("StatefulPartitionedCall:2");
            EXPECT_TRUE (std::all_of (noise, noise + numNoiseBands, [] (float v) { return v == 0.0f; }));
        }
    }
}
} // namespace
