/*
 * Keeps the selected index apart from the playing model's name and time stamp, which setPlaying
 * ties together. After the shared entry list changes, followPlaying looks the playing model up
 * again with findPlaying and moves the index to it.
 */
#include "engine/processor/ModelSelection.h"

namespace klov
{
ModelSelection::ModelSelection (const std::vector<ModelEntry>& libraryEntries) : entries (libraryEntries)
{
    if (! entries.empty())
    {
        playingName = entries.front().name;
        playingTimestamp = entries.front().timestamp;
    }
}

const ModelEntry* ModelSelection::getEntry (int index) const noexcept
{
    // Rejects negative indices and those at or past the end, so an index that a rescan has left
    // behind reads as null.
    if (! juce::isPositiveAndBelow (index, static_cast<int> (entries.size())))
        return nullptr;
    return &entries[static_cast<size_t> (index)];
}

void ModelSelection::setPlaying (int index)
{
    const auto* entry = getEntry (index);
    jassert (entry != nullptr);
    // Release builds ignore a bad index and keep the selection as it was.
    if (entry == nullptr)
        return;
    currentIndex = index;
    playingName = entry->name;
    playingTimestamp = entry->timestamp;
}

ModelMetadata ModelSelection::getCurrentMetadata() const
{
    const auto* entry = getEntry (currentIndex);
    return entry != nullptr ? readModelMetadata (*entry) : ModelMetadata {};
}

bool ModelSelection::followPlaying()
{
    const int found = findPlaying (entries, playingName, playingTimestamp);
    if (found < 0)
        return false;
    currentIndex = found;
    return true;
}

// With the playing model named a at time stamp t, the list [b at t, a at t] gives 1 in the first
// pass; after a rename to c, [c at t] gives 0 in the second.
int ModelSelection::findPlaying (const std::vector<ModelEntry>& entries, const juce::String& name,
                                 const juce::String& timestamp) noexcept
{
    // Entries may have moved: an index alone would now name whatever took the playing one's place.
    for (size_t i = 0; i < entries.size(); ++i)
        if (entries[i].timestamp == timestamp && entries[i].name == name)
            return static_cast<int> (i);
    // A renamed file of the same model; an empty time stamp names no model.
    if (timestamp.isNotEmpty())
        for (size_t i = 0; i < entries.size(); ++i)
            if (entries[i].timestamp == timestamp)
                return static_cast<int> (i);
    return -1;
}
} // namespace klov
