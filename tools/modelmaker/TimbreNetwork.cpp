#include "tools/modelmaker/TimbreNetwork.h"

#include "tools/modelmaker/DeterministicMath.h"
#include "tools/modelmaker/FeatureScales.h"
#include "tools/modelmaker/Random.h"
#include "tools/modelmaker/RidgeRegression.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace klov::tools
{
namespace
{
// A dot product in single precision with eight partial sums, written so that the compiler
// may vectorise it while the order of the additions stays fixed.
float dot (const float* a, const float* b, int n)
{
    float partial[8] = {};
    int i = 0;
    for (; i + 8 <= n; i += 8)
        for (int lane = 0; lane < 8; ++lane)
            partial[lane] += a[i + lane] * b[i + lane];
    float sum = ((partial[0] + partial[1]) + (partial[2] + partial[3])) +
                ((partial[4] + partial[5]) + (partial[6] + partial[7]));
    for (; i < n; ++i)
        sum += a[i] * b[i];
    return sum;
}

float clampTo (float value, float low, float high)
{
    return std::min (std::max (value, low), high);
}

// The frames a note's material starts with are silence that the previous note left; the
// first ones of the whole material let the state settle.
constexpr int settlingFrames = 25;

// The material holds its notes at the sound font's velocities, from about -20 to -40 dB (its
// quietest velocity) up to about -1 dB (its loudest; 0 dB is its loudest frame, often an
// attack), but the instrument holds them at any level from the gate (-72 dB) up to 0 dB. So
// fitting also sees notes of the material at other levels: the quietest ones scaled down by one
// of these gains (dB) in turn, by pitch, and the loudest ones scaled so that they hold at 0 dB.
// Scaling a recording scales its harmonics and its noise alike, so a copy's frames are the
// note's own with the power and the levels moved.
constexpr double quietCopyGainsDb[] = {-12.0, -24.0, -36.0, -48.0};

// A loudest note that holds within this much of 0 dB is not copied (dB).
constexpr double loudCopyMinimumGainDb = 1.0;

struct LevelCopy
{
    size_t note;
    double gainDb;
};

std::vector<LevelCopy> levelCopies (const AnalysedMaterial& material)
{
    int quietest = std::numeric_limits<int>::max(), loudest = 0;
    for (const auto& note : material.notes)
    {
        quietest = std::min (quietest, note.velocity);
        loudest = std::max (loudest, note.velocity);
    }
    std::vector<LevelCopy> copies;
    for (size_t index = 0; index < material.notes.size(); ++index)
    {
        const auto& note = material.notes[index];
        if (note.heldOut || material.silentNotes[index])
            continue;
        if (note.velocity == quietest)
            copies.push_back ({index, quietCopyGainsDb[static_cast<size_t> (note.note - material.notes.front().note) %
                                                       std::size (quietCopyGainsDb)]});
        if (const double toFullPower = -material.summarise (index).powerDb;
            note.velocity == loudest && toFullPower >= loudCopyMinimumGainDb)
            copies.push_back ({index, toFullPower});
    }
    return copies;
}

AnalysedFrame scaled (const AnalysedFrame& original, double gainDb)
{
    const double gain = dmath::exp (gainDb * (dmath::ln10 / 20.0));
    AnalysedFrame frame = original;
    frame.powerDb = std::max (original.powerDb + gainDb, -80.0);
    frame.pwScaled = scaledPower (frame.powerDb);
    frame.controls.amplitude *= gain;
    for (auto& magnitude : frame.controls.noise)
        magnitude *= gain;
    return frame;
}

// Calls `use` with every frame of note `index`, in order.
template <typename Use>
void forNoteFrames (const AnalysedMaterial& material, size_t index, Use&& use)
{
    for (const auto& frame : material.frames)
        if (frame.note == static_cast<int> (index))
            use (frame);
}

bool isValidationNote (const PlannedNote& note, int lowestNote)
{
    return (note.note - lowestNote) % 5 == 4;
}

// The readout's targets for a frame fed the (clamped) scaled power pw: the log harmonic RMS and
// the log noise magnitudes relative to the RMS that pw stands for, and the log distribution.
void targetsOf (const FrameControls& controls, float pw, double* targets)
{
    const double level = levelSlope * (static_cast<double> (pw) - 1.0);
    double squares = 0.0;
    for (double d : controls.distribution)
        squares += d * d;
    const double harmonicRms = controls.amplitude * std::sqrt (0.5 * squares);
    targets[0] = dmath::log (std::max (harmonicRms, amplitudeFloor)) - level;
    for (int k = 0; k < numHarmonics; ++k)
        targets[1 + k] = dmath::log (std::max (controls.distribution[static_cast<size_t> (k)], distributionFloor));
    for (int k = 0; k < numNoiseBands; ++k)
        targets[1 + numHarmonics + k] =
            dmath::log (std::max (controls.noise[static_cast<size_t> (k)], noiseFloor)) - level;
}
} // namespace

void TimbreNetwork::step (const float* state, float f0Scaled, float pwScaled, float* next, float* outputs) const
{
    float u[stateSize];
    for (int i = 0; i < stateSize; ++i)
        u[i] = state[i] + stateOffset[static_cast<size_t> (i)];
    const float f0 = clampTo (f0Scaled, f0Min, f0Max);
    const float pw = clampedPower (pwScaled);
    const float pitchAtPower = pw * f0;

    // The state's part, its bias, then the two scalar inputs' parts, as the model file sums them.
    float v[stateSize];
    for (int i = 0; i < stateSize; ++i)
    {
        const float* row = reservoirWeights.data() + static_cast<size_t> (i) * numInputs;
        const float pre = ((dot (row, u, stateSize) + reservoirBias[static_cast<size_t> (i)]) + pw * row[stateSize]) +
                          pitchAtPower * row[stateSize + 1];
        const auto activation = static_cast<float> (dmath::tanh (pre));
        const float settled = u[i] * keep[static_cast<size_t> (i)] + activation * leak[static_cast<size_t> (i)];
        next[i] = settled - stateOffset[static_cast<size_t> (i)];
        v[i] = next[i];
    }
    if (outputs == nullptr)
        return;

    for (int k = 0; k < numOutputs; ++k)
    {
        const float* row = readoutWeights.data() + static_cast<size_t> (k) * numInputs;
        const float o = ((dot (row, v, stateSize) + readoutBias[static_cast<size_t> (k)]) + f0 * row[stateSize]) +
                        pw * row[stateSize + 1];
        outputs[k] = clampTo (o, outputMin[static_cast<size_t> (k)], outputMax[static_cast<size_t> (k)]);
    }
}

float TimbreNetwork::gate (float pwScaled) const noexcept
{
    return clampTo (clampedPower (pwScaled) * 10.0f, 0.0f, 1.0f);
}

float TimbreNetwork::clampedPower (float pwScaled) const noexcept
{
    return clampTo (pwScaled, pwMin, pwMax);
}

DecodedControls decodeOutputs (const TimbreNetwork& network, const float* outputs, float pwScaled)
{
    DecodedControls controls;
    const auto gate = static_cast<double> (network.gate (pwScaled));
    const auto level = static_cast<double> (levelScale * network.clampedPower (pwScaled) + levelOffset);
    double sum = 0.0;
    for (int k = 0; k < numHarmonics; ++k)
    {
        controls.distribution[static_cast<size_t> (k)] = dmath::exp (static_cast<double> (outputs[1 + k]));
        sum += controls.distribution[static_cast<size_t> (k)];
    }
    double squares = 0.0;
    for (auto& d : controls.distribution)
    {
        d /= sum;
        squares += d * d;
    }
    controls.amplitude = gate * dmath::exp (static_cast<double> (outputs[0]) + level) / std::sqrt (0.5 * squares);
    for (int k = 0; k < numNoiseBands; ++k)
        controls.noise[static_cast<size_t> (k)] =
            gate * dmath::exp (static_cast<double> (outputs[1 + numHarmonics + k]) + level);
    return controls;
}

TimbreNetwork fitTimbreNetwork (const AnalysedMaterial& material, uint64_t seed, FitReport& report,
                                const ReservoirShape& shape)
{
    TimbreNetwork net;

    // Input ranges: what the material and its copies at other levels cover.
    const auto copies = levelCopies (material);
    float f0Low = std::numeric_limits<float>::max(), f0High = -f0Low, pwHigh = 0.0f;
    for (const auto& frame : material.frames)
    {
        f0Low = std::min (f0Low, frame.f0Scaled);
        f0High = std::max (f0High, frame.f0Scaled);
        pwHigh = std::max (pwHigh, frame.pwScaled);
    }
    for (const auto& copy : copies)
        forNoteFrames (material, copy.note,
                       [&] (const AnalysedFrame& frame)
                       { pwHigh = std::max (pwHigh, scaled (frame, copy.gainDb).pwScaled); });
    net.f0Min = f0Low;
    net.f0Max = f0High;
    net.pwMin = 0.0f;
    net.pwMax = pwHigh;

    // The reservoir.
    Random random (seed);
    constexpr auto n = static_cast<size_t> (TimbreNetwork::numInputs);
    net.reservoirWeights.assign (static_cast<size_t> (stateSize) * n, 0.0f);
    net.reservoirBias.assign (stateSize, 0.0f);
    net.keep.assign (stateSize, 0.0f);
    net.leak.assign (stateSize, 0.0f);
    const double recurrentScale = shape.spectralRadius * std::sqrt (3.0 / stateSize);
    const double f0Centre = 0.5 * (static_cast<double> (f0Low) + static_cast<double> (f0High));
    const double f0Half = std::max (0.5 * (static_cast<double> (f0High) - static_cast<double> (f0Low)), 0.01);
    const double pwHalf = std::max (0.5 * static_cast<double> (pwHigh), 0.01);
    for (size_t i = 0; i < static_cast<size_t> (stateSize); ++i)
    {
        float* row = net.reservoirWeights.data() + i * n;
        for (size_t j = 0; j < static_cast<size_t> (stateSize); ++j)
            row[j] = static_cast<float> (recurrentScale * random.nextSigned());
        // Unit input: pw (a + b (f0 - f0 centre) / f0 half range), written as weights on pw and
        // pw f0; so at full power the pitch range sweeps ± the pitch scale.
        const double pitchWeight = shape.pitchInputScale * random.nextSigned() / f0Half;
        const double powerWeight = shape.powerInputScale * random.nextSigned() / pwHalf;
        row[stateSize] = static_cast<float> (powerWeight - pitchWeight * f0Centre);
        row[stateSize + 1] = static_cast<float> (pitchWeight);
        net.reservoirBias[i] = static_cast<float> (shape.biasScale * random.nextSigned());
        const double leak = shape.leakLow + shape.leakSpan * random.nextDouble();
        net.leak[i] = static_cast<float> (leak);
        net.keep[i] = static_cast<float> (1.0 - leak);
    }

    // The silent state: where the reservoir settles with no power (at any pitch).
    net.stateOffset.assign (stateSize, 0.0f);
    {
        std::vector<float> settled (stateSize, 0.0f), following (stateSize);
        for (int iteration = 0; iteration < 400; ++iteration)
        {
            net.step (settled.data(), static_cast<float> (f0Centre), 0.0f, following.data(), nullptr);
            std::swap (settled, following);
        }
        net.stateOffset = settled;
    }

    // Collect the states over the training runs: a fit part and a validation part (to choose
    // the ridge penalties), then everything for the final readout.
    constexpr int numFeatures = TimbreNetwork::numInputs + 1;
    RidgeRegression fitPart (numFeatures, TimbreNetwork::numOutputs);
    RidgeRegression validationPart (numFeatures, TimbreNetwork::numOutputs);
    std::vector<float> state (stateSize, 0.0f), next (stateSize);
    std::vector<double> features (numFeatures), targets (TimbreNetwork::numOutputs);
    std::vector<double> low (TimbreNetwork::numOutputs, std::numeric_limits<double>::max());
    std::vector<double> high (TimbreNetwork::numOutputs, -std::numeric_limits<double>::max());
    const auto learn = [&] (const AnalysedFrame& frame)
    {
        net.step (state.data(), frame.f0Scaled, frame.pwScaled, next.data(), nullptr);
        std::swap (state, next);
        // Where the gate closes the model plays nothing whatever the readout says; the relative
        // levels of such frames (the floors against silence) would only teach the readout that
        // states near silence sound quieter than their power.
        if (net.gate (frame.pwScaled) < 1.0f)
            return;
        for (int i = 0; i < stateSize; ++i)
            features[static_cast<size_t> (i)] = state[static_cast<size_t> (i)];
        features[stateSize] = clampTo (frame.f0Scaled, net.f0Min, net.f0Max);
        features[stateSize + 1] = net.clampedPower (frame.pwScaled);
        features[stateSize + 2] = 1.0;
        targetsOf (frame.controls, net.clampedPower (frame.pwScaled), targets.data());
        for (size_t k = 0; k < targets.size(); ++k)
        {
            low[k] = std::min (low[k], targets[k]);
            high[k] = std::max (high[k], targets[k]);
        }
        const bool validation = frame.note >= 0 && isValidationNote (material.notes[static_cast<size_t> (frame.note)],
                                                                     material.notes.front().note);
        (validation ? validationPart : fitPart).add (features.data(), targets.data());
        ++report.numFrames;
    };

    int seen = 0;
    for (const auto& [first, last] : material.runs (false))
    {
        for (int t = first; t < last; ++t)
        {
            const auto& frame = material.frames[static_cast<size_t> (t)];
            if (seen++ < settlingFrames)
            {
                net.step (state.data(), frame.f0Scaled, frame.pwScaled, next.data(), nullptr);
                std::swap (state, next);
                continue;
            }
            learn (frame);
        }
    }

    // The copies at other levels, each from silence.
    const int framesBeforeCopies = report.numFrames;
    for (const auto& copy : copies)
    {
        ++report.numCopiedNotes;
        std::fill (state.begin(), state.end(), 0.0f);
        forNoteFrames (material, copy.note, [&] (const AnalysedFrame& frame) { learn (scaled (frame, copy.gainDb)); });
    }
    report.numCopiedFrames = report.numFrames - framesBeforeCopies;

    // Ridge penalties relative to the data's scale, one per output group, chosen on validation.
    const int groupEnds[3] = {1, 1 + numHarmonics, TimbreNetwork::numOutputs};
    const double scale = fitPart.meanDiagonal();
    double bestError[3] = {std::numeric_limits<double>::max(), std::numeric_limits<double>::max(),
                           std::numeric_limits<double>::max()};
    double lambda = scale * 100.0;
    for (int exponent = -1; exponent <= 7; ++exponent)
    {
        lambda *= 0.1;
        const auto errors = validationPart.squaredErrors (fitPart.solve (lambda));
        for (int g = 0, k = 0; g < 3; ++g)
        {
            double sum = 0.0;
            for (; k < groupEnds[g]; ++k)
                sum += errors[static_cast<size_t> (k)];
            if (sum < bestError[g])
            {
                bestError[g] = sum;
                report.lambdas[static_cast<size_t> (g)] = lambda;
            }
        }
    }

    fitPart.merge (validationPart);
    net.readoutWeights.assign (static_cast<size_t> (TimbreNetwork::numOutputs) * n, 0.0f);
    net.readoutBias.assign (TimbreNetwork::numOutputs, 0.0f);
    for (int g = 0, k = 0; g < 3; ++g)
    {
        const auto weights = fitPart.solve (report.lambdas[static_cast<size_t> (g)]);
        for (; k < groupEnds[g]; ++k)
        {
            const double* w = weights.data() + static_cast<size_t> (k) * numFeatures;
            for (size_t j = 0; j < n; ++j)
                net.readoutWeights[static_cast<size_t> (k) * n + j] = static_cast<float> (w[j]);
            net.readoutBias[static_cast<size_t> (k)] = static_cast<float> (w[n]);
        }
    }
    net.outputMin.resize (TimbreNetwork::numOutputs);
    net.outputMax.resize (TimbreNetwork::numOutputs);
    for (size_t k = 0; k < low.size(); ++k)
    {
        net.outputMin[k] = static_cast<float> (low[k]);
        net.outputMax[k] = static_cast<float> (high[k]);
    }
    // Measured alike, the harmonic part of a sound is never louder than the whole; the material's
    // frames that seem so are onsets, where the short harmonic window hears more of the note than
    // the long power window. The ceiling keeps the harmonic part at or below the power it is fed.
    net.outputMax[0] = std::min (net.outputMax[0], 0.0f);
    return net;
}
} // namespace klov::tools
