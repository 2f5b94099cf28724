#pragma once

#include "engine/ModelEntry.h"

#include <string>

/** What a model file's "metadata.json" says; zeros and empty texts for what is missing. */
struct ModelMetadata
{
    float minPitchHz = 0.0f; // "mean_min_pitch_note_hz"
    float maxPitchHz = 0.0f; // "mean_max_pitch_note_hz"
    float minPowerDb = 0.0f; // "mean_min_power_note"
    float maxPowerDb = 0.0f; // "mean_max_power_note"
    std::string version;     // "version"
    std::string exportTime;  // "export_time"
};

/** Reads the archive appended to the entry's model bytes. Any thread; never fails outward. */
ModelMetadata readModelMetadata (const ModelEntry& entry);
