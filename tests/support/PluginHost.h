#pragma once

#include "tests/support/RealtimeHost.h"
#include "variants/Variant.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>
#include <memory>
#include <vector>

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

/** A real-time play with state restores: the output (every channel), the latency the plug-in
    reported, the blocks the restores aimed at that came out silent (handed over while the
    restored model loaded) and the takes it took. */
struct PlayWithRestores
{
    juce::AudioBuffer<float> output;
    int latency = 0;
    std::vector<int> blocksMet;
    int takes = 0;
};

/** Plays `play` (blocks of one size) in real time through a plug-in that `preparePlugin` loads and
    prepares afresh for each take, and on the calling thread, as a host's message thread restores
    a project now and then, restores a saved state that names the model playing just before each
    block that starts at one of the sample positions `blocks` is due: up to three takes, until at
    least one of those blocks comes out silent, handed over while the model loaded. How much
    before varies from restore to restore (0.15 to 1 ms, or half what a restore took before the
    take played, up to 5 ms), since no one lead meets every load: the restore reads its state in
    0.05 to 0.7 ms, and then builds the model in anything from 0.4 ms (in a process that has built
    it before) to tens of milliseconds (in a fresh one or on a busy machine). */
using PluginFactory = std::function<std::unique_ptr<juce::AudioPluginInstance>()>;
PlayWithRestores playWithStateRestores (const PluginFactory& preparePlugin, RealtimePlay play,
                                        const std::vector<int>& blocks);

/** Sets one of the plug-in's own parameters to a value in its own range, through the plug-in's
    own text conversion, as a host's parameter field does. Fails the test when there is none. */
void setParameter (juce::AudioPluginInstance& plugin, const char* id, float value);

/** The VST3 parameter ID under which JUCE's VST3 layer publishes a parameter ID string. */
juce::String vst3ParameterId (const juce::String& parameterId);
} // namespace klov::test
