#pragma once

#include "tools/modelwriter/ModelWriter.h"

#include <span>
#include <string>
#include <vector>

namespace klov::tools
{
/** A thin layer over the model writer for writing a network as a sequence of operations: every
    operation makes its result tensor, named after the operation unless a name is given, and
    returns its index. Tensors are float32 unless said otherwise. */
class GraphBuilder
{
public:
    using Shape = std::vector<int32_t>;
    using Op = tflite::BuiltinOperator;

    int input (const std::string& name, Shape shape);
    int constant (Shape shape, std::span<const float> values, const std::string& name = {});
    int scalar (float value, const std::string& name = {})
    {
        return constant ({1}, std::span<const float> (&value, 1), name);
    }
    int constantInt32 (Shape shape, std::span<const int32_t> values);

    /** An operator with a fresh result tensor of `shape` and `type`; `name` names that tensor. */
    int apply (Op op, std::vector<int> inputs, Shape shape, modelwriter::OptionsWriter options = {},
               const std::string& name = {}, tflite::TensorType type = tflite::TensorType_FLOAT32);

    // The element-wise and shaping operations the models use.
    int add (int a, int b, Shape shape, const std::string& name = {});
    int sub (int a, int b, Shape shape, const std::string& name = {});
    int mul (int a, int b, Shape shape, const std::string& name = {});
    int div (int a, int b, Shape shape, const std::string& name = {});
    int minimum (int a, int b, Shape shape, const std::string& name = {});
    int maximum (int a, int b, Shape shape, const std::string& name = {});
    int unary (Op op, int a, Shape shape, const std::string& name = {});
    int reshape (int a, Shape shape, const std::string& name = {});
    int clamp (int a, int low, int high, Shape shape, const std::string& name = {});
    /** a > b, element-wise: a bool tensor (false where either is NaN). */
    int greater (int a, int b, Shape shape, const std::string& name = {});
    /** Where `condition` holds a, else b (SELECT_V2, broadcasting). */
    int select (int condition, int a, int b, Shape shape, const std::string& name = {});
    /** a held to [low, high], a NaN taken to low. clamp() cannot promise that: TensorFlow Lite's
        own MAXIMUM gives the other operand for a NaN, XNNPACK's gives NaN. The lower edge is
        therefore a comparison and a selection, which no delegate rounds or reorders. */
    int holdToRange (int a, int low, int high, Shape shape, const std::string& name = {});
    /** FULLY_CONNECTED of a [1, n] input with weights [m, n] and bias [m]: a [1, m] result. */
    int fullyConnected (int input, std::span<const float> weights, std::span<const float> bias, int32_t numInputs,
                        int32_t numOutputs, const std::string& name = {});

    void setInputs (std::vector<int> tensors) { writer.setInputs (std::move (tensors)); }
    void setOutputs (std::vector<int> tensors) { writer.setOutputs (std::move (tensors)); }
    std::vector<uint8_t> finish() const { return writer.finish(); }

private:
    std::string nextName (const char* what);

    modelwriter::ModelWriter writer;
    int counter = 0;
};
} // namespace klov::tools
