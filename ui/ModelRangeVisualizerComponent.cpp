/*
 * Plots the live pitch and power features as a fading trail over an octave grid, and shows the
 * model's trained range as a draggable box whose position encodes the InputPitch and InputGain
 * offsets. A 30 ms timer smooths the processor's published features, shifts them into fixed-length
 * histories and tells the box whether the newest point lies inside it. Dragging or double-clicking
 * writes the offsets to the parameters, and the parameter attachments bring values back, with
 * updatingFromParameter stopping a write-back loop. Pitch maps to x as value times width; power
 * maps to y as height minus value times height, so louder is higher.
 */
#include "ui/ModelRangeVisualizerComponent.h"

#include "engine/common/FeatureScaling.h"
#include "engine/processor/PluginProcessor.h"
#include "ui/HaldenSans.h"
#include "ui/KlovStyle.h"

#include <algorithm>
#include <cmath>

namespace
{
using klovStyle::accent;
using klovStyle::grid;

juce::RangedAudioParameter& offsetParameter (KLOVAudioProcessor& processor, const juce::String& id)
{
    // Looks the parameter up by its ID in the processor's parameter state.
    auto* parameter = processor.getParameterState().getParameter (id);
    jassert (parameter != nullptr); // both offsets exist in every variant
    return *parameter;
}

template <size_t N>
void append (std::array<float, N>& history, float value) noexcept
{
    // Drops the element at index 0 and writes the new one at the back, so index 0 is always the
    // oldest: {1, 2, 3} with 4 appended becomes {2, 3, 4}.
    std::shift_left (history.begin(), history.end(), 1);
    history.back() = value;
}
} // namespace

ModelRangeVisualizerComponent::ModelRangeVisualizerComponent (KLOVAudioProcessor& processorToUse)
    : processor (processorToUse),
      pitchAttachment (offsetParameter (processorToUse, "InputPitch"), [this] (float v) { onPitchOffsetChanged (v); },
                       nullptr),
      gainAttachment (offsetParameter (processorToUse, "InputGain"), [this] (float v) { onGainOffsetChanged (v); },
                      nullptr)
{
    // The number of steps is the ramp length in timer ticks: pitch reaches a new target in 4
    // ticks, about 120 ms at 30 ms each, and power in 8.
    pitchSmoother.reset (4);
    powerSmoother.reset (8);

    rangeBox.onDrag = [this] (juce::Point<int> pointer) { dragBoxTo (pointer); };
    rangeBox.onDoubleClick = [this] { resetOffsets(); };
    addAndMakeVisible (rangeBox);
    // Trail dots near an edge are drawn partly outside the bounds.
    setPaintingIsUnclipped (true);

    // The offsets come from the parameters before anything is written back, so opening the
    // editor never moves them.
    pitchAttachment.sendInitialUpdate();
    gainAttachment.sendInitialUpdate();
    // The box is placed only once both offsets hold the parameters' values.
    setModelRange (processor.getCurrentModelMetadata());
    startTimer (30);
}

ModelRangeVisualizerComponent::~ModelRangeVisualizerComponent()
{
    stopTimer();
}

void ModelRangeVisualizerComponent::setModelRange (const ModelMetadata& metadata)
{
    // The range is stored in the scaled units the features use, so multiplying by width or height
    // gives pixels.
    minPitch = klov::hzToScaledMidi (metadata.minPitchHz);
    maxPitch = klov::hzToScaledMidi (metadata.maxPitchHz);
    minPower = klov::powerDbToScaled (metadata.minPowerDb);
    maxPower = klov::powerDbToScaled (metadata.maxPowerDb);
    updateBoxBounds();
}

juce::Rectangle<float> ModelRangeVisualizerComponent::getBoundsForOffsets (float pitch, float gain) const
{
    const auto w = (float) getWidth();
    const auto h = (float) getHeight();
    // With width 500, height 200, pitch range 0.2 to 0.6, power range 0.1 to 0.5 and no offsets:
    // left 100, width 200, top 100, height 80; a gain offset of 0.1 lifts the box by 20 pixels,
    // and a pitch offset moves it by the offset times the width.
    const auto left = (pitch + minPitch) * w;
    const auto top = h - (gain + maxPower) * h;
    const auto width = (pitch + maxPitch) * w - left;
    const auto height = (h - (gain + minPower) * h) - top;
    return { left, top, width, height };
}

