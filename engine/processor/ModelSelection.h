#pragma once

#include "engine/library/ModelEntry.h"
#include "engine/library/ModelMetadata.h"

#include <juce_core/juce_core.h>

#include <vector>

namespace klov
{
/** Which entry of the model library is selected, and which model plays: the name and time stamp
    of the entry last handed to the pipeline. The index and the playing model part ways when a
    rescan drops or moves entries; the saved state names the playing model, and a rescan looks
    for it by its name and time stamp in the new list. Message thread. */
class ModelSelection
{
public:
    /** Starts on entry 0, which the first load builds. The entries (the library's list)
        outlive the selection and may change under it. */
    explicit ModelSelection (const std::vector<ModelEntry>& entries);

    /** The selected index; it may have left the list after a rescan that dropped it. */
    int getCurrentIndex() const noexcept { return currentIndex; }

    /** The entry at index, or null when the index is outside the list. */
    const ModelEntry* getEntry (int index) const noexcept;

    /** Records that the entry at index has been handed to the pipeline: it is selected, and its
        name and time stamp are the playing model's. The index must name an entry. */
    void setPlaying (int index);

    const juce::String& getPlayingName() const noexcept { return playingName; }
    /** What the saved state names; empty for a model without "export_time". */
    const juce::String& getPlayingTimestamp() const noexcept { return playingTimestamp; }

    /** The selected entry's "metadata.json"; defaults when the index has left the list.
        Allocates. */
    ModelMetadata getCurrentMetadata() const;

    /** After the list changed: selects the playing model's entry in it (findPlaying) and returns
        true, or returns false and keeps the index when the playing model is no longer listed. */
    bool followPlaying();

    /** The playing model's index in a list: the first entry of its name and time stamp, else,
        when it has a time stamp, the first entry of that time stamp (the same model's file
        renamed); -1 when neither is there. An empty time stamp names no model, so it is found
        only together with its name. */
    static int findPlaying (const std::vector<ModelEntry>& entries, const juce::String& name,
                            const juce::String& timestamp) noexcept;

private:
    const std::vector<ModelEntry>& entries;
    int currentIndex = 0;
    juce::String playingName, playingTimestamp;

    JUCE_DECLARE_NON_COPYABLE (ModelSelection)
};
} // namespace klov
