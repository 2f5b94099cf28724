#include "engine/processor/SavedState.h"

#include "engine/parameters/FiniteParameters.h"
#include "engine/processor/SavedStateXml.h"

namespace klov
{
void writeSavedState (juce::AudioProcessorValueTreeState& parameters, const juce::String& playingTimestamp,
                      juce::MemoryBlock& destData)
{
    // A host's automation can have left a NaN in a raw value; the state holds the default.
    auto state = parameters.copyState();
    replaceNonFiniteValues (state, parameters);

    juce::XmlElement root ("Parent");
    root.addChildElement (state.createXml().release());
    // The model that plays, also while a rescan has left it out of the list.
    root.createNewChildElement ("modelTimestamp")->setAttribute ("timestamp", playingTimestamp);
    juce::AudioProcessor::copyXmlToBinary (root, destData);
}

std::optional<juce::String> restoreSavedState (const void* data, int sizeInBytes,
                                               juce::AudioProcessorValueTreeState& parameters)
{
    // A block that is not a whole binary XML document, or that nests deeper than any state this
    // plug-in writes, is ignored whole.
    const auto root = readSavedStateXml (data, sizeInBytes);
    if (root == nullptr)
        return std::nullopt;

    // JUCE's range clamp lets a value that is not finite through; such a value restores as the
    // parameter's default.
    const auto replaceParameters = [&parameters] (const juce::XmlElement& saved)
    {
        auto state = juce::ValueTree::fromXml (saved);
        replaceNonFiniteValues (state, parameters);
        parameters.replaceState (state);
    };
    const auto parameterType = parameters.state.getType().toString();
    if (const auto* saved = root->getChildByName (parameterType))
        replaceParameters (*saved);
    else if (root->hasTagName (parameterType))
        replaceParameters (*root);

    if (const auto* model = root->getChildByName ("modelTimestamp"))
        return model->getStringAttribute ("timestamp");
    return std::nullopt;
}
} // namespace klov
