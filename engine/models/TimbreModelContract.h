#pragma once

#include "engine/common/FrameRecords.h"

#include <array>
#include <string_view>

namespace klov
{
/** One tensor of the timbre model's contract: its name as the model file carries it and the
    number of 32-bit floats it holds. */
struct ContractTensor
{
    std::string_view name;
    int numFloats;
};

/** The timbre model's tensors, in the order the wrapper and validation name them: the inputs
    scaled pitch, scaled power and the recurrent state; the outputs amplitude, harmonic
    distribution, noise magnitudes and the next state. A model file may list them in any order. */
namespace timbreContract
{
inline constexpr int stateSize = 512;

inline constexpr std::array<ContractTensor, 3> inputs { {
    { "call_f0_scaled:0", 1 },
    { "call_pw_scaled:0", 1 },
    { "call_state:0", stateSize },
} };

inline constexpr std::array<ContractTensor, 4> outputs { {
    { "StatefulPartitionedCall:0", 1 },
    { "StatefulPartitionedCall:1", SynthesisControls::numHarmonics },
    { "StatefulPartitionedCall:2", SynthesisControls::numNoiseBands },
    { "StatefulPartitionedCall:3", stateSize },
} };
} // namespace timbreContract
} // namespace klov
