#include "engine/PluginProcessor.h"

#include "engine/FiniteSamples.h"
#include "ui/PluginEditor.h"

#include <cmath>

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
      parameters (*this, nullptr, "PARAMETERS", createParameterLayout (pluginVariant)),
      pipeline (parameters, pluginVariant)
{
    // No timbre model yet: the first load comes from a real-time prepareToPlay, a restored
    // state or the editor.
    pipeline.reset();
}

KLOVAudioProcessor::~KLOVAudioProcessor() = default;

const juce::String KLOVAudioProcessor::getName() const
{
    return variant == klov::Variant::Effect ? "KLOV Effect" : "KLOV Synth";
}

void KLOVAudioProcessor::prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock)
{
    reverb.setSampleRate (sampleRate);
    pipeline.prepare (sampleRate, maximumExpectedSamplesPerBlock);

    // One latency for both modes, from the rate and the largest block the host will send.
    const auto latency = pipeline.getLatencySamples();
    if (latency != getLatencySamples())
        setLatencySamples (latency);

    if (isNonRealtime())
    {
        pipeline.reset();
        // An instance that renders offline from the start and restores no state would never
        // load a model otherwise, and render silence.
        if (! modelLoaded)
            loadModel (currentModelIndex);
    }
    else
    {
        // Real time always starts from a freshly built model, its state zero.
        loadModel (currentModelIndex);
    }

    // Running in both modes: a host may switch to real time with any process call, and starting
    // a timer there would take locks on the audio thread. Offline blocks take the frame loop
    // over; the timer then leaves it alone. Its ticks before the first block render nothing,
    // since no frame has its input yet.
    pipeline.startFrameTimer();
}

void KLOVAudioProcessor::releaseResources()
{
    pipeline.stopFrameTimer();
}

void KLOVAudioProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    // No layout either plug-in accepts gives a block without channels, but a host may send one:
    // there is nothing to read or to write then.
    if (! modelReady.load() || buffer.getNumChannels() == 0)
    {
        buffer.clear();
        return;
    }

    const juce::ScopedNoDenormals noDenormals;
    const int numChannels = buffer.getNumChannels();
    const int numSamples = buffer.getNumSamples();

    if (numChannels > 1)
    {
        buffer.applyGain (0.5f);
        buffer.addFrom (0, 0, buffer, 1, 0, numSamples);
    }

    // The effect analyses its input and never reads MIDI; the instrument hands the frame loop
    // its MIDI and envelope, and its samples only pace the frames. Channel 0 goes in and comes
    // back as the output; offline the frame loop runs in between, on this thread.
    if (variant == klov::Variant::Effect)
        guardEffectInput (buffer);
    pipeline.processBlock (buffer.getWritePointer (0), numSamples, midi, isNonRealtime());

    for (int channel = 1; channel < numChannels; ++channel)
        buffer.clear (channel, 0, numSamples);
    if (numChannels > 1 && numSamples > 0)
        buffer.copyFrom (1, 0, buffer, 0, 0, numSamples);

    const float outputDb = parameters.getRawParameterValue ("OutputGain")->load();
    buffer.applyGain (outputDb > -100.0f ? std::pow (10.0f, 0.05f * outputDb) : 0.0f);

    juce::Reverb::Parameters settings;
    settings.roomSize = parameters.getRawParameterValue ("ReverbSize")->load();
    settings.damping = parameters.getRawParameterValue ("ReverbDamping")->load();
    settings.wetLevel = parameters.getRawParameterValue ("ReverbWet")->load();
    settings.dryLevel = 1.0f;
    settings.width = 1.0f;
    settings.freezeMode = 0.0f;
    reverb.setParameters (settings);

    if (numChannels == 1)
        reverb.processMono (buffer.getWritePointer (0), numSamples);
    else if (numChannels == 2)
        reverb.processStereo (buffer.getWritePointer (0), buffer.getWritePointer (1), numSamples);

    // The frame loop already drops hops that are not finite; samples that are finite but huge
    // can still overflow in the gain or the reverb, whose feedback would then keep them.
    if (! klov::allFinite (buffer))
    {
        buffer.clear();
        reverb.reset();
    }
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
    return pipeline.getCurrentPitchFeature();
}

float KLOVAudioProcessor::getCurrentPowerFeature() const
{
    return pipeline.getCurrentPowerFeature();
}

void KLOVAudioProcessor::setModel (int index)
{
    jassert (juce::isPositiveAndBelow (index, static_cast<int> (modelLibrary.entries.size())));
    loadModel (index);
}

bool KLOVAudioProcessor::loadModel (int index)
{
    if (! juce::isPositiveAndBelow (index, static_cast<int> (modelLibrary.entries.size())))
        return false;

    modelReady = false;
    // A model that does not build is reported by the pipeline and never handed over; the
    // current model and index stay.
    const bool handedOver = pipeline.loadModel (modelLibrary.entries[static_cast<size_t> (index)]);
    if (handedOver)
    {
        currentModelIndex = index;
        modelLoaded = true;
    }
    modelReady = modelLoaded.load();
    return handedOver;
}

bool KLOVAudioProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    if (variant == klov::Variant::Effect)
        return isEffectLayoutSupported (layouts);
    return isMonoOrStereo (layouts.getMainOutputChannelSet());
}
