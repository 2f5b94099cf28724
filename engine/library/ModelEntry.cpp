/*
 * Builds an entry either by copying the given bytes into its own block or by moving a block in
 * without copying.
 */
#include "engine/library/ModelEntry.h"

ModelEntry::ModelEntry (juce::String entryName, juce::String entryTimestamp, const void* bytes, size_t numBytes)
    : name (std::move (entryName)),
      timestamp (std::move (entryTimestamp)),
      data (bytes, numBytes)
{
}

ModelEntry::ModelEntry (juce::String entryName, juce::String entryTimestamp, juce::MemoryBlock bytes)
    : name (std::move (entryName)),
      timestamp (std::move (entryTimestamp)),
      data (std::move (bytes))
{
}
