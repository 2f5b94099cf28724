/*
 * Collects tensors, constant data, operators and the graph's inputs and outputs in memory, then
 * serializes them in finish into a TensorFlow Lite flatbuffer with one subgraph. Tensors are
 * numbered in the order they are added, and operators and the input and output lists refer to
 * those numbers, so a tensor must be added before anything names it. Operator options are kept as
 * callbacks that run only inside finish, because flatbuffer offsets belong to the builder that
 * made them. finish is const and builds from scratch each time, so it can be called again after
 * more additions.
 */
#include "tools/modelwriter/ModelWriter.h"

#include <cstring>
#include <numeric>
#include <stdexcept>

namespace klov::modelwriter
{
namespace
{
// Tensor data is read in place, so constants get the alignment the widest kernels want.
constexpr size_t bufferAlignment = 16;

// Gives the byte size of one element for each tensor type this writer accepts. Any other type
// throws, so a constant of that type fails when it is added.
size_t bytesPerElement (tflite::TensorType type)
{
    switch (type)
    {
        case tflite::TensorType_FLOAT32:
        case tflite::TensorType_INT32:
            return 4;
        case tflite::TensorType_INT64:
        case tflite::TensorType_COMPLEX64:
            return 8;
        case tflite::TensorType_INT8:
        case tflite::TensorType_UINT8:
        case tflite::TensorType_BOOL:
            return 1;
        case tflite::TensorType_INT16:
        case tflite::TensorType_FLOAT16:
            return 2;
        default:
            throw std::invalid_argument ("unsupported tensor type");
    }
}

// Rejects any index, including negative ones, that does not name a tensor already added.
void checkIndices (const std::vector<int>& indices, size_t numTensors)
{
    for (int index : indices)
        if (index < 0 || static_cast<size_t> (index) >= numTensors)
            throw std::out_of_range ("tensor index out of range");
}
} // namespace

// Multiplies the dimensions together starting from 1, so an empty shape (a scalar) has one
// element, and {512, 514} gives 263168.
int32_t elementCount (std::span<const int32_t> shape) noexcept
{
    return std::accumulate (shape.begin(), shape.end(), int32_t { 1 }, std::multiplies<> {});
}

int ModelWriter::addTensor (std::string name, std::vector<int32_t> shape, tflite::TensorType type)
{
    tensors.push_back ({ std::move (name), std::move (shape), type, {} });
    return numTensors() - 1;
}

int ModelWriter::addTensorWithData (std::string name, std::vector<int32_t> shape, tflite::TensorType type,
                                    const void* data, size_t numBytes)
{
    // The data must fill the shape exactly: a float32 constant of shape {512, 514} needs 263168
    // times 4, which is 1052672 bytes.
    if (numBytes != static_cast<size_t> (elementCount (shape)) * bytesPerElement (type))
        throw std::invalid_argument ("constant '" + name + "': data does not match its shape");
    // An empty constant ends up with no bytes, so finish points it at the empty buffer 0, just
    // like a tensor without data.
    std::vector<uint8_t> bytes (numBytes);
    if (numBytes > 0)
        std::memcpy (bytes.data(), data, numBytes);
    tensors.push_back ({ std::move (name), std::move (shape), type, std::move (bytes) });
    return numTensors() - 1;
}

int ModelWriter::addConstant (std::string name, std::vector<int32_t> shape, std::span<const float> values)
{
    return addTensorWithData (std::move (name), std::move (shape), tflite::TensorType_FLOAT32, values.data(),
                              values.size_bytes());
}

int ModelWriter::addConstantInt32 (std::string name, std::vector<int32_t> shape, std::span<const int32_t> values)
{
    return addTensorWithData (std::move (name), std::move (shape), tflite::TensorType_INT32, values.data(),
                              values.size_bytes());
}

void ModelWriter::addOperator (tflite::BuiltinOperator op, std::vector<int> opInputs, std::vector<int> opOutputs,
                               OptionsWriter options, int version)
{
    // The indices are checked now, against the current tensor count, so an operator can only use
    // tensors added before it.
    checkIndices (opInputs, tensors.size());
    checkIndices (opOutputs, tensors.size());
    operators.push_back ({ op, version, std::move (opInputs), std::move (opOutputs), std::move (options) });
}

void ModelWriter::setInputs (std::vector<int> tensorIndices)
{
    checkIndices (tensorIndices, tensors.size());
    inputs = std::move (tensorIndices);
}

void ModelWriter::setOutputs (std::vector<int> tensorIndices)
{
    checkIndices (tensorIndices, tensors.size());
    outputs = std::move (tensorIndices);
}

std::vector<uint8_t> ModelWriter::finish() const
{
    // 1 << 20 is only the builder's starting capacity; it grows as needed.
    flatbuffers::FlatBufferBuilder builder (1 << 20);

    // Buffer 0 is the empty buffer that tensors without data point at.
    std::vector<flatbuffers::Offset<tflite::Buffer>> buffers { tflite::CreateBuffer (builder) };
    std::vector<flatbuffers::Offset<tflite::Tensor>> tensorTable;
    for (const auto& tensor : tensors)
    {
        // Tensors without data keep buffer 0. Each tensor with data gets the next buffer, so
        // buffers run 1, 2, ... in the order the constants were added.
        uint32_t bufferIndex = 0;
        if (! tensor.data.empty())
        {
            // Pads the builder so that the vector's data starts on a 16-byte boundary.
            builder.ForceVectorAlignment (tensor.data.size(), 1, bufferAlignment);
            const auto data = builder.CreateVector (tensor.data);
            bufferIndex = static_cast<uint32_t> (buffers.size());
            buffers.push_back (tflite::CreateBuffer (builder, data));
        }
        tensorTable.push_back (tflite::CreateTensor (builder, builder.CreateVector (tensor.shape), tensor.type,
                                                     bufferIndex, builder.CreateString (tensor.name)));
    }

    // One operator code per distinct (operator, version). Codes from 127 on no longer fit the
    // old 8-bit field, which then holds the placeholder 127.
    std::vector<std::pair<tflite::BuiltinOperator, int>> codes;
    std::vector<flatbuffers::Offset<tflite::Operator>> operatorTable;
    for (const auto& op : operators)
    {
        // Codes are numbered in the order each (operator, version) pair first appears: ADD v1, MUL
        // v1, ADD v1 give codes 0, 1, 0, and ADD v2 would get a new code. The search is linear
        // over the distinct pairs.
        const std::pair key { op.op, op.version };
        auto found = std::find (codes.begin(), codes.end(), key);
        if (found == codes.end())
            found = codes.insert (codes.end(), key);
        const auto codeIndex = static_cast<uint32_t> (found - codes.begin());

        auto optionsType = tflite::BuiltinOptions_NONE;
        flatbuffers::Offset<void> optionsOffset = 0;
        // The options callback runs here, writing its table into this builder and returning the
        // union's type and offset. Operators without a callback carry no options.
        if (op.options)
            std::tie (optionsType, optionsOffset) = op.options (builder);

        operatorTable.push_back (tflite::CreateOperator (builder, codeIndex, builder.CreateVector (op.inputs),
                                                         builder.CreateVector (op.outputs), optionsType,
                                                         optionsOffset));
    }

    std::vector<flatbuffers::Offset<tflite::OperatorCode>> codeTable;
    for (const auto& [op, version] : codes)
    {
        // An operator numbered 150 stores 127 in the 8-bit field and 150 in the full field; an
        // operator below 127 stores its number in both.
        const auto deprecated = static_cast<int8_t> (std::min<int> (op, tflite::BuiltinOperator_PLACEHOLDER_FOR_GREATER_OP_CODES));
        codeTable.push_back (tflite::CreateOperatorCode (builder, deprecated, 0, version, op));
    }

    const auto subgraph = tflite::CreateSubGraph (builder, builder.CreateVector (tensorTable),
                                                  builder.CreateVector (inputs), builder.CreateVector (outputs),
                                                  builder.CreateVector (operatorTable), builder.CreateString ("main"));
    // The model gets the operator codes, the single subgraph and the buffer list built above.
    // FinishModelBuffer then marks the model as the buffer's root.
    const auto model = tflite::CreateModel (builder, 3, builder.CreateVector (codeTable),
                                            builder.CreateVector (std::vector { subgraph }),
                                            builder.CreateString ("KLOV model"), builder.CreateVector (buffers));
    tflite::FinishModelBuffer (builder, model);
    // The finished bytes are copied out of the builder, which is freed on return.
    return { builder.GetBufferPointer(), builder.GetBufferPointer() + builder.GetSize() };
}

namespace options
{
namespace
{
// Wraps a typed options offset as the untyped union offset an operator stores, paired with the
// union's type tag.
template <typename Offset>
std::pair<tflite::BuiltinOptions, flatbuffers::Offset<void>> typed (tflite::BuiltinOptions type, Offset offset)
{
    return { type, offset.Union() };
}
} // namespace

OptionsWriter fullyConnected (tflite::ActivationFunctionType activation, bool keepNumDims)
{
    // The callback captures its arguments by value, since it runs later inside finish.
    return [=] (flatbuffers::FlatBufferBuilder& b) {
        return typed (tflite::BuiltinOptions_FullyConnectedOptions,
                      tflite::CreateFullyConnectedOptions (b, activation, tflite::FullyConnectedOptionsWeightsFormat_DEFAULT,
                                                           keepNumDims));
    };
}

OptionsWriter add (tflite::ActivationFunctionType activation)
{
    return [=] (flatbuffers::FlatBufferBuilder& b) {
        return typed (tflite::BuiltinOptions_AddOptions, tflite::CreateAddOptions (b, activation));
    };
}

OptionsWriter sub (tflite::ActivationFunctionType activation)
{
    return [=] (flatbuffers::FlatBufferBuilder& b) {
        return typed (tflite::BuiltinOptions_SubOptions, tflite::CreateSubOptions (b, activation));
    };
}

OptionsWriter mul (tflite::ActivationFunctionType activation)
{
    return [=] (flatbuffers::FlatBufferBuilder& b) {
        return typed (tflite::BuiltinOptions_MulOptions, tflite::CreateMulOptions (b, activation));
    };
}

OptionsWriter div (tflite::ActivationFunctionType activation)
{
    return [=] (flatbuffers::FlatBufferBuilder& b) {
        return typed (tflite::BuiltinOptions_DivOptions, tflite::CreateDivOptions (b, activation));
    };
}

OptionsWriter softmax (float beta)
{
    return [=] (flatbuffers::FlatBufferBuilder& b) {
        return typed (tflite::BuiltinOptions_SoftmaxOptions, tflite::CreateSoftmaxOptions (b, beta));
    };
}

OptionsWriter reshape (std::vector<int32_t> newShape)
{
    // The shape is moved into the callback and written as the options' new-shape vector each time
    // finish runs.
    return [shape = std::move (newShape)] (flatbuffers::FlatBufferBuilder& b) {
        return typed (tflite::BuiltinOptions_ReshapeOptions, tflite::CreateReshapeOptions (b, b.CreateVector (shape)));
    };
}

OptionsWriter concatenation (int axis)
{
    return [=] (flatbuffers::FlatBufferBuilder& b) {
        return typed (tflite::BuiltinOptions_ConcatenationOptions, tflite::CreateConcatenationOptions (b, axis));
    };
}

OptionsWriter reducer (bool keepDims)
{
    return [=] (flatbuffers::FlatBufferBuilder& b) {
        return typed (tflite::BuiltinOptions_ReducerOptions, tflite::CreateReducerOptions (b, keepDims));
    };
}

OptionsWriter gather (int axis)
{
    return [=] (flatbuffers::FlatBufferBuilder& b) {
        return typed (tflite::BuiltinOptions_GatherOptions, tflite::CreateGatherOptions (b, axis));
    };
}

OptionsWriter argMax (tflite::TensorType outputType)
{
    return [=] (flatbuffers::FlatBufferBuilder& b) {
        return typed (tflite::BuiltinOptions_ArgMaxOptions, tflite::CreateArgMaxOptions (b, outputType));
    };
}

OptionsWriter split (int numSplits)
{
    return [=] (flatbuffers::FlatBufferBuilder& b) {
        return typed (tflite::BuiltinOptions_SplitOptions, tflite::CreateSplitOptions (b, numSplits));
    };
}

OptionsWriter stridedSlice()
{
    return [] (flatbuffers::FlatBufferBuilder& b) {
        return typed (tflite::BuiltinOptions_StridedSliceOptions, tflite::CreateStridedSliceOptions (b));
    };
}

OptionsWriter pad()
{
    return [] (flatbuffers::FlatBufferBuilder& b) {
        return typed (tflite::BuiltinOptions_PadOptions, tflite::CreatePadOptions (b));
    };
}
} // namespace options
} // namespace klov::modelwriter
