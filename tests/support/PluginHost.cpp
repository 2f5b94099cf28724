#include "tests/support/PluginHost.h"

#include <gtest/gtest.h>

namespace klov::test
{
juce::String bundlePath (Variant variant)
{
    const char* path = variant == Variant::Effect ? KLOV_EFFECT_VST3 : KLOV_SYNTH_VST3;
    return juce::File (path).getFullPathName(); // resolves the "/../.." of the build's path
}

juce::PluginDescription describePlugin (Variant variant)
{
    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> found;
    format.findAllTypesForFile (found, bundlePath (variant));
    EXPECT_EQ (found.size(), 1) << bundlePath (variant);
    return found.isEmpty() ? juce::PluginDescription() : *found.getFirst();
}

std::unique_ptr<juce::AudioPluginInstance> loadPlugin (Variant variant, double sampleRate, int blockSize)
{
    juce::VST3PluginFormat format;
    juce::String error;
    auto instance = format.createInstanceFromDescription (describePlugin (variant), sampleRate, blockSize, error);
    EXPECT_NE (instance, nullptr) << error;
    return instance;
}

juce::Array<juce::AudioProcessorParameter*> ownParameters (juce::AudioPluginInstance& plugin)
{
    juce::Array<juce::AudioProcessorParameter*> own;
    for (auto* parameter : plugin.getParameters())
    {
        const auto name = parameter->getName (100);
        if (name == "Bypass" || name.startsWith ("MIDI CC "))
            continue;
        own.add (parameter);
    }
    return own;
}

void restorePluginState (juce::AudioPluginInstance& plugin, const juce::MemoryBlock& pluginState)
{
    juce::XmlElement state ("VST3PluginState");
    state.createNewChildElement ("IComponent")->addTextElement (pluginState.toBase64Encoding());
    juce::MemoryBlock hostState;
    juce::AudioProcessor::copyXmlToBinary (state, hostState);
    plugin.setStateInformation (hostState.getData(), static_cast<int> (hostState.getSize()));
}

void selectModel (juce::AudioPluginInstance& plugin, const juce::String& timestamp)
{
    juce::XmlElement root ("Parent");
    root.createNewChildElement ("modelTimestamp")->setAttribute ("timestamp", timestamp);
    juce::MemoryBlock block;
    juce::AudioProcessor::copyXmlToBinary (root, block);
    restorePluginState (plugin, block);
}

void setParameter (juce::AudioPluginInstance& plugin, const char* id, float value)
{
    const auto wanted = vst3ParameterId (id);
    for (auto* parameter : ownParameters (plugin))
    {
        if (auto* withId = dynamic_cast<juce::HostedAudioProcessorParameter*> (parameter);
            withId != nullptr && withId->getParameterID() == wanted)
        {
            parameter->setValueNotifyingHost (parameter->getValueForText (juce::String (value)));
            return;
        }
    }
    ADD_FAILURE() << "no parameter " << id;
}

juce::String vst3ParameterId (const juce::String& parameterId)
{
    return juce::String (juce::VST3ClientExtensions::convertJuceParameterId (parameterId, true));
}
} // namespace klov::test
