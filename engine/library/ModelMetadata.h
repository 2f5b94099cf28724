#pragma once

#include "engine/library/ModelEntry.h"

#include <juce_core/juce_core.h>

#include <string>

/** The most bytes a "metadata.json" may declare or hold; a larger one counts as none. It is a few
    hundred bytes, and a small deflated entry can inflate to gigabytes. */
inline constexpr juce::int64 maxMetadataBytes = 1 << 20;

/** The deepest a "metadata.json" may nest, its top-level object counting as the first level; a
    deeper one counts as none. JUCE's JSON parser recurses once per level, and a megabyte of '['
    would overflow the host's stack. */
inline constexpr int maxMetadataDepth = 16;

/** What a model file's "metadata.json" says; zeros and empty texts for what is missing. */
struct ModelMetadata
{
    float minPitchHz = 0.0f; // "mean_min_pitch_note_hz"
    float maxPitchHz = 0.0f; // "mean_max_pitch_note_hz"
    float minPowerDb = 0.0f; // "mean_min_power_note"
    float maxPowerDb = 0.0f; // "mean_max_power_note"
    std::string version;     // "version", UTF-8
    std::string exportTime;  // "export_time", UTF-8
};

/** Reads the archive appended to the entry's model bytes. Any thread; allocates; never fails
    outward: what is missing keeps its default. */
ModelMetadata readModelMetadata (const ModelEntry& entry);

/** The parsed "metadata.json" of a model file held in memory: the archive at the end of the bytes
    is found from their end, its offsets count from the first byte of the model file, and the
    entry's name is matched ignoring letter case. A void var when there is no archive, no such
    entry, no readable entry, an entry that declares or holds more than maxMetadataBytes (it is
    read no further, whatever it declares), or no whole JSON document in the strict grammar
    nesting at most maxMetadataDepth deep (checked without recursion before JUCE's parser sees
    the text). Reads the bytes in place, keeps nothing; any thread. */
juce::var readModelMetadataJson (const void* data, size_t numBytes);

/** The "export_time" of a parsed "metadata.json" as text, converted the way var converts: a
    string is itself, a number gives its decimal form, a missing key or a void var the empty
    text. A model's identity in the library and the saved state is this text, so the entry's
    timestamp and ModelMetadata::exportTime both come from here. Any thread. */
juce::String readExportTime (const juce::var& metadataJson);
