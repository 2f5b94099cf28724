// Stands in for the generated resources/BuiltInModels.cpp until the model files are built with
// the project: no built-in timbre models and an empty feature-extraction model, which leaves the
// feature model inert. Delete this file when the generated one is added to klov_core.
#include "engine/BuiltInModels.h"

namespace klov
{
std::span<const EmbeddedModelFile> builtInTimbreModels() noexcept
{
    return {};
}

EmbeddedModelFile featureExtractionModelFile() noexcept
{
    return { "extract_features_micro", "extract_features_micro.tflite", nullptr, 0 };
}
} // namespace klov
