#include "tests/support/TimbreModelFixture.h"

#include "tools/modelwriter/MetadataArchive.h"
#include "tools/modelwriter/ModelWriter.h"

#include <algorithm>
#include <numeric>
#include <sstream>

namespace klov::test
{
namespace
{
using modelwriter::ModelWriter;
namespace options = modelwriter::options;

const FixtureTensor* find (const std::vector<FixtureTensor>& tensors, TensorRole role)
{
    const auto found = std::find_if (tensors.begin(), tensors.end(), [role] (const auto& t) { return t.role == role; });
    return found != tensors.end() ? &*found : nullptr;
}

std::vector<float> ramp (int size)
{
    std::vector<float> values (static_cast<size_t> (size));
    std::iota (values.begin(), values.end(), 1.0f);
    return values;
}

class Builder
{
public:
    explicit Builder (const TimbreModelSpec& modelSpec) : spec (modelSpec) {}

    std::vector<uint8_t> build()
    {
        std::vector<int> inputIndices;
        for (const auto& input : spec.inputs)
        {
            const int index = writer.addTensor (input.name, { input.size }, input.type);
            inputIndices.push_back (index);
            if (input.type == tflite::TensorType_FLOAT32 && input.size == 1 && input.role == TensorRole::F0)
                f0 = index;
            if (input.type == tflite::TensorType_FLOAT32 && input.size == 1 && input.role == TensorRole::Power)
                power = index;
            if (input.type == tflite::TensorType_FLOAT32 && input.role == TensorRole::State)
                state = index;
        }
        if (f0 < 0)
            f0 = constant ({ 0.0f });
        if (power < 0)
            power = constant ({ 0.0f });

        std::vector<int> outputIndices;
        for (const auto& output : spec.outputs)
            outputIndices.push_back (makeOutput (output));

        if (spec.withUnsupportedOperator)
        {
            // Verifies as a FlatBuffer, but the builtin resolver has no kernel for it.
            const int extra = writer.addTensor ("unsupported", { 1 });
            writer.addOperator (tflite::BuiltinOperator_CONCAT_EMBEDDINGS, { f0 }, { extra });
        }

        writer.setInputs (inputIndices);
        writer.setOutputs (outputIndices);
        auto bytes = writer.finish();
        if (spec.metadataJson)
            modelwriter::appendMetadata (bytes, *spec.metadataJson);
        return bytes;
    }

private:
    int constant (std::vector<float> values)
    {
        const auto size = static_cast<int32_t> (values.size());
        return writer.addConstant ("const" + std::to_string (counter++), { size }, values);
    }

    int temporary (int size)
    {
        return writer.addTensor ("tmp" + std::to_string (counter++), { size });
    }

    int binary (tflite::BuiltinOperator op, int a, int b, int size, modelwriter::OptionsWriter opts, int into = -1)
    {
        const int out = into >= 0 ? into : temporary (size);
        writer.addOperator (op, { a, b }, { out }, std::move (opts));
        return out;
    }

    int makeOutput (const FixtureTensor& output)
    {
        const bool isFloat = output.type == tflite::TensorType_FLOAT32;
        const int out = writer.addTensor (output.name, { output.size }, output.type);
        const int target = isFloat ? out : -1;
        int value = -1;

        switch (output.role)
        {
            case TensorRole::Amplitude:
            {
                const int sum = binary (tflite::BuiltinOperator_ADD, f0, power, 1, options::add(),
                                        output.size == 1 ? target : -1);
                value = output.size == 1 ? sum
                                         : binary (tflite::BuiltinOperator_MUL, sum,
                                                   constant (std::vector<float> (static_cast<size_t> (output.size), 1.0f)),
                                                   output.size, options::mul(), target);
                break;
            }
            case TensorRole::Harmonics:
                value = binary (tflite::BuiltinOperator_MUL, f0, constant (ramp (output.size)), output.size,
                                options::mul(), target);
                break;
            case TensorRole::Noise:
                value = binary (tflite::BuiltinOperator_MUL, power, constant (ramp (output.size)), output.size,
                                options::mul(), target);
                break;
            case TensorRole::NextState:
            {
                const auto* stateInput = find (spec.inputs, TensorRole::State);
                if (state >= 0 && stateInput != nullptr && stateInput->size == output.size)
                {
                    const int half = binary (tflite::BuiltinOperator_MUL, state, constant ({ 0.5f }), output.size,
                                             options::mul());
                    value = binary (tflite::BuiltinOperator_ADD, half, f0, output.size, options::add(), target);
                }
                else
                {
                    value = binary (tflite::BuiltinOperator_MUL, f0,
                                    constant (std::vector<float> (static_cast<size_t> (output.size), 1.0f)),
                                    output.size, options::mul(), target);
                }
                break;
            }
            default:
                value = binary (tflite::BuiltinOperator_MUL, f0,
                                constant (std::vector<float> (static_cast<size_t> (output.size), 1.0f)), output.size,
                                options::mul(), target);
                break;
        }

        if (! isFloat)
            writer.addOperator (tflite::BuiltinOperator_CAST, { value }, { out });
        return out;
    }

    const TimbreModelSpec& spec;
    ModelWriter writer;
    int f0 = -1, power = -1, state = -1;
    int counter = 0;
};
} // namespace

TimbreModelSpec reversedTensorOrder()
{
    TimbreModelSpec spec;
    std::reverse (spec.inputs.begin(), spec.inputs.end());
    std::reverse (spec.outputs.begin(), spec.outputs.end());
    return spec;
}

std::vector<uint8_t> makeTimbreModel (const TimbreModelSpec& spec)
{
    return Builder (spec).build();
}

std::string fixtureMetadata (const std::string& exportTime, float minPitchHz, float maxPitchHz, float minPowerDb,
                             float maxPowerDb)
{
    std::ostringstream json;
    json << "{\"mean_min_pitch_note_hz\": " << minPitchHz << ", \"mean_max_pitch_note_hz\": " << maxPitchHz
         << ", \"mean_min_power_note\": " << minPowerDb << ", \"mean_max_power_note\": " << maxPowerDb
         << ", \"version\": \"1\", \"export_time\": \"" << exportTime << "\"}";
    return json.str();
}
} // namespace klov::test
