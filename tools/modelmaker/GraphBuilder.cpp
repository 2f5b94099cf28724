/*
 * Writes a graph as a chain of calls. Each call adds one result tensor and the operator that
 * produces it, and returns that tensor's index for later calls to use as input. Unnamed tensors
 * and constants get names from one shared counter. Composite helpers (clamp, holdToRange,
 * fullyConnected) chain several such calls and name only their final tensor.
 */
#include "tools/modelmaker/GraphBuilder.h"

namespace klov::tools
{
namespace options = modelwriter::options;

std::string GraphBuilder::nextName (const char* what)
{
    // One counter serves every prefix, so names stay distinct across kinds: a constant then an ADD
    // give const_0 and ADD_1.
    return std::string (what) + "_" + std::to_string (counter++);
}

int GraphBuilder::input (const std::string& name, Shape shape)
{
    return writer.addTensor (name, std::move (shape));
}

int GraphBuilder::constant (Shape shape, std::span<const float> values, const std::string& name)
{
    return writer.addConstant (name.empty() ? nextName ("const") : name, std::move (shape), values);
}

int GraphBuilder::constantInt32 (Shape shape, std::span<const int32_t> values)
{
    return writer.addConstantInt32 (nextName ("const"), std::move (shape), values);
}

int GraphBuilder::apply (Op op, std::vector<int> inputs, Shape shape, modelwriter::OptionsWriter optionsWriter,
                         const std::string& name, tflite::TensorType type)
{
    // The result tensor is added before the operator, which refers to it by index as its only
    // output.
    const int result = writer.addTensor (name.empty() ? nextName (tflite::EnumNameBuiltinOperator (op)) : name,
                                         std::move (shape), type);
    writer.addOperator (op, std::move (inputs), {result}, std::move (optionsWriter));
    return result;
}

int GraphBuilder::add (int a, int b, Shape shape, const std::string& name)
{
    return apply (Op::BuiltinOperator_ADD, {a, b}, std::move (shape), options::add(), name);
}

int GraphBuilder::sub (int a, int b, Shape shape, const std::string& name)
{
    return apply (Op::BuiltinOperator_SUB, {a, b}, std::move (shape), options::sub(), name);
}

int GraphBuilder::mul (int a, int b, Shape shape, const std::string& name)
{
    return apply (Op::BuiltinOperator_MUL, {a, b}, std::move (shape), options::mul(), name);
}

int GraphBuilder::div (int a, int b, Shape shape, const std::string& name)
{
    return apply (Op::BuiltinOperator_DIV, {a, b}, std::move (shape), options::div(), name);
}

int GraphBuilder::minimum (int a, int b, Shape shape, const std::string& name)
{
    // Passes an empty options writer, as do maximum, unary and greater.
    return apply (Op::BuiltinOperator_MINIMUM, {a, b}, std::move (shape), {}, name);
}

int GraphBuilder::maximum (int a, int b, Shape shape, const std::string& name)
{
    return apply (Op::BuiltinOperator_MAXIMUM, {a, b}, std::move (shape), {}, name);
}

int GraphBuilder::unary (Op op, int a, Shape shape, const std::string& name)
{
    return apply (op, {a}, std::move (shape), {}, name);
}

int GraphBuilder::reshape (int a, Shape shape, const std::string& name)
{
    // The target shape goes in twice, as an int32 tensor whose length is the rank and in the
    // options; shape is copied, not moved, because both uses need it.
    const int newShape = constantInt32 ({static_cast<int32_t> (shape.size())}, shape);
    return apply (Op::BuiltinOperator_RESHAPE, {a, newShape}, shape, options::reshape (shape), name);
}

int GraphBuilder::clamp (int a, int low, int high, Shape shape, const std::string& name)
{
    // MAXIMUM runs before MINIMUM, so high wins when low > high; only the outer tensor takes the
    // name.
    return minimum (maximum (a, low, shape), high, shape, name);
}

int GraphBuilder::greater (int a, int b, Shape shape, const std::string& name)
{
    return apply (Op::BuiltinOperator_GREATER, {a, b}, std::move (shape), {}, name, tflite::TensorType_BOOL);
}

int GraphBuilder::select (int condition, int a, int b, Shape shape, const std::string& name)
{
    const modelwriter::OptionsWriter options = [] (flatbuffers::FlatBufferBuilder& builder) {
        return std::pair{tflite::BuiltinOptions_SelectV2Options, tflite::CreateSelectV2Options (builder).Union()};
    };
    return apply (Op::BuiltinOperator_SELECT_V2, {condition, a, b}, std::move (shape), options, name);
}

int GraphBuilder::holdToRange (int a, int low, int high, Shape shape, const std::string& name)
{
    // greater is false for NaN, so NaN selects low: with low 0 and high 1, a = NaN gives 0, and a
    // = 5 gives 5 here, then 1 after the minimum.
    const int aboveLow = select (greater (a, low, shape), a, low, shape);
    return minimum (aboveLow, high, shape, name);
}

int GraphBuilder::fullyConnected (int inputTensor, std::span<const float> weights, std::span<const float> bias,
                                  int32_t numInputs, int32_t numOutputs, const std::string& name)
{
    const int w = constant ({numOutputs, numInputs}, weights);
    const int b = constant ({numOutputs}, bias);
    // Weights are row-major [numOutputs, numInputs]; both constants get generated names, and the
    // result shape is fixed at [1, numOutputs] whatever the input's shape.
    return apply (Op::BuiltinOperator_FULLY_CONNECTED, {inputTensor, w, b}, {1, numOutputs}, options::fullyConnected(),
                  name);
}
} // namespace klov::tools
