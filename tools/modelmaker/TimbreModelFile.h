#pragma once

#include "tools/modelmaker/TimbreNetwork.h"

#include <cstdint>
#include <string>
#include <vector>

namespace klov::tools
{
/** The network as a TensorFlow Lite model of builtin operators with the timbre-model tensor
    contract: inputs "call_state:0" (512), "call_f0_scaled:0" (1), "call_pw_scaled:0" (1);
    outputs "StatefulPartitionedCall:1" (60, harmonic distribution), ":3" (512, next state),
    ":0" (1, amplitude), ":2" (65, noise magnitudes); all one-dimensional float32. No archive.
    For readers that check them, the constants of the network's output side are named: the
    readout's clamp ranges "log_harmonic_level_min" and "log_harmonic_level_max" (and likewise
    "log_distribution_..." and "log_noise_..."), the power's clamp "pw_min" and "pw_max", and
    the level's "level_scale" and "level_offset" (TimbreNetwork). */
std::vector<uint8_t> writeTimbreModel (const TimbreNetwork& network);
} // namespace klov::tools
