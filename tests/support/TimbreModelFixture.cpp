/*
 * Builds small TensorFlow Lite model files in memory for tests: timbre models whose outputs are
 * simple arithmetic of their inputs, feature models whose four outputs are multiples of the
 * input's mean, and the JSON metadata the files carry. Builder walks a TimbreModelSpec once,
 * finding inputs by role, then adding one chain of operators per output and, on request, operators
 * that fail at resolution, allocation or inference. Each chain ends in its output tensor, either
 * directly or through offsets or a cast.
 */
#include "tests/support/TimbreModelFixture.h"

#include "tools/modelwriter/MetadataArchive.h"
#include "tools/modelwriter/ModelWriter.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>
#include <sstream>

namespace klov::test
{
namespace
{
using modelwriter::ModelWriter;
namespace options = modelwriter::options;

// Returns the first tensor of that role, or null when none has it.
const FixtureTensor* find (const std::vector<FixtureTensor>& tensors, TensorRole role)
{
    const auto found = std::find_if (tensors.begin(), tensors.end(), [role] (const auto& t) { return t.role == role; });
    return found != tensors.end() ? &*found : nullptr;
}

/** A gather whose only index lies outside its one-entry table: it fails at every inference. */
void addFailingGather (ModelWriter& writer, int table)
{
    // Index 5 on a table of one entry: the graph builds, and the gather fails only when it runs.
    const int32_t outside[] { 5 };
    const int index = writer.addConstantInt32 ("outside_index", { 1 }, outside);
    const int gathered = writer.addTensor ("gathered", { 1 });
    writer.addOperator (tflite::BuiltinOperator_GATHER, { table, index }, { gathered }, options::gather (0));
}

std::vector<float> ramp (int size)
{
    std::vector<float> values (static_cast<size_t> (size));
    // Fills 1, 2, …, size, so ramp (3) is { 1, 2, 3 }, the k + 1 weights of harmonics and noise.
    std::iota (values.begin(), values.end(), 1.0f);
    return values;
}

class Builder
{
public:
    explicit Builder (const TimbreModelSpec& modelSpec) : spec (modelSpec) {}

    std::vector<uint8_t> build()
    {
        // Every spec input becomes a graph input in spec order, but only a float input of size 1
        // counts as f0 or power, and only a float input as state; a later input of the same role
        // overrides an earlier one.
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
        // An f0 or power input that is missing, or of another type or size, is replaced by a
        // constant 0, so every output chain still has operands and the model ignores that input.
        if (f0 < 0)
            f0 = constant ({ 0.0f });
        if (power < 0)
            power = constant ({ 0.0f });

        std::vector<int> outputIndices;
        for (const auto& output : spec.outputs)
            outputIndices.push_back (makeOutput (output));

        // f0 is either a size-1 input or the size-1 constant, so index 5 always lies outside it.
        if (spec.failsAtInvoke)
            addFailingGather (writer, f0);

        if (spec.failsToAllocate)
        {
            // A fully connected layer cannot take a tanh activation: its preparation fails.
            const float weight[] { 1.0f }, zero[] { 0.0f };
            const int weights = writer.addConstant ("fc_weights", { 1, 1 }, weight);
            const int bias = writer.addConstant ("fc_bias", { 1 }, zero);
            const int row = writer.addTensor ("fc_row", { 1, 1 });
            writer.addOperator (tflite::BuiltinOperator_RESHAPE, { f0 }, { row }, options::reshape ({ 1, 1 }));
            const int out = writer.addTensor ("fc_out", { 1, 1 });
            writer.addOperator (tflite::BuiltinOperator_FULLY_CONNECTED, { row, weights, bias }, { out },
                                options::fullyConnected (tflite::ActivationFunctionType_TANH));
        }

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
        // into lets the result land in a tensor made earlier, such as the output itself; a
        // negative value asks for a new temporary of `size` floats.
        const int out = into >= 0 ? into : temporary (size);
        writer.addOperator (op, { a, b }, { out }, std::move (opts));
        return out;
    }

