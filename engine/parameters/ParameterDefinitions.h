#pragma once

#include "variants/Variant.h"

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

/** A fresh deep copy of the variant's table (the effect has no "Envelope" group). Any thread;
    allocates. */
ParameterDefinitionMap getParameterDefinitions (klov::Variant variant);

/** The host parameters: "InputGain" and "InputPitch" first, then the table's rows in map order. */
juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout (klov::Variant variant);
