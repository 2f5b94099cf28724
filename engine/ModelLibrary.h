#pragma once

#include "engine/ModelEntry.h"

#include <juce_core/juce_core.h>

#include <vector>

/** The selectable timbre models: the eleven built-ins, then the valid model files found in the
    user's model folder. Message thread only; the audio and timer threads never touch it. */
class ModelLibrary
{
public:
    static constexpr int numBuiltInModels = 11;

    /** Copies the built-in models and scans the user folder (which may open error boxes). */
    ModelLibrary();
    ~ModelLibrary();

    /** Drops every user entry and adds the valid files now in the user folder. */
    void rescanUserModels();

    juce::File getUserModelFolder() const;
    juce::String getTimestamp (int index) const;
    /** Index of the first entry with exactly this timestamp, or 0. */
    int findByTimestamp (const juce::String& timestamp) const;

    /** The "export_time" text of a model file's metadata; empty when there is none. */
    static juce::String readModelTimestamp (const void* data, size_t numBytes);
    /** Checks a user model against the timbre-model tensor contract; reports failures in a box. */
    static bool validateModel (ModelEntry entry);
    /** Shows the asynchronous "KLOV - Error loading model: " warning box with the report lines. */
    static void showModelLoadError (juce::String modelName, juce::StringArray lines);

    std::vector<ModelEntry> entries;
    juce::File userModelFolder;

private:
    void addBuiltInModels();
    void trimToBuiltIns();

    JUCE_DECLARE_NON_COPYABLE (ModelLibrary)
};
