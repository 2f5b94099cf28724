#include "engine/processor/PluginProcessor.h"

#include "engine/processor/SavedState.h"

juce::AudioProcessor::BusesProperties KLOVAudioProcessor::makeBusesProperties (const klov::PluginVariant& variant)
{
    auto buses = BusesProperties();
    if (variant.hasAudioInput())
        buses = buses.withInput ("Input", juce::AudioChannelSet::stereo(), true);
    return buses.withOutput ("Output", juce::AudioChannelSet::stereo(), true);
}

KLOVAudioProcessor::KLOVAudioProcessor (std::unique_ptr<const klov::PluginVariant> pluginVariant,
                                        EditorFactory editorFactory)
    : AudioProcessor (makeBusesProperties (*pluginVariant)),
      variant (std::move (pluginVariant)),
      makeEditor (std::move (editorFactory)),
      parameters (*this, nullptr, "PARAMETERS", createParameterLayout (variant->getParameterDefinitions())),
      modelSelection (modelLibrary.entries),
      pipeline (parameters, variant->makeFrameParts (parameters)),
      outputStage (parameters)
{
    // No timbre model yet: the first load comes from a real-time prepareToPlay, a restored
    // state or the editor.
    pipeline.reset();
}

KLOVAudioProcessor::~KLOVAudioProcessor() = default;

const juce::String KLOVAudioProcessor::getName() const
{
    return variant->getName();
}

void KLOVAudioProcessor::prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock)
{
    outputStage.prepare (sampleRate);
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
            loadModel (modelSelection.getCurrentIndex());
    }
    else
    {
        // Real time always starts from a freshly built model, its state zero.
        loadModel (modelSelection.getCurrentIndex());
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
    // Before the first model there are no frames and no timeline to keep. No layout either
    // plug-in accepts gives a block without channels, but a host may send one: there is nothing
    // to read or to write then.
    if (! modelLoaded.load() || buffer.getNumChannels() == 0)
    {
        buffer.clear();
        return;
    }

    // While a model loads, the block goes through all the same and only its output is silenced:
    // its MIDI is queued and its input and output keep their stream positions, so no note event
    // is lost and the frames stay where the reported latency puts them. Skipping the block would
    // move the frame grid against the host's timeline by the skipped samples.
    const bool loading = ! modelReady.load();

    const juce::ScopedNoDenormals noDenormals;
    const int numChannels = buffer.getNumChannels();
    const int numSamples = buffer.getNumSamples();

    if (numChannels > 1)
    {
        buffer.applyGain (0.5f);
        buffer.addFrom (0, 0, buffer, 1, 0, numSamples);
    }

    // Channel 0 goes in (through the variant's input step: the instrument's MIDI and envelope,
    // the effect's input guard) and comes back as the output; offline the frame loop runs in
    // between, on this thread.
    pipeline.processBlock (buffer.getWritePointer (0), numSamples, midi, isNonRealtime());

    for (int channel = 1; channel < numChannels; ++channel)
        buffer.clear (channel, 0, numSamples);
    if (numChannels > 1 && numSamples > 0)
        buffer.copyFrom (1, 0, buffer, 0, 0, numSamples);

    outputStage.process (buffer);
    if (loading)
        buffer.clear(); // the reverb heard it all the same, so its tail goes on where it belongs
}

double KLOVAudioProcessor::getTailLengthSeconds() const { return 0.0; }
bool KLOVAudioProcessor::acceptsMidi() const { return variant->acceptsMidi(); }
bool KLOVAudioProcessor::producesMidi() const { return false; }
bool KLOVAudioProcessor::isMidiEffect() const { return false; }

juce::AudioProcessorEditor* KLOVAudioProcessor::createEditor()
{
    return makeEditor ? makeEditor (*this) : nullptr;
}

bool KLOVAudioProcessor::hasEditor() const { return makeEditor != nullptr; }

int KLOVAudioProcessor::getNumPrograms() { return 1; }
int KLOVAudioProcessor::getCurrentProgram() { return 0; }
void KLOVAudioProcessor::setCurrentProgram (int) {}
// A program list whose one program has no name fails hosts' conformance checks.
const juce::String KLOVAudioProcessor::getProgramName (int) { return "Default"; }
void KLOVAudioProcessor::changeProgramName (int, const juce::String&) {}

void KLOVAudioProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    klov::writeSavedState (parameters, modelSelection.getPlayingTimestamp(), destData);
}

void KLOVAudioProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    if (const auto timestamp = klov::restoreSavedState (data, sizeInBytes, parameters))
        setModel (modelLibrary.findByTimestamp (*timestamp));
}

ModelMetadata KLOVAudioProcessor::getCurrentModelMetadata() const
{
    return modelSelection.getCurrentMetadata();
}

float KLOVAudioProcessor::getCurrentPitchFeature() const
{
    return pipeline.getCurrentPitchFeature();
}

float KLOVAudioProcessor::getCurrentPowerFeature() const
{
    return pipeline.getCurrentPowerFeature();
}

bool KLOVAudioProcessor::setModel (int index)
{
    jassert (modelSelection.getEntry (index) != nullptr);
    return loadModel (index);
}

bool KLOVAudioProcessor::rescanModelLibrary()
{
    modelLibrary.rescanUserModels();
    return modelSelection.followPlaying();
}

bool KLOVAudioProcessor::loadModel (int index)
{
    const auto* entry = modelSelection.getEntry (index);
    if (entry == nullptr)
        return false;

    modelReady = false;
    // A model that does not build is reported by the pipeline and never handed over; the
    // current model and index stay.
    const bool handedOver = pipeline.loadModel (*entry);
    if (handedOver)
    {
        modelSelection.setPlaying (index);
        modelLoaded = true;
    }
    modelReady = modelLoaded.load();
    return handedOver;
}

bool KLOVAudioProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    return variant->isBusesLayoutSupported (layouts);
}
