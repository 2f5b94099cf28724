/*
 * Hosts the built plug-ins through JUCE's VST3 format as a host would: scanning a bundle gives a
 * description, and loading creates an instance from it. State is handed over in the base64-in-XML
 * wrapping that JUCE's hosting uses, which restorePluginState, selectModel and
 * playWithStateRestores all build through hostStateOf. Test expectations fail the running test
 * when a scan, load, state or parameter lookup goes wrong, and the functions still return an empty
 * description, a null instance or an unchanged plug-in.
 */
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
    // When the bundle holds more than one type, the first one is still returned.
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
        // Own parameters are told apart by name, so a plug-in parameter named "Bypass" or starting
        // with "MIDI CC " would be dropped too.
        const auto name = parameter->getName (100);
        if (name == "Bypass" || name.startsWith ("MIDI CC "))
            continue;
        own.add (parameter);
    }
    return own;
}

namespace
{
/** A plug-in's own saved state wrapped as JUCE's VST3 hosting stores a component's state. */
juce::MemoryBlock hostStateOf (const juce::MemoryBlock& pluginState)
{
    juce::XmlElement state ("VST3PluginState");
    state.createNewChildElement ("IComponent")->addTextElement (pluginState.toBase64Encoding());
    juce::MemoryBlock hostState;
    juce::AudioProcessor::copyXmlToBinary (state, hostState);
    return hostState;
}

/** The plug-in's saved state cut down to the model it names, as selectModel restores it: the
    least a restore does before it loads the model. */
juce::MemoryBlock modelOnlyState (juce::AudioPluginInstance& plugin)
{
    // The host state is XML whose IComponent text is the plug-in's own state in base64, which is
    // itself XML: two unwrappings reach modelTimestamp.
    const auto xmlOf = [] (const juce::MemoryBlock& block) {
        return juce::AudioProcessor::getXmlFromBinary (block.getData(), static_cast<int> (block.getSize()));
    };
    juce::MemoryBlock hostState, pluginState;
    plugin.getStateInformation (hostState);
    const auto host = xmlOf (hostState);
    const auto* component = host != nullptr ? host->getChildByName ("IComponent") : nullptr;
    if (component != nullptr)
        pluginState.fromBase64Encoding (component->getAllSubText());
    const auto saved = xmlOf (pluginState);
    const auto* model = saved != nullptr ? saved->getChildByName ("modelTimestamp") : nullptr;
    EXPECT_NE (model, nullptr) << "the saved state names no model";

    juce::XmlElement root ("Parent");
    if (model != nullptr)
        root.addChildElement (new juce::XmlElement (*model));
    juce::MemoryBlock block;
    juce::AudioProcessor::copyXmlToBinary (root, block);
    return hostStateOf (block);
}
} // namespace

void restorePluginState (juce::AudioPluginInstance& plugin, const juce::MemoryBlock& pluginState)
{
    const auto hostState = hostStateOf (pluginState);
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

PlayWithRestores playWithStateRestores (const PluginFactory& preparePlugin, RealtimePlay play,
                                        const std::vector<int>& blocks)
{
    PlayWithRestores result;
    play.keepOutput = true;
    const int blockSize = play.blockSizes.front();
    // A take that meets no restored block is retried with a fresh plug-in, up to three takes; a
    // null plug-in ends the loop early with what was gathered so far.
    while (result.blocksMet.empty() && result.takes < 3)
    {
        auto plugin = preparePlugin();
        if (plugin == nullptr)
            break;
        const auto state = modelOnlyState (*plugin);
        const auto restore = [&] { plugin->setStateInformation (state.getData(), static_cast<int> (state.getSize())); };
        const double seconds = secondsPerCall (restore);
        // Half the measured restore time is capped at 5 ms: a restore taking 4 ms gives a 2 ms
        // lead, and one taking 20 ms gives 5 ms.
        const double leads[] { 0.00025, 0.0005, 0.00015, 0.001, std::min (0.5 * seconds, 0.005) };
        play.messageThreadCalls.clear();
        for (size_t i = 0; i < blocks.size(); ++i)
        {
            // Adding the take count to the index shifts which lead each block gets from take to
            // take: on the second take the first block gets 0.5 ms.
            const double lead = leads[(i + static_cast<size_t> (result.takes)) % std::size (leads)];
            // Each restore is due that long before its block starts: block 48000 at 48 kHz with a
            // 0.25 ms lead is called at 0.99975 s.
            play.messageThreadCalls.push_back ({ blocks[i] / play.sampleRate - lead, restore });
        }

        result.output = playInRealTime (*plugin, play).output;
        result.latency = plugin->getLatencySamples();
        plugin->releaseResources();
        ++result.takes;
        // A restored block that comes out fully silent was met while the model loaded.
        for (const int block : blocks)
            if (result.output.getMagnitude (block, blockSize) == 0.0f)
                result.blocksMet.push_back (block);
    }
    return result;
}

void setParameter (juce::AudioPluginInstance& plugin, const char* id, float value)
{
    const auto wanted = vst3ParameterId (id);
    for (auto* parameter : ownParameters (plugin))
    {
        if (auto* withId = dynamic_cast<juce::HostedAudioProcessorParameter*> (parameter);
            withId != nullptr && withId->getParameterID() == wanted)
        {
            // The value goes through the plug-in's text parsing, so 0.5 becomes the string "0.5",
            // read in the parameter's own units.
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
