#pragma once

#include "engine/library/ModelMetadata.h"
#include "ui/DraggableRangeBox.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>

class KLOVAudioProcessor;

/** The editor's centre view: the engine's published pitch (horizontal, MIDI note / 127) and power
    (vertical, 0 at the bottom to 1 at the top) as a fading trail of 24 dots, over a grid of octave
    Cs, against the selected model's trained range and the draggable box that shifts it by the
    "InputPitch" and "InputGain" offsets. Polls the two published features every 30 ms. Message
    thread only; the features are atomic reads. */
class ModelRangeVisualizerComponent : public juce::Component,
                                      private juce::Timer,
                                      public juce::ChangeListener
{
public:
    static constexpr int trailLength = 24;

    explicit ModelRangeVisualizerComponent (KLOVAudioProcessor& processor);
    ~ModelRangeVisualizerComponent() override;

    /** Takes the trained pitch and power ranges of a model and places the box; keeps the offsets. */
    void setModelRange (const ModelMetadata& metadata);

    /** The trained range shifted by the given offsets (scaled-pitch and scaled-power units), in
        this component's pixels. */
    juce::Rectangle<float> getBoundsForOffsets (float pitch, float gain) const;

    /** One display tick for the given published features (scaled pitch and power): steps both
        smoothers, appends to the trail, updates the box's in-range state and repaints. The 30 ms
        timer calls it with the processor's values. */
    void advanceTrail (float publishedPitch, float publishedPower);

    /** A model was selected in the top panel: shows the current model's range. */
    void changeListenerCallback (juce::ChangeBroadcaster* source) override;

    bool hitTest (int x, int y) override;
    void paint (juce::Graphics& g) override;
    void resized() override;

private:
    void timerCallback() override;
    void drawNoteGrid (juce::Graphics& g, int width, int height) const;

    /** Places the box for the current offsets. Writes nothing: only the mouse changes the
        offsets here, and it writes them itself (see commitOffsets). */
    void updateBoxBounds();

    /** The box was dragged with the pointer at the given point, in whole pixels of this
        component: its centre follows the pointer as far as the plane allows. */
    void dragBoxTo (juce::Point<int> pointer);

    /** The box was double-clicked: both offsets back to 0. */
    void resetOffsets();

    /** Places the box for the offsets the mouse has just set and writes them to the parameters,
        one complete gesture each. A resize, a model change or the editor's first layout leaves
        the parameters alone: a host write from another thread may not have reached the offsets
        yet, and writing those back would undo it. */
    void commitOffsets();

    void onPitchOffsetChanged (float value);
    void onGainOffsetChanged (float value);
    void pushOffsetsToParameters();

    KLOVAudioProcessor& processor;
    DraggableRangeBox rangeBox;
    juce::ParameterAttachment pitchAttachment;
    juce::ParameterAttachment gainAttachment;
    bool updatingFromParameter = false;

    float minPitch = 0.25f;
    float maxPitch = 0.75f;
    float pitchOffset = 0.0f;
    std::array<float, trailLength> pitchHistory {};
    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> pitchSmoother;

    float minPower = 0.25f;
    float maxPower = 0.75f;
    float gainOffset = 0.0f;
    std::array<float, trailLength> powerHistory {};
    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> powerSmoother;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ModelRangeVisualizerComponent)
};
