/*
 * A box that fills itself in the accent colour, darker when its owner reports the newest trail
 * point inside it, and passes drags and double-clicks to its owner's callbacks instead of acting
 * on them.
 */
#include "ui/DraggableRangeBox.h"

#include "ui/KlovStyle.h"

DraggableRangeBox::DraggableRangeBox()
{
    setMouseCursor (juce::MouseCursor::DraggingHandCursor);
}

DraggableRangeBox::~DraggableRangeBox() = default;

void DraggableRangeBox::place (juce::Rectangle<int> boundsInParent)
{
    setBounds (boundsInParent);
    repaint();
}

void DraggableRangeBox::setInRange (bool isInside) noexcept
{
    inRange = isInside;
}

bool DraggableRangeBox::isInRange() const noexcept
{
    // The flag is atomic, so paint reads it with load while the owner's tick writes it.
    return inRange.load();
}

void DraggableRangeBox::mouseDrag (const juce::MouseEvent& event)
{
    // The box is never transformed, so its parent's coordinates are its own shifted by its
    // position.
    if (onDrag != nullptr)
        onDrag (getPosition() + event.getPosition());
}

void DraggableRangeBox::mouseDoubleClick (const juce::MouseEvent&)
{
    if (onDoubleClick != nullptr)
        onDoubleClick();
}

void DraggableRangeBox::paint (juce::Graphics& g)
{
    // Alpha is 0.26 inside and 0.13 outside; the 2 pixel inset and corner 10 match the outline the
    // visualiser draws at the unshifted range.
    g.setColour (klovStyle::accent.withAlpha (inRange.load() ? 0.26f : 0.13f));
    g.fillRoundedRectangle (getLocalBounds().toFloat().reduced (2.0f), 10.0f);
}

void DraggableRangeBox::resized()
{
}
