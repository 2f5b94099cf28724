#pragma once

#include "engine/ModelLibrary.h"
#include "engine/ModelMetadata.h"
#include "engine/ParameterDefinitions.h"
#include "variants/Variant.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>

/** The plug-in as the host sees it. One class serves both plug-ins; the variant, fixed by the
    plug-in's entry point, decides buses, MIDI, parameter table and feature source. */
class KLOVAudioProcessor : public juce::AudioProcessor
{
public:
    explicit KLOVAudioProcessor (klov::Variant variant);
    ~KLOVAudioProcessor() override;

    const juce::String getName() const override;

    void prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock) override;
    void releaseResources() override;

    using AudioProcessor::processBlock;
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;

    double getTailLengthSeconds() const override;
    bool acceptsMidi() const override;
    bool producesMidi() const override;
    bool isMidiEffect() const override;

    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override;

    int getNumPrograms() override;
    int getCurrentProgram() override;
    void setCurrentProgram (int index) override;
    const juce::String getProgramName (int index) override;
    void changeProgramName (int index, const juce::String& newName) override;

    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;

    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

    // Message thread: what the editor reads, and the one way it changes the model.
    klov::Variant getVariant() const noexcept { return variant; }
    juce::AudioProcessorValueTreeState& getParameterState() noexcept { return parameters; }
    ParameterDefinitionMap getParameterDefinitions() const { return ::getParameterDefinitions (variant); }
    ModelLibrary& getModelLibrary() { return modelLibrary; }
    int getCurrentModelIndex() const { return currentModelIndex; }
    /** The selected entry's "metadata.json"; defaults when the index has left the list. Allocates. */
    ModelMetadata getCurrentModelMetadata() const;
    /** The frame loop's last published scaled pitch (MIDI note / 127) and power (0..1). */
    float getCurrentPitchFeature() const;
    float getCurrentPowerFeature() const;
    /** Selects and loads the library entry at index; the blocks are silent while it loads. An
        index outside the library is ignored. Builds the model on the calling thread. */
    void setModel (int index);

private:
    static BusesProperties makeBusesProperties (klov::Variant variant);
    static BusesProperties effectBusesProperties();
    static bool isEffectLayoutSupported (const BusesLayout& layouts);

    /** The one place where a model reaches the frame loop (InferencePipeline::loadModel, which
        builds it on the calling thread); setModel and the state restore go through it. */
    void loadModelIntoPipeline (const ModelEntry& entry);

    const klov::Variant variant;

    std::atomic<bool> modelReady { false };
    int currentModelIndex = 0;
    juce::AudioProcessorValueTreeState parameters;
    ModelLibrary modelLibrary; // before the pipeline, which loads its models from the entries

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KLOVAudioProcessor)
};
