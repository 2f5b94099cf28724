#pragma once

#include <tensorflow/lite/schema/schema_generated.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace klov::test
{
/** What a tensor of a fixture timbre model stands for; its name and size are separate, so a
    fixture can carry a wrong name or size for the same role. */
enum class TensorRole
{
    F0,
    Power,
    State,
    Amplitude,
    Harmonics,
    Noise,
    NextState
};

struct FixtureTensor
{
    TensorRole role;
    std::string name;
    int size;
    tflite::TensorType type = tflite::TensorType_FLOAT32;
};

/** A small timbre model whose outputs are easy to predict:
      amplitude = f0 + pw                       (repeated when its size is not 1; plus state[0]
                                                  with amplitudeFollowsState; e^(80 ln 10 / 20
                                                  (pw - 1)) with amplitudeFollowsPowerLevel)
      harmonics[k] = f0 × (k + 1)                (f0 × harmonicWeights[k] when they are given)
      noise[k] = pw × (k + 1)
      nextState = 0.5 × state + f0               (f0 alone when there is no float state input
                                                  of the same size)
    each plus its entry in outputOffsets, when it has one.
    The defaults are the contract, in the built-in files' tensor order. */
struct TimbreModelSpec
{
    std::vector<FixtureTensor> inputs {
        { TensorRole::State, "call_state:0", 512 },
        { TensorRole::F0, "call_f0_scaled:0", 1 },
        { TensorRole::Power, "call_pw_scaled:0", 1 },
    };
    std::vector<FixtureTensor> outputs {
        { TensorRole::Harmonics, "StatefulPartitionedCall:1", 60 },
        { TensorRole::NextState, "StatefulPartitionedCall:3", 512 },
        { TensorRole::Amplitude, "StatefulPartitionedCall:0", 1 },
        { TensorRole::Noise, "StatefulPartitionedCall:2", 65 },
    };
    /** Adds an operator that TensorFlow Lite's builtin resolver does not provide, so no
        interpreter can be built although the file verifies. */
    bool withUnsupportedOperator = false;
    /** Adds an operator whose preparation fails, so an interpreter is built but its tensors
        cannot be allocated. */
    bool failsToAllocate = false;
    /** Adds a last operator that fails at every inference (a gather outside its table), after
        every output has been computed. */
    bool failsAtInvoke = false;
    /** amplitude = f0 + pw + state[0]: a state that is not finite makes the next frame's
        amplitude not finite either. */
    bool amplitudeFollowsState = false;
    /** amplitude = e^(80 ln 10 / 20 (pw - 1)): its level in dB is the power's, frame by frame,
        as the built-in models' is by construction, with no response of its own to a change. */
    bool amplitudeFollowsPowerLevel = false;
    /** The harmonics' weights in place of k + 1, as many as the output has: { 1, 0, 0, … }
        sings a sine at the pitch it is given. */
    std::vector<float> harmonicWeights;
    /** Constants added element by element to a float output, for example a NaN or an infinity
        at one position; the vector must have the output's size. */
    std::map<TensorRole, std::vector<float>> outputOffsets;
    /** Appended as "metadata.json" when set. */
    std::optional<std::string> metadataJson;
};

/** The inputs and outputs in the built-in files' order, reversed: a file of the same contract. */
TimbreModelSpec reversedTensorOrder();

std::vector<uint8_t> makeTimbreModel (const TimbreModelSpec& spec = {});

/** A feature-extraction model: input "call_audio:0" (`inputSize` floats) and four one-float
    outputs whose values tell their position: output k = (k + 1) × mean of the input. Outputs
    listed in `integerOutputs` are 32-bit integers instead (the same value, truncated). */
struct FeatureModelSpec
{
    int inputSize = 1024;
    std::vector<int> integerOutputs;
    bool failsAtInvoke = false;
};

std::vector<uint8_t> makeFeatureModel (const FeatureModelSpec& spec = {});

/** Metadata as the built-in files carry it, with the given export time. */
std::string fixtureMetadata (const std::string& exportTime, float minPitchHz = 100.0f, float maxPitchHz = 1000.0f,
                             float minPowerDb = -60.0f, float maxPowerDb = -10.0f);

/** fixtureMetadata with one more key, "nested", whose value is arrays within arrays, so that the
    whole document nests `depth` levels deep (the object itself is the first; at least 2). */
std::string fixtureMetadataNestedTo (const std::string& exportTime, int depth);
} // namespace klov::test
