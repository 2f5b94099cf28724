/*
 * Runs a timbre model, built over its own copy of the entry's bytes on one thread. Construction
 * binds each input and output tensor to a role, in the interpreter's list order. A tensor takes a
 * role only if it has the contract's name, float type and exact size. call() writes the scaled
 * pitch, the scaled power and the recurrent state into the inputs, then invokes the interpreter.
 * It reads amplitude, harmonics, noise and next state from the outputs. That state carries into
 * the next call until resetState() zeroes it.
 */
#include "engine/models/PredictControlsModel.h"

#include "engine/models/ModelDiagnostics.h"
#include "engine/models/TimbreModelContract.h"

#include <algorithm>
#include <cmath>
#include <string_view>

namespace klov
{
namespace
{
// Each float is 4 bytes, so a contract entry of 60 floats accepts only a float32 tensor of exactly
// 240 bytes.
bool matches (const TfLiteTensor& tensor, std::string_view name, const ContractTensor& contract) noexcept
{
    // Exact name, and only floats of the contract's size: nothing else may be read as floats.
    return name == contract.name && tensor.type == kTfLiteFloat32
           && tensor.bytes == static_cast<size_t> (contract.numFloats) * sizeof (float);
}

/** Copies `count` floats of a tensor into the front of `destination`, no further than it reaches. */
void copyFloats (const float* source, size_t count, std::vector<float>& destination) noexcept
{
    // With a count of 60 and a destination of 100, only the first 60 floats are overwritten and
    // the rest keep their values.
    std::copy_n (source, std::min (count, destination.size()), destination.begin());
}
} // namespace

PredictControlsModel::PredictControlsModel (const ModelEntry& entry)
    : ModelBase (entry.data.getData(), entry.data.getSize(), 1, Bytes::copied)
{
    if (interpreter == nullptr)
        return;

    // The bindings are made once, here, so call() only walks these vectors and allocates nothing.
    inputs.reserve (interpreter->inputs().size());
    for (const int index : interpreter->inputs())
        inputs.push_back (bind (interpreter->tensor (index), true));

    outputs.reserve (interpreter->outputs().size());
    for (const int index : interpreter->outputs())
        outputs.push_back (bind (interpreter->tensor (index), false));
}

PredictControlsModel::Binding PredictControlsModel::bind (const TfLiteTensor* tensor, bool isInput) noexcept
{
    const char* name = tensor != nullptr && tensor->name != nullptr ? tensor->name : "";
    // The role stays unknown unless a contract entry matches, and call() then reports this name on
    // every frame.
    Binding binding { tensor, name, Role::unknown };
    if (tensor == nullptr)
        return binding;

    // The roles in the order of the contract's tables.
    constexpr std::array inputRoles { Role::f0, Role::power, Role::state };
    constexpr std::array outputRoles { Role::amplitude, Role::harmonics, Role::noise, Role::nextState };
    static_assert (inputRoles.size() == timbreContract::inputs.size());
    static_assert (outputRoles.size() == timbreContract::outputs.size());

    const auto bindTo = [&] (const auto& contract, const auto& roles)
    {
        // Each contract entry is tested, and the role comes from the entry at the same position in
        // the roles table.
        for (size_t i = 0; i < contract.size(); ++i)
            if (matches (*tensor, name, contract[i]))
                binding.role = roles[i];
    };
    if (isInput)
        bindTo (timbreContract::inputs, inputRoles);
    else
        bindTo (timbreContract::outputs, outputRoles);

    return binding;
}

void PredictControlsModel::call (const AudioFeatures& features, SynthesisControls& controls) noexcept
{
    if (interpreter == nullptr)
        return;

    for (const auto& input : inputs)
    {
        if (input.role == Role::unknown)
        {
            reportInvalidTensorName (input.name);
            continue;
        }

        // The data pointer is read at every call: only the tensor record is known to be stable.
        float* data = input.tensor->data.f;
        if (data == nullptr)
            continue;

        switch (input.role)
        {
            case Role::f0:
                data[0] = features.f0Scaled;
                break;
            case Role::power:
                data[0] = features.pwScaled;
                break;
            case Role::state:
                // The tensor's byte size was checked against the contract when it was bound, so
                // this copy is bounded by that check.
                std::copy (state.begin(), state.end(), data);
                break;
            default:
                break;
        }
    }

    // The outputs below are read even when the call fails, so the state is then refreshed from
    // whatever the tensor holds.
    if (const auto status = interpreter->Invoke(); status != kTfLiteOk)
        reportFailedCompute (static_cast<int> (status));

    for (const auto& output : outputs)
    {
        if (output.role == Role::unknown)
        {
            reportInvalidTensorName (output.name);
            continue;
        }

        const float* data = output.tensor->data.f;
        if (data == nullptr)
            continue;

        switch (output.role)
        {
            case Role::amplitude:
                controls.amplitude = data[0];
                break;
            case Role::harmonics:
                copyFloats (data, SynthesisControls::numHarmonics, controls.harmonicDistribution);
                break;
            case Role::noise:
                copyFloats (data, SynthesisControls::numNoiseBands, controls.noiseMagnitudes);
                break;
            case Role::nextState:
                // The next state becomes this call's state input on the following frame.
                std::copy_n (data, stateSize, state.begin());
                break;
            default:
                break;
        }
    }

    // One NaN weight silences the frame's harmonic part; the noise part plays on.
    for (auto& weight : controls.harmonicDistribution)
    {
        if (std::isnan (weight))
        {
            weight = 0.0f;
            controls.amplitude = 0.0f;
        }
    }

    // The pitch in Hz passes straight through from the features; the model does not produce it.
    controls.f0Hz = features.f0Hz;
}

void PredictControlsModel::resetState() noexcept
{
    // Zeroes the recurrent state, so the next call starts from a zero state input.
    state.fill (0.0f);
}
} // namespace klov
