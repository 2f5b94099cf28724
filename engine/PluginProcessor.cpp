#include "engine/PluginProcessor.h"

#include "ui/PluginEditor.h"

namespace
{
bool isMonoOrStereo (const juce::AudioChannelSet& set)
{
    return set == juce::AudioChannelSet::mono() || set == juce::AudioChannelSet::stereo();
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

void KLOVAudioProcessor::getStateInformation (juce::MemoryBlock&)
{
}

void KLOVAudioProcessor::setStateInformation (const void*, int)
{
}

bool KLOVAudioProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    if (variant == klov::Variant::Effect)
        return isEffectLayoutSupported (layouts);
    return isMonoOrStereo (layouts.getMainOutputChannelSet());
}