void ModelRangeVisualizerComponent::changeListenerCallback (juce::ChangeBroadcaster*)
{
    // Called when the top panel broadcasts, that is when the model may have changed; the range is
    // read again from the processor.
    setModelRange (processor.getCurrentModelMetadata());
}

void ModelRangeVisualizerComponent::timerCallback()
{
    advanceTrail (processor.getCurrentPitchFeature(), processor.getCurrentPowerFeature());
}

void ModelRangeVisualizerComponent::advanceTrail (float publishedPitch, float publishedPower)
{
    // Each tick sets a new target and takes one smoothing step toward it.
    pitchSmoother.setTargetValue (publishedPitch);
    const auto a = pitchSmoother.getNextValue();
    append (pitchHistory, a);

    powerSmoother.setTargetValue (publishedPower);
    const auto b = powerSmoother.getNextValue();
    append (powerHistory, b);

    const auto w = (float) getWidth();
    const auto h = (float) getHeight();
    const auto x = a * w;
    const auto y = h - b * h;
    const auto r = getBoundsForOffsets (pitchOffset, gainOffset);
    // A half-open test against the unrounded rectangle, so a point on the right or bottom edge
    // counts as outside.
    rangeBox.setInRange (x >= r.getX() && y >= r.getY() && x < r.getX() + r.getWidth() && y < r.getY() + r.getHeight());

    // The painting is unclipped: a dot at an edge reaches up to its radius (9.6 px) beyond the
    // bounds, and that part must be redrawn too, or the dots that moved on would stay there.
    if (auto* content = getParentComponent())
        content->repaint (getBoundsInParent().expanded (10));
    else
        repaint();
}

bool ModelRangeVisualizerComponent::hitTest (int x, int y)
{
    // Only the box's area belongs to this component; clicks elsewhere pass to what lies behind it,
    // while the box itself still receives its own.
    return rangeBox.getBounds().contains (x, y);
}

void ModelRangeVisualizerComponent::resized()
{
    updateBoxBounds();
}

void ModelRangeVisualizerComponent::paint (juce::Graphics& g)
{
    const auto w = (float) getWidth();
    const auto h = (float) getHeight();

    // The grid is drawn first, under the outline and the dots.
    drawNoteGrid (g, getWidth(), getHeight());

    g.setColour (accent);
    // The outline marks the range with no offsets, so the box's distance from it shows the current
    // offsets.
    g.drawRoundedRectangle (getBoundsForOffsets (0.0f, 0.0f).reduced (2.0f), 10.0f, 1.0f);

    // Oldest to newest, each dot a little larger and more opaque than the one before.
    auto alpha = 0.0f;
    // Alpha grows by 1/48 for each dot and the diameter by 20/trailLength, so the oldest dot has
    // diameter 0.
    for (int i = 0; i < trailLength; ++i)
    {
        g.setColour (accent.withAlpha (alpha));
        const auto a = pitchHistory[(size_t) i];
        const auto b = powerHistory[(size_t) i];
        // Quiet frames below 0.05 power draw no dot but still count toward alpha and size.
        if (b >= 0.05f)
        {
            const auto d = 20.0f * (float) i / (float) trailLength;
            // (20 − d)/2 − 10 equals −d/2, so each dot is centred on its point.
            g.fillEllipse (a * w + (20.0f - d) / 2.0f - 10.0f, (h - b * h) + (20.0f - d) / 2.0f - 10.0f, d, d);
        }
        alpha += 1.0f / 48.0f;
    }
}

