#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>

class ModelRangeVisualizerComponent;

/** The model's trained range shifted by the pitch and gain offsets, drawn as a filled rounded box
    on the visualiser. Dragging it sets both offsets, double-clicking puts both back to 0; each
    write reaches the host as one complete gesture. The only child of its visualiser, whose
    range, offsets and attachments it reads and writes. Message thread only. */
class DraggableRangeBox : public juce::Component
{
public:
    explicit DraggableRangeBox (ModelRangeVisualizerComponent& owner);
    ~DraggableRangeBox() override;

    /** The trained range shifted by the given offsets (scaled-pitch and scaled-power units), in
        the visualiser's pixels. */
    juce::Rectangle<float> getBoundsForOffsets (float pitchOffset, float gainOffset) const;

    /** Places the box for the current offsets, writes the offsets to the parameters (unless an
        attachment callback is running) and repaints. */
    void updateBounds();

    void mouseDrag (const juce::MouseEvent& event) override;
    void mouseDoubleClick (const juce::MouseEvent& event) override;
    void paint (juce::Graphics& g) override;
    void resized() override;

    /** True while the newest trail point lies inside the box; written by the visualiser's tick,
        read by paint. */
    std::atomic<bool> inRange { false };

private:
    ModelRangeVisualizerComponent& parent;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DraggableRangeBox)
};
