#pragma once

#include "variants/Variant.h"

#include <juce_audio_processors/juce_audio_processors.h>

namespace klov::test
{
/** Absolute path of a built plug-in bundle in the build tree. */
juce::String bundlePath (Variant variant);

/** What a host learns from scanning a bundle. Fails the test when the scan finds not exactly one
    plug-in. */
juce::PluginDescription describePlugin (Variant variant);

/** Loads a built plug-in through JUCE's VST3 hosting, as a host does. Fails the test (and
    returns null) when it cannot be loaded. */
std::unique_ptr<juce::AudioPluginInstance> loadPlugin (Variant variant, double sampleRate = 48000.0,
                                                       int blockSize = 512);

/** The plug-in's own parameters, as the host lists them, without the bypass and MIDI controller
    parameters that JUCE's VST3 layer adds. */
juce::Array<juce::AudioProcessorParameter*> ownParameters (juce::AudioPluginInstance& plugin);

/** Hands the plug-in `pluginState` as its own saved state, wrapped as JUCE's VST3 hosting
    stores a component's state: the way a host restores a project. */
void restorePluginState (juce::AudioPluginInstance& plugin, const juce::MemoryBlock& pluginState);

/** Selects the timbre model with this export time as restoring a project that uses it does: a
    saved state naming only the model, so the parameters stay as they are. */
void selectModel (juce::AudioPluginInstance& plugin, const juce::String& timestamp);

/** Sets one of the plug-in's own parameters to a value in its own range, through the plug-in's
    own text conversion, as a host's parameter field does. Fails the test when there is none. */
void setParameter (juce::AudioPluginInstance& plugin, const char* id, float value);

/** The VST3 parameter ID under which JUCE's VST3 layer publishes a parameter ID string. */
juce::String vst3ParameterId (const juce::String& parameterId);
} // namespace klov::test
