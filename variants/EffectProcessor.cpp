// What the effect changes in the processor: its buses and the layouts it accepts.
#include "engine/PluginProcessor.h"

juce::AudioProcessor::BusesProperties KLOVAudioProcessor::effectBusesProperties()
{
    return BusesProperties()
        .withInput ("Input", juce::AudioChannelSet::stereo(), true)
        .withOutput ("Output", juce::AudioChannelSet::stereo(), true);
}

bool KLOVAudioProcessor::isEffectLayoutSupported (const BusesLayout& layouts)
{
    const auto output = layouts.getMainOutputChannelSet();
    if (output != juce::AudioChannelSet::mono() && output != juce::AudioChannelSet::stereo())
        return false;
    return layouts.getMainInputChannelSet() == output; // a disabled input is an empty set
}
