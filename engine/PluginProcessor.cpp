#include "engine/PluginProcessor.h"

#include "ui/PluginEditor.h"

namespace
{
bool isMonoOrStereo (const juce::AudioChannelSet& set)
{
    return set == juce::AudioChannelSet::mono() || set == juce::AudioChannelSet::stereo();
}

/** The XML of a saved state block, or null when the block is not a whole document in JUCE's
    binary XML wrapper. JUCE's parser also accepts a document that ends early, after a complete
    child element or inside the root's start tag, and returns what it read so far; restoring
    that would apply half a state, so such a text must end with its root element's end. */
std::unique_ptr<juce::XmlElement> readStateXml (const void* data, int sizeInBytes)
{
    auto root = juce::AudioProcessor::getXmlFromBinary (data, sizeInBytes);
    if (root == nullptr)
        return {};

    const auto length = static_cast<int> (juce::ByteOrder::littleEndianInt (juce::addBytesToPointer (data, 4)));
    const auto text = juce::String::fromUTF8 (static_cast<const char*> (data) + 8, juce::jmin (sizeInBytes - 8, length))
                          .trimEnd();
    const bool isEmptyElement = root->getFirstChildElement() == nullptr && text.endsWith ("/>");
    if (! isEmptyElement && ! text.endsWith ("</" + root->getTagName() + ">"))
        return {};
    return root;
}
} // namespace

juce::AudioProcessor::BusesProperties KLOVAudioProcessor::makeBusesProperties (klov::Variant variant)
{
    if (variant == klov::Variant::Effect)
        return effectBusesProperties();
    return BusesProperties().withOutput ("Output", juce::AudioChannelSet::stereo(), true);
}

KLOVAudioProcessor::KLOVAudioProcessor (klov::Variant pluginVariant)
    : AudioProcessor (makeBusesProperties (pluginVariant)),
      variant (pluginVariant),
      parameters (*this, nullptr, "PARAMETERS", createParameterLayout (pluginVariant))
{
}

KLOVAudioProcessor::~KLOVAudioProcessor() = default;

const juce::String KLOVAudioProcessor::getName() const
{
    return variant == klov::Variant::Effect ? "KLOV Effect" : "KLOV Synth";
}

void KLOVAudioProcessor::prepareToPlay (double, int)
{
}

void KLOVAudioProcessor::releaseResources()
{
}

void KLOVAudioProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    if (! modelReady.load())
    {
        buffer.clear();
        return;
    }

    buffer.clear(); // the frame loop's output takes this place once the pipeline renders
}

double KLOVAudioProcessor::getTailLengthSeconds() const { return 0.0; }
bool KLOVAudioProcessor::acceptsMidi() const { return variant == klov::Variant::Instrument; }
bool KLOVAudioProcessor::producesMidi() const { return false; }
bool KLOVAudioProcessor::isMidiEffect() const { return false; }

juce::AudioProcessorEditor* KLOVAudioProcessor::createEditor()
{
    return new KLOVAudioProcessorEditor (*this);
}

bool KLOVAudioProcessor::hasEditor() const { return true; }

int KLOVAudioProcessor::getNumPrograms() { return 1; }
int KLOVAudioProcessor::getCurrentProgram() { return 0; }
void KLOVAudioProcessor::setCurrentProgram (int) {}
const juce::String KLOVAudioProcessor::getProgramName (int) { return {}; }
void KLOVAudioProcessor::changeProgramName (int, const juce::String&) {}

void KLOVAudioProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    juce::XmlElement root ("Parent");
    root.addChildElement (parameters.copyState().createXml().release());
    root.createNewChildElement ("modelTimestamp")->setAttribute ("timestamp", modelLibrary.getTimestamp (currentModelIndex));
    copyXmlToBinary (root, destData);
}

void KLOVAudioProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    // A block that is not a whole binary XML document is ignored whole. Tags match ignoring
    // letter case, as JUCE's element-name test does.
    const auto root = readStateXml (data, sizeInBytes);
    if (root == nullptr)
        return;

    const auto parameterType = parameters.state.getType().toString();
    if (const auto* saved = root->getChildByName (parameterType))
        parameters.replaceState (juce::ValueTree::fromXml (*saved));
    else if (root->hasTagName (parameterType))
        parameters.replaceState (juce::ValueTree::fromXml (*root));

    if (const auto* model = root->getChildByName ("modelTimestamp"))
        setModel (modelLibrary.findByTimestamp (model->getStringAttribute ("timestamp")));
}

ModelMetadata KLOVAudioProcessor::getCurrentModelMetadata() const
{
    if (! juce::isPositiveAndBelow (currentModelIndex, static_cast<int> (modelLibrary.entries.size())))
        return {};
    return readModelMetadata (modelLibrary.entries[static_cast<size_t> (currentModelIndex)]);
}

float KLOVAudioProcessor::getCurrentPitchFeature() const
{
    return 0.0f; // published by the frame loop once the pipeline runs
}

float KLOVAudioProcessor::getCurrentPowerFeature() const
{
    return 0.0f;
}

void KLOVAudioProcessor::setModel (int index)
{
    if (! juce::isPositiveAndBelow (index, static_cast<int> (modelLibrary.entries.size())))
    {
        jassertfalse;
        return;
    }

    modelReady = false;
    loadModelIntoPipeline (modelLibrary.entries[static_cast<size_t> (index)]);
    currentModelIndex = index;
    modelReady = true;
}

void KLOVAudioProcessor::loadModelIntoPipeline (const ModelEntry&)
{
    // Nothing to load into yet: the inference pipeline's loadModel is called here once it exists.
}

bool KLOVAudioProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    if (variant == klov::Variant::Effect)
        return isEffectLayoutSupported (layouts);
    return isMonoOrStereo (layouts.getMainOutputChannelSet());
}
