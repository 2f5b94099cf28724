#pragma once

#include <tensorflow/lite/schema/schema_generated.h>

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

namespace klov::modelwriter
{
/** Writes an operator's builtin options into the model being finished; returns their union type
    and offset. */
using OptionsWriter =
    std::function<std::pair<tflite::BuiltinOptions, flatbuffers::Offset<void>> (flatbuffers::FlatBufferBuilder&)>;

/** Describes a TensorFlow Lite model of one subgraph, tensor by tensor and operator by operator,
    and writes it as a verified-loadable "TFL3" FlatBuffer.

    Tensors are numbered in the order they are added. Constants carry their data in buffers of
    their own; everything else (inputs, intermediate results, outputs) has the empty buffer 0. */
class ModelWriter
{
public:
    /** A tensor without data: an input or an operator's result. */
    int addTensor (std::string name, std::vector<int32_t> shape,
                   tflite::TensorType type = tflite::TensorType_FLOAT32);

    /** A constant float tensor; values.size() must equal the shape's element count. */
    int addConstant (std::string name, std::vector<int32_t> shape, std::span<const float> values);

    /** A constant 32-bit integer tensor (shapes, axes, indices). */
    int addConstantInt32 (std::string name, std::vector<int32_t> shape, std::span<const int32_t> values);

    /** Appends an operator; operators run in the order they are added. */
    void addOperator (tflite::BuiltinOperator op, std::vector<int> inputs, std::vector<int> outputs,
                      OptionsWriter options = {}, int version = 1);

    /** The subgraph's input and output lists, in the order a reader will see them. */
    void setInputs (std::vector<int> tensors);
    void setOutputs (std::vector<int> tensors);

    int numTensors() const noexcept { return static_cast<int> (tensors.size()); }

    /** The finished model file: version 3, identifier "TFL3", buffer 0 empty. */
    std::vector<uint8_t> finish() const;

private:
    struct Tensor
    {
        std::string name;
        std::vector<int32_t> shape;
        tflite::TensorType type;
        std::vector<uint8_t> data; // empty for tensors without data
    };
    struct Operator
    {
        tflite::BuiltinOperator op;
        int version;
        std::vector<int> inputs, outputs;
        OptionsWriter options;
    };

    int addTensorWithData (std::string name, std::vector<int32_t> shape, tflite::TensorType type,
                           const void* data, size_t numBytes);

    std::vector<Tensor> tensors;
    std::vector<Operator> operators;
    std::vector<int> inputs, outputs;
};

/** Options of the operators the project's models use. */
namespace options
{
OptionsWriter fullyConnected (tflite::ActivationFunctionType activation = tflite::ActivationFunctionType_NONE,
                              bool keepNumDims = false);
OptionsWriter add (tflite::ActivationFunctionType activation = tflite::ActivationFunctionType_NONE);
OptionsWriter sub (tflite::ActivationFunctionType activation = tflite::ActivationFunctionType_NONE);
OptionsWriter mul (tflite::ActivationFunctionType activation = tflite::ActivationFunctionType_NONE);
OptionsWriter div (tflite::ActivationFunctionType activation = tflite::ActivationFunctionType_NONE);
OptionsWriter softmax (float beta = 1.0f);
OptionsWriter reshape (std::vector<int32_t> newShape);
OptionsWriter concatenation (int axis);
OptionsWriter reducer (bool keepDims); // MEAN, SUM, REDUCE_MAX, ...
OptionsWriter gather (int axis);
OptionsWriter argMax (tflite::TensorType outputType = tflite::TensorType_INT32);
OptionsWriter split (int numSplits);
OptionsWriter stridedSlice();
OptionsWriter pad();
} // namespace options

/** Number of elements of a shape (1 for a scalar). */
int32_t elementCount (std::span<const int32_t> shape) noexcept;
} // namespace klov::modelwriter
