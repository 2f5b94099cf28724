#pragma once

#include "tools/modelmaker/Instruments.h"
#include "tools/modelmaker/MaterialAnalysis.h"

#include <string>

namespace klov::tools
{
/** The trained ranges a timbre model's "metadata.json" reports: the mean pitch (Hz, and as a
    MIDI note) of the lowest and the highest note of the material the model was fitted on, and
    the mean power (dB) of its quietest and its loudest note, each mean over the note's held
    part (AnalysedMaterial::summarise). Held-out and silent notes do not count. */
struct TrainedRanges
{
    double minPitchHz = 0.0, maxPitchHz = 0.0;
    double minPitchNote = 0.0, maxPitchNote = 0.0;
    double minPowerDb = 0.0, maxPowerDb = 0.0;
};

TrainedRanges trainedRanges (const AnalysedMaterial& material);

/** The model file's "metadata.json": the ranges, "version", the instrument's fixed
    "export_time" and the frame layout. Numbers are written with fixed precision, so the text
    is the same on every machine. */
std::string timbreModelMetadata (const InstrumentSpec& instrument, const TrainedRanges& ranges);

/** The version text every built-in model carries. */
inline constexpr const char* modelVersion = "1.0.0";
} // namespace klov::tools
