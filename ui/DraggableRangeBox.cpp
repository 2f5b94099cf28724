#include "ui/DraggableRangeBox.h"

#include "ui/KlovStyle.h"
#include "ui/ModelRangeVisualizerComponent.h"

#include <cmath>

DraggableRangeBox::DraggableRangeBox (ModelRangeVisualizerComponent& owner)
    : parent (owner)
{
}

DraggableRangeBox::~DraggableRangeBox() = default;

juce::Rectangle<float> DraggableRangeBox::getBoundsForOffsets (float pitchOffset, float gainOffset) const
{
    const auto w = (float) parent.getWidth();
    const auto h = (float) parent.getHeight();
    const auto left = (pitchOffset + parent.minPitch) * w;
    const auto top = h - (gainOffset + parent.maxPower) * h;
    const auto width = (pitchOffset + parent.maxPitch) * w - left;
    const auto height = (h - (gainOffset + parent.minPower) * h) - top;
    return { left, top, width, height };
}

void DraggableRangeBox::updateBounds()
{
    const auto r = getBoundsForOffsets (parent.pitchOffset, parent.gainOffset);
    // Round half to even, the default floating-point rounding mode.
    setBounds ((int) std::lrint (r.getX()), (int) std::lrint (r.getY()), (int) std::lrint (r.getWidth()),
               (int) std::lrint (r.getHeight()));
    repaint();
}

void DraggableRangeBox::commitOffsets()
{
    updateBounds();
    // The attachments' callbacks store what the parameters took and place the box again.
    parent.pushOffsetsToParameters();
}

void DraggableRangeBox::mouseDrag (const juce::MouseEvent& event)
{
    const auto pointer = parent.getLocalPoint (this, event.getPosition()).toFloat();
    const auto nominal = getBoundsForOffsets (0.0f, 0.0f).reduced (2.0f);
    const auto halfW = nominal.getWidth() / 2.0f;
    const auto halfH = nominal.getHeight() / 2.0f;
    const auto cx0 = nominal.getX() + halfW;
    const auto cy0 = nominal.getY() + halfH;
    const auto w = (float) parent.getWidth();
    const auto h = (float) parent.getHeight();

    // The box's centre follows the pointer but stays inside the plane as far as its size allows.
    auto cx = pointer.x < halfW ? halfW : juce::jmin (w - halfW, pointer.x);
    auto cy = pointer.y < halfH ? halfH : juce::jmin (h - halfH, pointer.y);
    cx = (float) (int) cx;
    cy = (float) (int) cy;

    parent.pitchOffset = (cx - cx0) / w;
    parent.gainOffset = -(cy - cy0) / h; // up is louder
    commitOffsets();
}

void DraggableRangeBox::mouseDoubleClick (const juce::MouseEvent&)
{
    parent.pitchOffset = 0.0f;
    parent.gainOffset = 0.0f;
    commitOffsets();
}

void DraggableRangeBox::paint (juce::Graphics& g)
{
    g.setColour (klovStyle::accent.withAlpha (inRange.load() ? 0.26f : 0.13f));
    g.fillRoundedRectangle (getLocalBounds().toFloat().reduced (2.0f), 10.0f);
}

void DraggableRangeBox::resized()
{
}
