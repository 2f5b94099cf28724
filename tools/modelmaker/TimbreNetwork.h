#pragma once

#include "tools/modelmaker/DeterministicMath.h"
#include "tools/modelmaker/Framing.h"
#include "tools/modelmaker/MaterialAnalysis.h"

#include <array>
#include <cstdint>
#include <vector>

namespace klov::tools
{
/** The engine's reverb passes its dry input on at twice its level (the processor sets its dry
    level to 1.0, which JUCE's Reverb scales by 2), so the models render at half the material's
    level and the plug-in plays at the material's. */
inline constexpr double outputGain = 0.5;

/** The natural logarithm of the RMS that a scaled power stands for is levelSlope (pw - 1): pw 1
    is 0 dB, and every 0.0125 below it one dB less (ln 10 / 20 per dB). */
inline constexpr double levelSlope = dmath::ln10 / (20.0 * 0.0125);

/** The timbre model's network, as the model file computes it each frame:

        f0 = clamp (f0 in, f0Min, f0Max)            pw = clamp (pw in, pwMin, pwMax)
        s  = state in + s0
        u  = [s, pw, pw f0]                            (514 values)
        s' = keep ⊙ s + leak ⊙ tanh (W u + b)         (512 leaky tanh units)
        state out = s' - s0
        v  = [state out, f0, pw]
        o  = clamp (R v + c, outMin, outMax)           (126 values)
        level = levelSlope (pw - 1) + ln outputGain    (ln of the RMS the power stands for, as played)
        gate = clamp (10 pw, 0, 1)
        distribution = exp o[1..60] / its sum
        amplitude = gate exp (o[0] + level) / sqrt (sum of distribution^2 / 2)
        noise = gate exp (o[61..125] + level)

    W and b are fixed at random (an echo-state reservoir); R and c are fitted in closed form. The
    readout gives levels relative to the power it is fed: o[0] is the harmonic part's RMS (the
    amplitude times the distribution's RMS over sqrt 2) and o[61..125] the noise magnitudes, each
    against the RMS that the power stands for. So the sound follows the power by construction,
    also where the state is one the material never led to (a note held at a level it never
    held), and the clamps keep every relative level within what the material covered. The
    reservoir hears the pitch only through the power, so in silence it settles to one state s0
    whatever the pitch; the all-zero state a freshly reset model starts from is exactly that
    state. The gate makes no power (below -72 dB) mean no sound, however far the state has been
    pushed. The products W u and R v are summed per input (the state's part with its bias first,
    then each scalar input's column), as the model file computes them without joining the
    inputs. */
struct TimbreNetwork
{
    static constexpr int numInputs = stateSize + 2;
    static constexpr int numOutputs = 1 + numHarmonics + numNoiseBands;

    float f0Min = 0.0f, f0Max = 1.0f, pwMin = 0.0f, pwMax = 1.0f;
    std::vector<float> reservoirWeights; // stateSize rows of numInputs
    std::vector<float> reservoirBias;    // stateSize
    std::vector<float> keep, leak;       // stateSize each
    std::vector<float> stateOffset;      // s0, stateSize
    std::vector<float> readoutWeights;   // numOutputs rows of numInputs
    std::vector<float> readoutBias;      // numOutputs
    std::vector<float> outputMin, outputMax;

    /** One frame in single precision, in the order the model file computes it: `next` gets the
        new state as the model outputs it (512), `outputs` the clamped readout (126, may be null). */
    void step (const float* state, float f0Scaled, float pwScaled, float* next, float* outputs) const;

    /** The output gate for a frame's scaled power. */
    float gate (float pwScaled) const noexcept;

    /** The scaled power as the network hears it: clamped to its range. */
    float clampedPower (float pwScaled) const noexcept;
};

/** The two constants of `level` in single precision, as the model file holds them:
    level = levelScale pw + levelOffset. */
inline constexpr float levelScale = static_cast<float> (levelSlope);
inline constexpr float levelOffset = static_cast<float> (-dmath::ln2 - levelSlope);
static_assert (outputGain == 0.5); // levelOffset holds ln outputGain

/** A frame's decoded outputs. */
struct DecodedControls
{
    double amplitude = 0.0;
    std::array<double, numHarmonics> distribution{};
    std::array<double, numNoiseBands> noise{};
};
/** Decodes a frame's clamped readout (126 values) for the scaled power it was fed. */
DecodedControls decodeOutputs (const TimbreNetwork& network, const float* outputs, float pwScaled);

/** Floors of the fitted quantities before their logarithms: a harmonic weight of 1e-8 is
    -160 dB, far below what any instrument's highest harmonics reach; the harmonic RMS and the
    noise floors lie below anything audible. */
inline constexpr double amplitudeFloor = 1e-5;
inline constexpr double distributionFloor = 1e-8;
inline constexpr double noiseFloor = 1e-6;

/** What fitting reports. */
struct FitReport
{
    int numFrames = 0;               // frames the readout was fitted on, the copies' included
    int numCopiedNotes = 0;          // notes of the material also fitted at another level
    int numCopiedFrames = 0;         // their frames
    std::array<double, 3> lambdas{}; // chosen ridge penalties: harmonic level, distribution, noise
};

/** The reservoir's shape. The recurrent weights are uniform with a spread that gives the matrix
    a spectral radius of about `spectralRadius` (circular law); pitch and power are scaled so that
    the instrument's ranges each sweep a unit's input over about ± their scale; every unit has
    its own leak, uniform in [leakLow, leakLow + leakSpan]: fast units follow the attack, slow
    ones remember it. */
struct ReservoirShape
{
    double spectralRadius = 0.9;
    double pitchInputScale = 4.0;
    double powerInputScale = 1.5;
    double biasScale = 1.0;
    double leakLow = 0.2;
    double leakSpan = 0.6;
};

/** Makes the reservoir from `seed` and fits the readout on the material's training runs (never
    its held-out notes). Deterministic. */
TimbreNetwork fitTimbreNetwork (const AnalysedMaterial& material, uint64_t seed, FitReport& report,
                                const ReservoirShape& shape = {});
} // namespace klov::tools
