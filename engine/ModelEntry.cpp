/*
 * Holds a model's name, timestamp and data, the texts moved in and the data built from a pointer
 * and byte count.
 */
#include "engine/ModelEntry.h"

ModelEntry::ModelEntry (juce::String entryName, juce::String entryTimestamp, const void* bytes, size_t numBytes)
    : name (std::move (entryName)),
      timestamp (std::move (entryTimestamp)),
      data (bytes, numBytes)
{
}
