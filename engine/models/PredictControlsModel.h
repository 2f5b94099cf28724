#pragma once

#include "engine/common/FrameRecords.h"
#include "engine/models/ModelBase.h"
#include "engine/library/ModelEntry.h"
#include "engine/models/TimbreModelContract.h"

#include <array>
#include <span>
#include <vector>

namespace klov
{
/** The timbre model: one frame's scaled pitch and power plus its own 512-value recurrent state
    become one frame's synthesis controls.

    The model file's main subgraph carries the tensors below, found by name in any order, each
    of 32-bit floats:
        inputs   "call_f0_scaled:0" (1), "call_pw_scaled:0" (1), "call_state:0" (512)
        outputs  "StatefulPartitionedCall:0" (1, amplitude), "StatefulPartitionedCall:1" (60,
                 harmonic distribution), "StatefulPartitionedCall:2" (65, noise magnitudes),
                 "StatefulPartitionedCall:3" (512, next state)
    A tensor whose name is not one of these, or that carries a contract name with another element
    type or size, is neither written nor read, and every call() reports it on standard error as
    "Invalid tensor name: " and its name.

    Built on the loader's thread (message thread or the host's), afterwards used only by the
    frame loop. */
class PredictControlsModel final : public ModelBase<AudioFeatures, SynthesisControls>
{
public:
    static constexpr int stateSize = timbreContract::stateSize;

    /** Copies the entry's model bytes and builds from the copy with one interpreter thread, so
        the entry may be dropped or moved afterwards. State zero. Allocates. */
    explicit PredictControlsModel (const ModelEntry& entry);

    /** One frame: writes amplitude, f0Hz (a copy of features.f0Hz) and, in place, the 60
        harmonic weights and 65 noise magnitudes of `controls`, and advances the state. A NaN
        among the harmonic weights becomes 0 and sets the amplitude to 0; amplitude, noise and
        state are passed on as the model gives them. A failed inference is reported on standard
        error and its outputs are read all the same. Frame loop; allocates nothing. */
    void call (const AudioFeatures& features, SynthesisControls& controls) noexcept override;

    /** The next call feeds 512 zeros as the state. Frame loop. */
    void resetState() noexcept;

    /** The state the next call will feed. */
    std::span<const float, stateSize> getState() const noexcept { return state; }

private:
    enum class Role
    {
        f0,
        power,
        state,
        amplitude,
        harmonics,
        noise,
        nextState,
        unknown
    };

    /** A tensor of the input or output list and what it stands for, resolved once after the
        tensors were allocated. The tensor records and their names live as long as the
        interpreter and the model. */
    struct Binding
    {
        const TfLiteTensor* tensor;
        const char* name;
        Role role;
    };

    static Binding bind (const TfLiteTensor* tensor, bool isInput) noexcept;

    std::vector<Binding> inputs, outputs;
    std::array<float, stateSize> state {};
};
} // namespace klov
