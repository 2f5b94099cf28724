#pragma once

#include "engine/pipeline/InferencePipeline.h"
#include "engine/library/ModelLibrary.h"
#include "engine/library/ModelMetadata.h"
#include "engine/parameters/ParameterDefinitions.h"
#include "engine/processor/ModelSelection.h"
#include "engine/processor/OutputStage.h"
#include "engine/processor/PluginVariant.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <functional>
#include <memory>

/** The plug-in as the host sees it. One class serves both plug-ins; the variant, chosen by the
    plug-in's entry point, decides name, buses, MIDI, parameter table, the frame's feature source
    and the block's input step. */
class KLOVAudioProcessor : public juce::AudioProcessor
{
public:
    /** Makes the plug-in's editor; the entry point gives the editor library's. */
    using EditorFactory = std::function<juce::AudioProcessorEditor* (KLOVAudioProcessor&)>;

    /** A processor without an editor factory has no editor (hasEditor() is false). */
    explicit KLOVAudioProcessor (std::unique_ptr<const klov::PluginVariant> variant, EditorFactory makeEditor = {});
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
    juce::AudioProcessorValueTreeState& getParameterState() noexcept { return parameters; }
    /** A copy of the variant's table (the effect has no "Envelope" group). Allocates. */
    ParameterDefinitionMap getParameterDefinitions() const { return variant->getParameterDefinitions(); }
    ModelLibrary& getModelLibrary() { return modelLibrary; }
    int getCurrentModelIndex() const { return modelSelection.getCurrentIndex(); }
    /** The selected entry's "metadata.json"; defaults when the index has left the list. Allocates. */
    ModelMetadata getCurrentModelMetadata() const;
    /** The frame loop's last published scaled pitch (MIDI note / 127) and power (0..1). */
    float getCurrentPitchFeature() const;
    float getCurrentPowerFeature() const;
    /** Selects and loads the library entry at index; the blocks are silent while it loads, but
        their MIDI and input go on into the pipeline, so notes and the timeline hold. An
        index outside the library is ignored, and so is an entry whose model does not build (the
        current model stays and a line goes to standard error): false then. Builds the model on
        the calling thread. */
    bool setModel (int index);
    /** Rescans the user model folder (ModelLibrary::rescanUserModels) and finds the playing
        model in the new list: the entry of its name and time stamp, else, when it has a time
        stamp, the first entry of that time stamp. The current model index follows it and true is
        returned. When the playing model is no longer listed the index stays as it was, the model
        plays on and the saved state goes on naming it, and false tells the caller to select
        another. Loads nothing; may show the library's boxes. */
    bool rescanModelLibrary();

    /** The engine behind the block routine, for tests and tools that look at its state. */
    const klov::InferencePipeline& getPipeline() const noexcept { return pipeline; }

private:
    static BusesProperties makeBusesProperties (const klov::PluginVariant& variant);

    /** modelReady off, the entry's model built and handed to the frame loop, then modelReady
        on again if any model has been handed over. Returns false, changing nothing, when the
        index is outside the library or its model does not build. */
    bool loadModel (int index);

    const std::unique_ptr<const klov::PluginVariant> variant;
    const EditorFactory makeEditor;

    std::atomic<bool> modelReady { false }; // false while a model loads: the blocks are silenced
    juce::AudioProcessorValueTreeState parameters;
    ModelLibrary modelLibrary; // before the pipeline, which loads its models from the entries
    klov::ModelSelection modelSelection; // reads the library's entries
    klov::InferencePipeline pipeline;
    klov::OutputStage outputStage; // gain and reverb after the pipeline
    std::atomic<bool> modelLoaded { false }; // a model has been handed to the pipeline

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KLOVAudioProcessor)
};
