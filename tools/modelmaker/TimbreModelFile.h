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
    The readout's clamp ranges are the constants "log_amplitude_min" and "log_amplitude_max"
    (and likewise "log_distribution_..." and "log_noise_..."), for readers that check them. */
std::vector<uint8_t> writeTimbreModel (const TimbreNetwork& network);
} // namespace klov::tools
