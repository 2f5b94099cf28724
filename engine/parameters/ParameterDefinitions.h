#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <map>
#include <vector>

/** One row of the parameter definition table: a host parameter and its editor slider. */
struct ParameterDefinition
{
    juce::String id;   // parameter ID, the key everything looks parameters up by
    juce::String name; // display name
    float min = 0.0f;
    float max = 1.0f;
    float defaultValue = 0.0f; // host parameter only; clamped into min..max there
    float interval = 0.01f;    // editor slider step
    bool isInt = false;
    int decimals = 2;  // editor value label
    juce::String unit; // editor value label: "st", "dB", "s" or empty
};

/** Group name ("Controls", "Effects", "Envelope") to its rows. Keys sort by character code, so
    iteration order is fixed whatever the insertion order. */
using ParameterDefinitionMap = std::map<juce::String, std::vector<ParameterDefinition>>;

/** The instrument's table: "Controls", "Envelope" and "Effects". Built once per module, on first
    use, and never changed; copy it to change it. Any thread. */
const ParameterDefinitionMap& instrumentParameterTable();

/** The host parameters: "InputGain" and "InputPitch" first, then the table's rows in map order. */
juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout (const ParameterDefinitionMap& table);
