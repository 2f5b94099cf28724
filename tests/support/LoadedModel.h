#pragma once

#include <tensorflow/lite/interpreter.h>
#include <tensorflow/lite/kernels/register.h>
#include <tensorflow/lite/model_builder.h>

#include <cstring>
#include <memory>
#include <vector>

namespace klov::test
{
/** A model file run by TensorFlow Lite as the plug-ins run one: verified, built with the builtin
    resolver and the given thread count, tensors allocated. The bytes are copied in, or read in
    place when `inPlace` (they must then outlive the object). */
class LoadedModel
{
public:
    LoadedModel (const void* data, size_t size, int threads = 1, bool inPlace = false)
    {
        const char* bytes = static_cast<const char*> (data);
        if (!inPlace)
        {
            copy.assign (bytes, bytes + size);
            bytes = copy.data();
        }
        model = tflite::FlatBufferModel::VerifyAndBuildFromBuffer (bytes, size);
        if (model == nullptr)
            return;
        tflite::ops::builtin::BuiltinOpResolver resolver;
        tflite::InterpreterBuilder builder (*model, resolver);
        builder.SetNumThreads (threads);
        if (builder (&interpreter) != kTfLiteOk || interpreter->AllocateTensors() != kTfLiteOk)
            interpreter.reset();
    }

    explicit LoadedModel (const std::vector<uint8_t>& file, int threads = 1)
        : LoadedModel (file.data(), file.size(), threads)
    {
    }

    bool isValid() const noexcept { return interpreter != nullptr; }
    /** The file verified as a model, whether or not an interpreter could be built for it. */
    bool verifies() const noexcept { return model != nullptr; }
    tflite::Interpreter& get() const noexcept { return *interpreter; }

    /** The float data of the input or output tensor of that name; nullptr when there is none. */
    float* input (const char* name) const noexcept { return find (interpreter->inputs(), name); }
    float* output (const char* name) const noexcept { return find (interpreter->outputs(), name); }

    /** The input or output tensor of that name; nullptr when there is none. */
    TfLiteTensor* tensor (const char* name, bool isInput) const noexcept
    {
        for (int index : isInput ? interpreter->inputs() : interpreter->outputs())
            if (std::strcmp (interpreter->tensor (index)->name, name) == 0)
                return interpreter->tensor (index);
        return nullptr;
    }

    bool invoke() const { return interpreter->Invoke() == kTfLiteOk; }

private:
    float* find (const std::vector<int>& list, const char* name) const noexcept
    {
        for (int index : list)
            if (std::strcmp (interpreter->tensor (index)->name, name) == 0)
                return interpreter->typed_tensor<float> (index);
        return nullptr;
    }

    std::vector<char> copy;
    std::unique_ptr<tflite::FlatBufferModel> model;
    std::unique_ptr<tflite::Interpreter> interpreter;
};
} // namespace klov::test
