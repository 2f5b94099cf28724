#include "engine/models/ModelBase.h"

#include "engine/models/InterpreterBuild.h"

namespace klov
{
template <typename Input, typename Output>
ModelBase<Input, Output>::ModelBase (const void* data, size_t numBytes, int numThreads, Bytes bytes)
{
    if (bytes == Bytes::copied)
    {
        ownedBytes = juce::MemoryBlock (data, numBytes);
        data = ownedBytes.getData();
    }
    build (data, numBytes, numThreads);
}

template <typename Input, typename Output>
ModelBase<Input, Output>::~ModelBase()
{
    // The interpreter points into the model, and the model into the bytes.
    interpreter.reset();
    model.reset();
}

template <typename Input, typename Output>
void ModelBase<Input, Output>::build (const void* data, size_t numBytes, int numThreads)
{
    model = buildVerifiedModel (data, numBytes);
    if (model == nullptr)
        return;

    interpreter = buildAllocatedInterpreter (*model, numThreads);
    if (interpreter == nullptr)
        model.reset(); // inert: nothing of this model may run
}

template <typename Input, typename Output>
OperatorPlacement ModelBase<Input, Output>::getOperatorPlacement() const
{
    OperatorPlacement placement;
    if (interpreter == nullptr)
        return placement;

    // A delegate's node stands in the execution plan for the nodes it replaced, which stay in
    // the subgraph with their own registrations.
    for (const int index : interpreter->execution_plan())
    {
        const auto* entry = interpreter->node_and_registration (index);
        if (entry == nullptr)
            continue;
        const auto& [node, registration] = *entry;
        if (node.delegate == nullptr)
        {
            ++placement.builtin[registration.builtin_code];
            continue;
        }

        const auto* replaced = static_cast<const TfLiteDelegateParams*> (node.builtin_data)->nodes_to_replace;
        for (int i = 0; i < replaced->size; ++i)
            if (const auto* original = interpreter->node_and_registration (replaced->data[i]))
                ++placement.delegated[original->second.builtin_code];
    }
    return placement;
}

template class ModelBase<AudioFeatures, SynthesisControls>;
template class ModelBase<juce::AudioBuffer<float>, AudioFeatures>;
} // namespace klov
