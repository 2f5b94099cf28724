// Checks a user model file against the timbre-model tensor contract before it is offered, and
// reports what is wrong in one warning box per file.
#include "engine/library/MessageBoxSink.h"
#include "engine/library/ModelLibrary.h"
#include "engine/models/InterpreterBuild.h"
#include "engine/models/TimbreModelContract.h"

#include <tensorflow/lite/schema/schema_generated.h>

#include <algorithm>
#include <array>
#include <string_view>

namespace
{
using klov::ContractTensor;
constexpr const auto& contractInputs = klov::timbreContract::inputs;
constexpr const auto& contractOutputs = klov::timbreContract::outputs;

juce::String line (const juce::String& text)
{
    return text + "\n";
}

/** A tensor of the interpreter's input or output list. An entry of -1 (TensorFlow Lite's
    "optional tensor") is allowed there and names no tensor: it reads as an unnamed tensor of
    no bytes. */
struct ListedTensor
{
    std::string_view name;
    size_t bytes = 0;
};

ListedTensor listedTensor (const tflite::Interpreter& interpreter, int index)
{
    const auto* tensor = interpreter.tensor (index);
    if (tensor == nullptr)
        return {};
    return { tensor->name != nullptr ? std::string_view (tensor->name) : std::string_view(), tensor->bytes };
}

juce::String toJuceString (std::string_view text)
{
    return juce::String::fromUTF8 (text.data(), static_cast<int> (text.size()));
}

/** One line per operator the resolver cannot run. TensorFlow Lite refuses to build an interpreter
    for an unknown builtin operator, but accepts an unknown custom one and only fails when the
    tensors are allocated; either way the model can never play, so both are named here. */
juce::StringArray findUnsupportedOperators (const tflite::FlatBufferModel& model, const tflite::OpResolver& resolver)
{
    juce::StringArray lines;
    const auto* codes = model.GetModel()->operator_codes();
    if (codes == nullptr)
        return lines;

    for (const auto* code : *codes)
    {
        if (code == nullptr)
            continue;

        // Codes from 127 up live in builtin_code; older files keep theirs in the deprecated field.
        const auto builtin = std::max (code->builtin_code(),
                                       static_cast<tflite::BuiltinOperator> (code->deprecated_builtin_code()));
        const auto version = code->version();

        if (builtin == tflite::BuiltinOperator_CUSTOM)
        {
            const juce::String name = code->custom_code() != nullptr ? code->custom_code()->c_str() : "";
            if (code->custom_code() == nullptr || resolver.FindOp (code->custom_code()->c_str(), version) == nullptr)
                lines.add (line ("Unsupported custom operation: " + name));
        }
        else if (resolver.FindOp (builtin, version) == nullptr)
        {
            const juce::String knownName = tflite::EnumNameBuiltinOperator (builtin);
            const auto name = knownName.isNotEmpty() ? knownName : "code " + juce::String (static_cast<int> (builtin));
            lines.add (line ("Unsupported operation: " + name + " (version " + juce::String (version) + ")"));
        }
    }
    return lines;
}

/** Stage 4 for one side: each contract name matches one tensor only. */
template <size_t numExpected>
void checkNames (const tflite::Interpreter& interpreter, const std::vector<int>& tensors,
                 const std::array<ContractTensor, numExpected>& contract, const char* message,
                 juce::StringArray& lines)
{
    std::vector<std::string_view> expected;
    for (const auto& tensor : contract)
        expected.push_back (tensor.name);

    for (const auto index : tensors)
    {
        const auto name = listedTensor (interpreter, index).name;
        const auto found = std::find (expected.begin(), expected.end(), name);
        if (found != expected.end())
            expected.erase (found);
        else
            lines.add (line (message + toJuceString (name)));
    }
}

/** Stage 5 for one side: element counts are byte sizes over 4; element types are not compared. */
template <size_t numExpected>
void checkSizes (const tflite::Interpreter& interpreter, const std::vector<int>& tensors,
                 const std::array<ContractTensor, numExpected>& contract, juce::StringArray& lines)
{
    for (const auto index : tensors)
    {
        const auto [name, bytes] = listedTensor (interpreter, index);
        const auto numElements = bytes / 4;
        const auto expected = std::find_if (contract.begin(), contract.end(),
                                            [&name] (const ContractTensor& t) { return t.name == name; });
        if (expected != contract.end() && numElements != static_cast<size_t> (expected->numFloats))
            lines.add (line ("Invalid tensor size " + juce::String (static_cast<juce::uint64> (numElements)) + " for "
                             + toJuceString (name)));
    }
}
} // namespace

bool ModelLibrary::validateModel (const ModelEntry& entry)
{
    const auto reject = [&entry] (juce::StringArray lines)
    {
        showModelLoadError (entry.name, std::move (lines));
        return false;
    };

    // 1. Model: the FlatBuffer and its "TFL3" identifier, verified by TensorFlow Lite.
    const auto model = klov::buildVerifiedModel (entry.data.getData(), entry.data.getSize());
    if (model == nullptr)
        return reject ({ line ("Invalid .tflite file.") });

    // 2. Interpreter: built as a timbre model is loaded, on one thread; its tensors are allocated
    // last, once the contract holds.
    klov::InterpreterBuild build (*model, 1);

    if (auto unsupported = findUnsupportedOperators (*model, build.getOperators()); ! unsupported.isEmpty())
        return reject (std::move (unsupported));
    if (! build.isBuilt())
        return reject ({ line ("Invalid .tflite file.") });

    const auto& interpreter = build.get();
    const auto& inputs = interpreter.inputs();
    const auto& outputs = interpreter.outputs();

    // 3. Counts.
    juce::StringArray lines;
    if (inputs.size() != contractInputs.size())
        lines.add (line ("Invalid number of input tensors: " + juce::String (static_cast<juce::uint64> (inputs.size()))));
    if (outputs.size() != contractOutputs.size())
        lines.add (line ("Invalid number of output tensors: " + juce::String (static_cast<juce::uint64> (outputs.size()))));
    if (! lines.isEmpty())
        return reject (std::move (lines));

    // 4. Names.
    checkNames (interpreter, inputs, contractInputs, "Invalid input tensor name ", lines);
    checkNames (interpreter, outputs, contractOutputs, "Invalid output tensor name ", lines);
    if (! lines.isEmpty())
        return reject (std::move (lines));

    // 5. Sizes.
    checkSizes (interpreter, inputs, contractInputs, lines);
    checkSizes (interpreter, outputs, contractOutputs, lines);
    if (! lines.isEmpty())
        return reject (std::move (lines));

    // 6. Tensors, allocated as loading allocates them: a model whose operators cannot prepare
    // would otherwise be offered and then never play.
    if (! build.allocateTensors())
        return reject ({ line ("Failed to allocate the model's tensors.") });

    return true; // the interpreter goes before the model it was built from
}

void ModelLibrary::showModelLoadError (juce::String modelName, juce::StringArray lines)
{
    klov::showWarningBox ("KLOV - Error loading model: " + modelName, lines.joinIntoString (""));
}
