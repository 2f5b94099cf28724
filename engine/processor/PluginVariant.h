#pragma once

#include "engine/parameters/ParameterDefinitions.h"
#include "engine/pipeline/FrameParts.h"

#include <juce_audio_processors/juce_audio_processors.h>

namespace klov
{
/** What makes the processor one plug-in of the two: its name, buses and MIDI, its parameter
    table, and the two parts of the pipeline that differ (the frame's feature source and the
    block's input step). The plug-in's entry point chooses one and hands it to the processor,
    which asks it only while it is being made and for the host's questions. Any thread. */
class PluginVariant
{
public:
    virtual ~PluginVariant() = default;

    /** "KLOV Synth" or "KLOV Effect". */
    virtual juce::String getName() const = 0;
    virtual bool acceptsMidi() const noexcept = 0;
    /** Whether the plug-in has an audio input bus besides its output (both stereo by default). */
    virtual bool hasAudioInput() const noexcept = 0;
    virtual bool isBusesLayoutSupported (const juce::AudioProcessor::BusesLayout& layouts) const = 0;

    /** The variant's parameter table, which lives as long as the module. */
    virtual const ParameterDefinitionMap& getParameterDefinitions() const = 0;

    /** A new feature source and input step for a pipeline that reads these parameters.
        Message thread; allocates. */
    virtual FrameParts makeFrameParts (juce::AudioProcessorValueTreeState& parameters) const = 0;
};
} // namespace klov
