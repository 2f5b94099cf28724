#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <functional>

/** A filled rounded box that the user drags to move and double-clicks to reset: on the
    visualiser, the model's trained range shifted by the pitch and gain offsets. It knows nothing
    of ranges, offsets or parameters: its owner places it, tells it whether the newest trail point
    lies inside it, and turns what it reports into offsets. Message thread only. */
class DraggableRangeBox : public juce::Component
{
public:
    DraggableRangeBox();
    ~DraggableRangeBox() override;

    // Two callbacks rather than a listener class: the box has exactly one owner, which sets
    // them once when it builds the box.

    /** Every mouse movement with the button down, with the pointer in whole pixels in the
        coordinates the box is placed in (its parent's). The box does not move itself; it stays
        where it is until it is placed again. */
    std::function<void (juce::Point<int> pointer)> onDrag;

    /** A double-click on the box. */
    std::function<void()> onDoubleClick;

    /** Moves and sizes the box to the given rectangle, in its parent's coordinates, and repaints
        it. */
    void place (juce::Rectangle<int> boundsInParent);

    /** Whether the newest trail point lies inside the box, which then fills darker. Does not
        repaint: the owner repaints the box with the trail. */
    void setInRange (bool isInside) noexcept;
    bool isInRange() const noexcept;

    void mouseDrag (const juce::MouseEvent& event) override;
    void mouseDoubleClick (const juce::MouseEvent& event) override;
    void paint (juce::Graphics& g) override;
    void resized() override;

private:
    /** Written by the owner's display tick, read by paint. */
    std::atomic<bool> inRange { false };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DraggableRangeBox)
};
