#include "engine/models/BuiltInModels.h"

#include "resources/EmbeddedFile.h"

#include <array>

// The model files the build makes (cmake/KlovModels.cmake), included byte for byte by the
// assembler. Each starts on a 64-byte boundary: TensorFlow Lite reads a model's constant data in
// place, and its kernels like their weights aligned. KLOV_MODEL_DIR is the folder the build
// writes them to.

#define KLOV_EMBED_MODEL(symbol, file)                                                                                 \
    KLOV_EMBED_FILE (symbol, KLOV_MODEL_DIR "/" file, 64)                                                              \
    extern "C" __attribute__ ((visibility ("hidden"))) const unsigned char symbol[];                                   \
    extern "C" __attribute__ ((visibility ("hidden"))) const unsigned char symbol##_end[];

KLOV_EMBED_MODEL (klov_model_Flute, "Flute.tflite")
KLOV_EMBED_MODEL (klov_model_Violin, "Violin.tflite")
KLOV_EMBED_MODEL (klov_model_Trumpet, "Trumpet.tflite")
KLOV_EMBED_MODEL (klov_model_Saxophone, "Saxophone.tflite")
KLOV_EMBED_MODEL (klov_model_Bassoon, "Bassoon.tflite")
KLOV_EMBED_MODEL (klov_model_Clarinet, "Clarinet.tflite")
KLOV_EMBED_MODEL (klov_model_Melodica, "Melodica.tflite")
KLOV_EMBED_MODEL (klov_model_Sitar, "Sitar.tflite")
KLOV_EMBED_MODEL (klov_model_Trombone, "Trombone.tflite")
KLOV_EMBED_MODEL (klov_model_Tuba, "Tuba.tflite")
KLOV_EMBED_MODEL (klov_model_Vowels, "Vowels.tflite")
KLOV_EMBED_MODEL (klov_model_extract_features_micro, "extract_features_micro.tflite")

namespace klov
{
namespace
{
constexpr size_t sizeOf (const unsigned char* begin, const unsigned char* end) noexcept
{
    return static_cast<size_t> (end - begin);
}

#define KLOV_MODEL_ENTRY(name)                                                                                         \
    EmbeddedModelFile                                                                                                  \
    {                                                                                                                  \
#name, #name ".tflite", klov_model_##name, sizeOf(klov_model_##name, klov_model_##name##_end)                  \
    }
} // namespace

std::span<const EmbeddedModelFile> builtInTimbreModels() noexcept
{
    // Library order: the model selector lists them so, and saved state refers to them by their
    // export time, not by position.
    static const std::array<EmbeddedModelFile, 11> models{
        KLOV_MODEL_ENTRY (Flute),     KLOV_MODEL_ENTRY (Violin),  KLOV_MODEL_ENTRY (Trumpet),
        KLOV_MODEL_ENTRY (Saxophone), KLOV_MODEL_ENTRY (Bassoon), KLOV_MODEL_ENTRY (Clarinet),
        KLOV_MODEL_ENTRY (Melodica),  KLOV_MODEL_ENTRY (Sitar),   KLOV_MODEL_ENTRY (Trombone),
        KLOV_MODEL_ENTRY (Tuba),      KLOV_MODEL_ENTRY (Vowels),
    };
    return models;
}

EmbeddedModelFile featureExtractionModelFile() noexcept
{
    return KLOV_MODEL_ENTRY (extract_features_micro);
}
} // namespace klov
