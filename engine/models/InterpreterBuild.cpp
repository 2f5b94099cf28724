/*
 * Verifies model bytes into a FlatBufferModel, then builds an interpreter in two steps,
 * construction and then allocateTensors(); buildAllocatedInterpreter() runs both steps and hands
 * the interpreter out.
 */
#include "engine/models/InterpreterBuild.h"

#include <tensorflow/lite/interpreter_builder.h>

namespace klov
{
std::unique_ptr<tflite::FlatBufferModel> buildVerifiedModel (const void* data, size_t numBytes)
{
    // Null or empty bytes never reach the verifier.
    if (data == nullptr || numBytes == 0)
        return nullptr;
    return tflite::FlatBufferModel::VerifyAndBuildFromBuffer (static_cast<const char*> (data), numBytes);
}

InterpreterBuild::InterpreterBuild (const tflite::FlatBufferModel& model, int numThreads)
{
    tflite::InterpreterBuilder builder (model, resolver);
    builder.SetNumThreads (numThreads);
    // A failed build is reset to null, which is what isBuilt() and allocateTensors() test.
    if (builder (&interpreter) != kTfLiteOk)
        interpreter.reset();
}

bool InterpreterBuild::allocateTensors()
{
    return interpreter != nullptr && interpreter->AllocateTensors() == kTfLiteOk;
}

std::unique_ptr<tflite::Interpreter> buildAllocatedInterpreter (const tflite::FlatBufferModel& model, int numThreads)
{
    InterpreterBuild build (model, numThreads);
    if (! build.allocateTensors())
        return nullptr;
    return build.release();
}
} // namespace klov