    int makeOutput (const FixtureTensor& output)
    {
        const bool isFloat = output.type == tflite::TensorType_FLOAT32;
        const auto offset = spec.outputOffsets.find (output.role);
        const bool hasOffset = isFloat && offset != spec.outputOffsets.end();
        const int out = writer.addTensor (output.name, { output.size }, output.type);
        // The chain writes straight into the output only when nothing follows it: an offset or a
        // cast needs the value in a float temporary first, which then ends in out. Offsets apply
        // only to float outputs; an entry for an integer output is ignored.
        const int target = isFloat && ! hasOffset ? out : -1;
        int value = -1;

        switch (output.role)
        {
            case TensorRole::Amplitude:
            {
                if (spec.amplitudeFollowsPowerLevel)
                {
                    // pw 1 is 0 dB and every 0.0125 below it one dB less: 80 dB per unit of pw.
                    const auto perUnit = static_cast<float> (80.0 * std::log (10.0) / 20.0);
                    const int scaled = binary (tflite::BuiltinOperator_MUL, power, constant ({ perUnit }), 1,
                                               options::mul());
                    const int exponent =
                        binary (tflite::BuiltinOperator_ADD, scaled, constant ({ -perUnit }), 1, options::add());
                    value = target >= 0 ? target : temporary (1); // a one-value amplitude only
                    writer.addOperator (tflite::BuiltinOperator_EXP, { exponent }, { value });
                    break;
                }
                // State takes part only when the spec asks for it and a float state input exists;
                // otherwise amplitude is f0 + pw alone.
                const bool followsState = spec.amplitudeFollowsState && state >= 0;
                // The first sum goes straight to the output only when it is already the final
                // value: a one-value output with no state term.
                int sum = binary (tflite::BuiltinOperator_ADD, f0, power, 1, options::add(),
                                  output.size == 1 && ! followsState ? target : -1);
                if (followsState)
                {
                    // A gather of index 0 on axis 0 picks state[0] as a one-value tensor to add.
                    const int32_t first[] { 0 };
                    const int index = writer.addConstantInt32 ("const" + std::to_string (counter++), { 1 }, first);
                    const int stateValue = temporary (1);
                    writer.addOperator (tflite::BuiltinOperator_GATHER, { state, index }, { stateValue },
                                        options::gather (0));
                    sum = binary (tflite::BuiltinOperator_ADD, sum, stateValue, 1, options::add(),
                                  output.size == 1 ? target : -1);
                }
                // For a wider output, the one-value sum is multiplied by a vector of ones of the
                // output's size, which broadcasts it into every entry: f0 = 2 and pw = 3 with size
                // 3 give { 5, 5, 5 }.
                value = output.size == 1 ? sum
                                         : binary (tflite::BuiltinOperator_MUL, sum,
                                                   constant (std::vector<float> (static_cast<size_t> (output.size), 1.0f)),
                                                   output.size, options::mul(), target);
                break;
            }
            case TensorRole::Harmonics:
                // With no weights given, f0 = 2 and size 3 give { 2, 4, 6 }.
                value = binary (tflite::BuiltinOperator_MUL, f0,
                                constant (spec.harmonicWeights.empty() ? ramp (output.size) : spec.harmonicWeights),
                                output.size, options::mul(), target);
                break;
            case TensorRole::Noise:
                value = binary (tflite::BuiltinOperator_MUL, power, constant (ramp (output.size)), output.size,
                                options::mul(), target);
                break;
            case TensorRole::NextState:
            {
                const auto* stateInput = find (spec.inputs, TensorRole::State);
                // The state is halved and added to f0 only when a float state input exists and the
                // spec's first state tensor has this output's size; otherwise nextState is f0
                // copied into every entry.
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

        if (hasOffset)
            addOffsets (value, offset->second, out);
        // A non-float output is computed as float in a temporary and converted into the output
        // tensor by a cast.
        if (! isFloat)
            writer.addOperator (tflite::BuiltinOperator_CAST, { value }, { out });
        return out;
    }

    /** out = value + offsets. TensorFlow Lite's arithmetic clamps its results to the finite
        floats, so infinite offsets are set by a maximum or minimum instead, which do not. */
    void addOffsets (int value, const std::vector<float>& offsets, int out)
    {
        const auto size = static_cast<int> (offsets.size());
        // Offsets split three ways: finite values and NaN go into an addition, +∞ entries into a
        // maximum against −∞ elsewhere, and −∞ entries into a minimum against +∞ elsewhere, so
        // each extra operator moves only its own positions. Offsets { 1, +∞, −∞ } give finite { 1,
        // 0, 0 }, raise { −∞, +∞, −∞ } and lower { +∞, +∞, −∞ }.
        std::vector<float> finite (offsets), raise (offsets.size(), -infinity), lower (offsets.size(), infinity);
        bool raises = false, lowers = false;
        for (size_t i = 0; i < offsets.size(); ++i)
        {
            if (std::isinf (offsets[i]))
            {
                finite[i] = 0.0f;
                (offsets[i] > 0 ? raise : lower)[i] = offsets[i];
                (offsets[i] > 0 ? raises : lowers) = true;
            }
        }

        // Whichever operator comes last in this chain writes into out; the earlier ones write to
        // temporaries.
        int sum = binary (tflite::BuiltinOperator_ADD, value, constant (finite), size, options::add(),
                          raises || lowers ? -1 : out);
        if (raises)
            sum = binary (tflite::BuiltinOperator_MAXIMUM, sum, constant (raise), size, {}, lowers ? -1 : out);
        if (lowers)
            binary (tflite::BuiltinOperator_MINIMUM, sum, constant (lower), size, {}, out);
    }

    static constexpr float infinity = std::numeric_limits<float>::infinity();

    const TimbreModelSpec& spec;
    ModelWriter writer;
    // Tensor indices of the inputs found by role; −1 until found.
    int f0 = -1, power = -1, state = -1;
    // Suffix that keeps constant and temporary names unique within one model.
    int counter = 0;
};
} // namespace

TimbreModelSpec reversedTensorOrder()
{
    // Starts from the default spec, so only the order differs from the contract's.
    TimbreModelSpec spec;
    std::reverse (spec.inputs.begin(), spec.inputs.end());
    std::reverse (spec.outputs.begin(), spec.outputs.end());
    return spec;
}

std::vector<uint8_t> makeTimbreModel (const TimbreModelSpec& spec)
{
    return Builder (spec).build();
}

std::vector<uint8_t> makeFeatureModel (const FeatureModelSpec& spec)
{
    ModelWriter writer;
    const int audio = writer.addTensor ("call_audio:0", { spec.inputSize });
    const int32_t axis[] { 0 };
    const int axisTensor = writer.addConstantInt32 ("axis", { 1 }, axis);
    const int mean = writer.addTensor ("mean", { 1 });
    // MEAN over axis 0 with kept dimensions reduces the input to one value: inputs 1, 2, 3, 4 give
    // 2.5, so output 1 is 2 × 2.5 = 5.
    writer.addOperator (tflite::BuiltinOperator_MEAN, { audio, axisTensor }, { mean }, options::reducer (true));

    // Named as the embedded file names them, positions 0..3, so that a reader by name would
    // read the wrong values.
    const char* names[] { "StatefulPartitionedCall:3", "StatefulPartitionedCall:2", "StatefulPartitionedCall:1",
                          "StatefulPartitionedCall:0" };
    std::vector<int> outputs;
    for (int position = 0; position < 4; ++position)
    {
        const bool isInteger = std::find (spec.integerOutputs.begin(), spec.integerOutputs.end(), position)
                               != spec.integerOutputs.end();
        const float factor[] { static_cast<float> (position + 1) };
        const int scale = writer.addConstant ("scale" + std::to_string (position), { 1 }, factor);
        // An integer output puts its name on the cast tensor, so the float product takes a name of
        // its own.
        const int product = writer.addTensor (isInteger ? "product" + std::to_string (position) : names[position], { 1 });
        writer.addOperator (tflite::BuiltinOperator_MUL, { mean, scale }, { product }, options::mul());
        if (isInteger)
        {
            const int cast = writer.addTensor (names[position], { 1 }, tflite::TensorType_INT32);
            writer.addOperator (tflite::BuiltinOperator_CAST, { product }, { cast });
            outputs.push_back (cast);
        }
        else
        {
            outputs.push_back (product);
        }
    }
    // The failing gather reads the last output, so it runs after every output is computed,
    // whatever order a delegate gives the operators before it.
    if (spec.failsAtInvoke)
        addFailingGather (writer, outputs.back());

    writer.setInputs ({ audio });
    writer.setOutputs (outputs);
    return writer.finish();
}

std::string fixtureMetadata (const std::string& exportTime, float minPitchHz, float maxPitchHz, float minPowerDb,
                             float maxPowerDb)
{
    std::ostringstream json;
    // Numbers use the stream's default formatting of six significant digits, so 100.0f is written
    // as 100.
    json << "{\"mean_min_pitch_note_hz\": " << minPitchHz << ", \"mean_max_pitch_note_hz\": " << maxPitchHz
         << ", \"mean_min_power_note\": " << minPowerDb << ", \"mean_max_power_note\": " << maxPowerDb
         << ", \"version\": \"1\", \"export_time\": \"" << exportTime << "\"}";
    return json.str();
}

std::string fixtureMetadataNestedTo (const std::string& exportTime, int depth)
{
    auto json = fixtureMetadata (exportTime);
    // depth − 1 empty arrays, one inside the other, are inserted before the closing brace: depth 3
    // adds "nested": [[]], which with the object makes three levels.
    const auto arrays = static_cast<size_t> (depth - 1);
    json.insert (json.size() - 1, ", \"nested\": " + std::string (arrays, '[') + std::string (arrays, ']'));
    return json;
}
} // namespace klov::test
