#pragma once

#include "engine/common/FrameRecords.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <tensorflow/lite/interpreter.h>
#include <tensorflow/lite/model_builder.h>

#include <map>
#include <memory>

namespace klov
{
/** Where the operators of a model's main subgraph run, counted by builtin operator code
    (tflite::BuiltinOperator): taken over by TensorFlow Lite's default delegate, XNNPACK, or left
    to its builtin kernels. */
struct OperatorPlacement
{
    std::map<int, int> delegated;
    std::map<int, int> builtin;
};

/** One TensorFlow Lite model and its interpreter, run once per frame through call().

    TensorFlow Lite reads a model's bytes in place for as long as the model lives, so the bytes
    must outlive it: either the caller guarantees that (bytes compiled into the module) or the
    object keeps a copy of its own, made before the model is built and released after it.

    A model whose bytes do not build, whose interpreter cannot be built (an operator the builtin
    set lacks) or whose tensors cannot be allocated leaves the object inert: isValid() is false,
    and call() neither runs anything nor touches tensor data. Its owner must not use it.

    Built on any thread; afterwards used by one thread at a time. Construction allocates, call()
    of a valid model does not. */
template <typename Input, typename Output>
class ModelBase
{
public:
    virtual ~ModelBase();

    /** Runs the model once on `input` and writes `output`. */
    virtual void call (const Input& input, Output& output) noexcept = 0;

    /** True when model, interpreter and tensors were all made. */
    bool isValid() const noexcept { return interpreter != nullptr; }

    /** Which operators the delegate took over; empty for an inert model. Allocates. */
    OperatorPlacement getOperatorPlacement() const;

protected:
    enum class Bytes
    {
        borrowed, // the caller keeps them alive and unchanged for this object's whole life
        copied    // the object builds over a copy of its own
    };

    /** Builds the model over the bytes, then an interpreter with the builtin operators and
        `numThreads` threads, and allocates its tensors. */
    ModelBase (const void* data, size_t numBytes, int numThreads, Bytes bytes);

private:
    void build (const void* data, size_t numBytes, int numThreads);

    juce::MemoryBlock ownedBytes; // declared first: made before the model, released after it

protected:
    std::unique_ptr<tflite::FlatBufferModel> model;
    /** Tensors allocated; null when the object is inert. Declared last: released first. */
    std::unique_ptr<tflite::Interpreter> interpreter;

private:
    JUCE_DECLARE_NON_COPYABLE (ModelBase)
};

extern template class ModelBase<AudioFeatures, SynthesisControls>;
extern template class ModelBase<juce::AudioBuffer<float>, AudioFeatures>;
} // namespace klov
