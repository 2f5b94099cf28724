// What the effect changes in the processor: its buses, the layouts it accepts and the input
// step of its block routine.
#include "engine/processor/PluginProcessor.h"

#include "variants/EffectInputGuard.h"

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

void KLOVAudioProcessor::guardEffectInput (juce::AudioBuffer<float>& buffer) noexcept
{
    // The input is whatever the host sends: what the analysis cannot take is made harmless
    // before it enters the queue. The block's MIDI is never read.
    if (buffer.getNumChannels() == 0)
        return;
    klov::guardEffectInput (buffer.getWritePointer (0), buffer.getNumSamples());
}