void ModelRangeVisualizerComponent::drawNoteGrid (juce::Graphics& g, int width, int height) const
{
    g.setColour (grid);
    const auto w = (float) width;
    // Lines stop 20 pixels above the bottom, and labels 12 high start 3 pixels below that: a
    // height of 181 gives lineEnd 161 and labelTop 164.
    const auto lineEnd = (int) ((float) height - 5.0f - 15.0f);
    const auto labelTop = lineEnd + 3;
    const auto font = makeHaldenSans (12.0f);

    // One line per octave C, from C-2 (8.18 Hz) to C8.
    for (int i = 0; (float) i < 10.6667f; ++i)
    {
        // Each step doubles the frequency, one octave, and the loop runs for i from 0 to 10,
        // labelled C-2 to C8.
        const auto hz = (float) (8.18 * std::pow (2.0, (double) i));
        const auto x = (int) (klov::hzToScaledMidi (hz) * w + 1.0f);
        g.drawLine ((float) x, 5.0f, (float) x, (float) lineEnd, 0.5f);
        g.setFont (font);
        g.drawText ("C" + juce::String (i - 2), juce::Rectangle<int> (x - 12, labelTop, 24, 12),
                    juce::Justification::centred, true);
    }
}

void ModelRangeVisualizerComponent::updateBoxBounds()
{
    // The box is placed on whole pixels from the shifted range.
    const auto r = getBoundsForOffsets (pitchOffset, gainOffset);
    // Round half to even, the default floating-point rounding mode.
    rangeBox.place ({ (int) std::lrint (r.getX()), (int) std::lrint (r.getY()), (int) std::lrint (r.getWidth()),
                      (int) std::lrint (r.getHeight()) });
}

void ModelRangeVisualizerComponent::dragBoxTo (juce::Point<int> pointer)
{
    const auto p = pointer.toFloat();
    // The same nominal rectangle, with the same 2 pixel inset, as the painted outline.
    const auto nominal = getBoundsForOffsets (0.0f, 0.0f).reduced (2.0f);
    const auto halfW = nominal.getWidth() / 2.0f;
    const auto halfH = nominal.getHeight() / 2.0f;
    const auto cx0 = nominal.getX() + halfW;
    const auto cy0 = nominal.getY() + halfH;
    const auto w = (float) getWidth();
    const auto h = (float) getHeight();

    // The box's centre follows the pointer but stays inside the plane as far as its size allows.
    auto cx = p.x < halfW ? halfW : juce::jmin (w - halfW, p.x);
    // With a plane 500 wide and half a box width of 100, a pointer at x 450 puts the centre at
    // 400, keeping the whole box inside the plane.
    auto cy = p.y < halfH ? halfH : juce::jmin (h - halfH, p.y);
    // The centre is truncated to whole pixels.
    cx = (float) (int) cx;
    cy = (float) (int) cy;

    // Offsets are the centre's shift from its nominal position as a fraction of the plane: a
    // nominal centre at 200 moved to 250 in a width of 500 gives 0.1, which getBoundsForOffsets
    // turns back into 50 pixels.
    pitchOffset = (cx - cx0) / w;
    gainOffset = -(cy - cy0) / h; // up is louder
    commitOffsets();
}

void ModelRangeVisualizerComponent::resetOffsets()
{
    pitchOffset = 0.0f;
    gainOffset = 0.0f;
    commitOffsets();
}

void ModelRangeVisualizerComponent::commitOffsets()
{
    updateBoxBounds();
    // The attachments' callbacks store what the parameters took and place the box again.
    pushOffsetsToParameters();
}

void ModelRangeVisualizerComponent::onPitchOffsetChanged (float value)
{
    // Raised for the length of the call, so that any pushOffsetsToParameters reached while a
    // parameter value is applied returns at once.
    const juce::ScopedValueSetter<bool> fromParameter (updatingFromParameter, true);
    pitchOffset = value;
    updateBoxBounds();
}

void ModelRangeVisualizerComponent::onGainOffsetChanged (float value)
{
    const juce::ScopedValueSetter<bool> fromParameter (updatingFromParameter, true);
    gainOffset = value;
    updateBoxBounds();
}

void ModelRangeVisualizerComponent::pushOffsetsToParameters()
{
    if (updatingFromParameter)
        return;
    // Each value goes to the host as one whole gesture, begun and ended together.
    pitchAttachment.setValueAsCompleteGesture (pitchOffset);
    gainAttachment.setValueAsCompleteGesture (gainOffset);
}
