#pragma once

#include <cstddef>
#include <span>

namespace klov
{
/** A model file compiled into the module. The bytes live as long as the module. */
struct EmbeddedModelFile
{
    const char* name;     // the selector name, for example "Flute"
    const char* fileName; // for example "Flute.tflite"
    const void* data;
    size_t size;
};

/** The eleven built-in timbre models, in library order ("Flute" ... "Vowels"). */
std::span<const EmbeddedModelFile> builtInTimbreModels() noexcept;

/** The embedded feature-extraction model, "extract_features_micro.tflite". */
EmbeddedModelFile featureExtractionModelFile() noexcept;
} // namespace klov
