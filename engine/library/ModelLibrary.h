#pragma once

#include "engine/library/ModelEntry.h"

#include <juce_core/juce_core.h>

#include <vector>

/** The selectable timbre models: the eleven built-ins, then the valid model files found in the
    user's model folder, in search order. Message thread only; the audio and timer threads never
    touch it, since a playing model runs from its own copy of the bytes. */
class ModelLibrary
{
public:
    static constexpr int numBuiltInModels = 11;

    /** Copies the built-in models (about 83 MB) and scans the user folder, which may open error
        boxes. Allocates. */
    ModelLibrary();
    ~ModelLibrary();

    /** Drops every user entry and adds the valid model files now in the user folder, creating
        the folder when it is missing. Reads every regular file found (links followed) once and
        builds an interpreter with its tensors for each; shows one box per invalid file (a
        device, a pipe or a file too large for memory among them), or one "Error" box when the
        folder cannot be created. Throws nothing. */
    void rescanUserModels();

    /** A copy of userModelFolder. */
    juce::File getUserModelFolder() const;
    /** The entry's timestamp; empty for an index outside the list. */
    juce::String getTimestamp (int index) const;
    /** Index of the first entry whose timestamp equals this one exactly (letter case counts), or
        0, the first built-in model, when none does. */
    int findByTimestamp (const juce::String& timestamp) const;

    /** The "export_time" of a model file's "metadata.json" as readExportTime gives it (a number
        gives its decimal form); empty when there is none. Reads the bytes in place; any thread. */
    static juce::String readModelTimestamp (const void* data, size_t numBytes);

    /** Checks a user model against the timbre-model tensor contract: TensorFlow Lite reads it,
        builds an interpreter (one thread), three inputs and four outputs, the contract's names
        and element counts, and last its tensors allocate, as loading allocates them. Stops at
        the first failing stage and reports that stage's lines in one box. True when the model
        passes; shows nothing then. Reads the entry's bytes in place. */
    static bool validateModel (const ModelEntry& entry);

    /** Shows the asynchronous "KLOV - Error loading model: " + name warning box; the message is
        the lines joined with nothing between them (each ends in a newline). Returns at once. */
    static void showModelLoadError (juce::String modelName, juce::StringArray lines);

    std::vector<ModelEntry> entries; // 0..10 the built-ins in fixed order, then user models
    juce::File userModelFolder;      // Documents/Corvale/KLOV/Models

private:
    void addBuiltInModels();
    void trimToBuiltIns();

    JUCE_DECLARE_NON_COPYABLE (ModelLibrary)
};
