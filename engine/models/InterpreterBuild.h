#pragma once

#include <tensorflow/lite/interpreter.h>
#include <tensorflow/lite/kernels/register.h>
#include <tensorflow/lite/model_builder.h>

#include <cstddef>
#include <memory>

namespace klov
{
/** The model of a file's bytes, verified by TensorFlow Lite (the FlatBuffer and its "TFL3"
    identifier) and built over the bytes in place, which must outlive it; null for no bytes or
    bytes that do not verify (TensorFlow Lite's default error reporter says why on standard error). */
std::unique_ptr<tflite::FlatBufferModel> buildVerifiedModel (const void* data, size_t numBytes);

/** The interpreter of one model, built as every model of the plug-ins is: TensorFlow Lite's
    builtin operators and a fixed thread count, then its tensors allocated, which is when
    TensorFlow Lite applies its default delegate, XNNPACK, to the operators it takes over.

    Two steps, so that a caller can look at the interpreter's tensor lists and the sizes its file
    declares before allocation prepares the operators. Each step only tells whether it worked:
    the callers report failures in their own words. The model must outlive the interpreter. Any
    thread, one object on one thread; allocates. */
class InterpreterBuild
{
public:
    /** Builds the interpreter over `model` with `numThreads` threads; no tensors allocated. */
    InterpreterBuild (const tflite::FlatBufferModel& model, int numThreads);

    /** False when TensorFlow Lite built no interpreter: an operator the builtin set lacks. */
    bool isBuilt() const noexcept { return interpreter != nullptr; }

    /** The interpreter; only while isBuilt(). */
    tflite::Interpreter& get() const noexcept { return *interpreter; }

    /** The operators it was built with, to tell which of a model's operators they lack. */
    const tflite::OpResolver& getOperators() const noexcept { return resolver; }

    /** Allocates the tensors, handing the default delegate what it takes; false when nothing was
        built or an operator cannot be prepared (an unknown custom one, for instance). */
    bool allocateTensors();

    /** Hands the interpreter over; this object is empty afterwards. */
    std::unique_ptr<tflite::Interpreter> release() noexcept { return std::move (interpreter); }

private:
    tflite::ops::builtin::BuiltinOpResolver resolver;
    std::unique_ptr<tflite::Interpreter> interpreter; // declared last: released before the resolver
};

/** Both steps, as a model is loaded to run: the interpreter with its tensors allocated, or null
    when it could not be built or allocated. */
std::unique_ptr<tflite::Interpreter> buildAllocatedInterpreter (const tflite::FlatBufferModel& model, int numThreads);
} // namespace klov
