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

    /** Places the box for the current offsets and repaints. Writes nothing: only the mouse
        changes the offsets here, and it writes them itself (see commitOffsets). */
    void updateBounds();

    void mouseDrag (const juce::MouseEvent& event) override;
    void mouseDoubleClick (const juce::MouseEvent& event) override;
    void paint (juce::Graphics& g) override;
    void resized() override;

    /** True while the newest trail point lies inside the box; written by the visualiser's tick,
        read by paint. */
    std::atomic<bool> inRange { false };

private:
    /** Places the box for the offsets the mouse has just set and writes them to the parameters,
        one complete gesture each. A resize, a model change or the editor's first layout leaves
        the parameters alone: a host write from another thread may not have reached the offsets
        yet, and writing those back would undo it. */
    void commitOffsets();

    ModelRangeVisualizerComponent& parent;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DraggableRangeBox)
};
