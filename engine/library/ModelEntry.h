#pragma once

#include <juce_core/juce_core.h>

/** One selectable timbre model held in memory: the whole model file, the entry's own copy.
    Copying an entry copies its bytes; a model built from an entry keeps a copy of its own, so
    entries may be dropped or moved while that model plays. */
struct ModelEntry
{
    ModelEntry (juce::String name, juce::String timestamp, const void* bytes, size_t numBytes);
    /** Takes the bytes over without copying them. */
    ModelEntry (juce::String name, juce::String timestamp, juce::MemoryBlock bytes);

    juce::String name;      // shown in the model selector
    juce::String timestamp; // the file's "export_time"; empty when it has none
    juce::MemoryBlock data; // the model file, byte for byte; never changed after construction
};
