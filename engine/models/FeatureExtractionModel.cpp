/*
 * Builds the feature-extraction model and runs it once per frame. The bytes are the embedded file,
 * borrowed when aligned and copied otherwise, or a copy of bytes the caller gives. Construction
 * looks up input tensor 0 and the first four output tensors once, keeping only float tensors.
 * call() copies audio into the input, invokes the interpreter, and reads the first float of each
 * output that was kept into the feature fields.
 */
#include "engine/models/FeatureExtractionModel.h"

#include "engine/models/BuiltInModels.h"
#include "engine/models/ModelDiagnostics.h"

#include <algorithm>
#include <cstdint>

namespace klov
{
namespace
{
/** The FlatBuffer verifier rejects misaligned data, and arrays compiled into the module carry no
    alignment guarantee: such bytes are built from a copy instead. */
bool isAligned (const void* data) noexcept
{
    // The address must be a multiple of the alignment: where alignof(max_align_t) is 16, an
    // address 8 past a multiple of 16 leaves 8, so the bytes are copied.
    return reinterpret_cast<std::uintptr_t> (data) % alignof (std::max_align_t) == 0;
}
} // namespace

FeatureExtractionModel::FeatureExtractionModel()
    : FeatureExtractionModel (featureExtractionModelFile().data, featureExtractionModelFile().size,
                              isAligned (featureExtractionModelFile().data) ? Bytes::borrowed : Bytes::copied)
{
}

FeatureExtractionModel::FeatureExtractionModel (const void* data, size_t numBytes)
    : FeatureExtractionModel (data, numBytes, Bytes::copied)
{
}

FeatureExtractionModel::FeatureExtractionModel (const void* data, size_t numBytes, Bytes bytes)
    : ModelBase (data, numBytes, numThreads, bytes)
{
    if (interpreter == nullptr)
        return;

    if (! interpreter->inputs().empty())
        input = floatTensor (interpreter->tensor (interpreter->inputs()[0]));

    const auto& outputList = interpreter->outputs();
    // Stops at the shorter of the two lists, so a model with two outputs leaves slots 2 and 3
    // null, and call() then skips the Hz and dB fields.
    for (size_t position = 0; position < outputs.size() && position < outputList.size(); ++position)
        outputs[position] = floatTensor (interpreter->tensor (outputList[position]));
}

const TfLiteTensor* FeatureExtractionModel::floatTensor (const TfLiteTensor* tensor) noexcept
{
    // Requiring at least one float's worth of bytes is what lets call() read data.f[0] without a
    // size check.
    return tensor != nullptr && tensor->type == kTfLiteFloat32 && tensor->bytes >= sizeof (float) ? tensor : nullptr;
}

void FeatureExtractionModel::call (const juce::AudioBuffer<float>& audio, AudioFeatures& features) noexcept
{
    if (interpreter == nullptr)
        return;

    if (input != nullptr && input->data.f != nullptr && audio.getNumChannels() > 0)
    {
        const auto capacity = static_cast<int> (input->bytes / sizeof (float));
        // The copy is capped by the tensor's capacity: a 1024-float input and 1500 samples copy
        // 1024, while 512 samples copy 512 and leave the tail as it was.
        const int count = std::min (audio.getNumSamples(), capacity);
        std::copy_n (audio.getReadPointer (0), count, input->data.f);
    }

    // The outputs are still read after a failure, so the fields then take whatever the tensors
    // hold.
    if (const auto status = interpreter->Invoke(); status != kTfLiteOk)
        reportFailedCompute (static_cast<int> (status));

    // A null slot or null data leaves its field as it was.
    const auto firstFloat = [this] (size_t position, float& field)
    {
        if (const auto* tensor = outputs[position]; tensor != nullptr && tensor->data.f != nullptr)
            field = tensor->data.f[0];
    };
    firstFloat (3, features.powerDb);
    firstFloat (2, features.f0Hz);
    firstFloat (1, features.pwScaled);
    firstFloat (0, features.f0Scaled);
}
} // namespace klov
