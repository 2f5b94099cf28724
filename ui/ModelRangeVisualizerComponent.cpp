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
    auto* parameter = processor.getParameterState().getParameter (id);
    jassert (parameter != nullptr); // both offsets exist in every variant
    return *parameter;
}

template <size_t N>
void append (std::array<float, N>& history, float value) noexcept
{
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
    pitchSmoother.reset (4);
    powerSmoother.reset (8);

    rangeBox.setMouseCursor (juce::MouseCursor::DraggingHandCursor);
    addAndMakeVisible (rangeBox);
    setPaintingIsUnclipped (true);

    // The offsets come from the parameters before anything is written back, so opening the
    // editor never moves them.
    pitchAttachment.sendInitialUpdate();
    gainAttachment.sendInitialUpdate();
    setModelRange (processor.getCurrentModelMetadata());
    startTimer (30);
}

ModelRangeVisualizerComponent::~ModelRangeVisualizerComponent()
{
    stopTimer();
}

void ModelRangeVisualizerComponent::setModelRange (const ModelMetadata& metadata)
{
    minPitch = klov::hzToScaledMidi (metadata.minPitchHz);
    maxPitch = klov::hzToScaledMidi (metadata.maxPitchHz);
    minPower = klov::powerDbToScaled (metadata.minPowerDb);
    maxPower = klov::powerDbToScaled (metadata.maxPowerDb);
    rangeBox.updateBounds();
}

void ModelRangeVisualizerComponent::changeListenerCallback (juce::ChangeBroadcaster*)
{
    setModelRange (processor.getCurrentModelMetadata());
}

void ModelRangeVisualizerComponent::timerCallback()
{
    advanceTrail (processor.getCurrentPitchFeature(), processor.getCurrentPowerFeature());
}

void ModelRangeVisualizerComponent::advanceTrail (float publishedPitch, float publishedPower)
{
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
    const auto r = rangeBox.getBoundsForOffsets (pitchOffset, gainOffset);
    rangeBox.inRange = x >= r.getX() && y >= r.getY() && x < r.getX() + r.getWidth() && y < r.getY() + r.getHeight();

    // The painting is unclipped: a dot at an edge reaches up to its radius (9.6 px) beyond the
    // bounds, and that part must be redrawn too, or the dots that moved on would stay there.
    if (auto* content = getParentComponent())
        content->repaint (getBoundsInParent().expanded (10));
    else
        repaint();
}

bool ModelRangeVisualizerComponent::hitTest (int x, int y)
{
    return rangeBox.getBounds().contains (x, y);
}

void ModelRangeVisualizerComponent::resized()
{
    rangeBox.updateBounds();
}

void ModelRangeVisualizerComponent::paint (juce::Graphics& g)
{
    const auto w = (float) getWidth();
    const auto h = (float) getHeight();

    drawNoteGrid (g, getWidth(), getHeight());

    g.setColour (accent);
    g.drawRoundedRectangle (rangeBox.getBoundsForOffsets (0.0f, 0.0f).reduced (2.0f), 10.0f, 1.0f);

    // Oldest to newest, each dot a little larger and more opaque than the one before.
    auto alpha = 0.0f;
    for (int i = 0; i < trailLength; ++i)
    {
        g.setColour (accent.withAlpha (alpha));
        const auto a = pitchHistory[(size_t) i];
        const auto b = powerHistory[(size_t) i];
        if (b >= 0.05f)
        {
            const auto d = 20.0f * (float) i / (float) trailLength;
            g.fillEllipse (a * w + (20.0f - d) / 2.0f - 10.0f, (h - b * h) + (20.0f - d) / 2.0f - 10.0f, d, d);
        }
        alpha += 1.0f / 48.0f;
    }
}

void ModelRangeVisualizerComponent::drawNoteGrid (juce::Graphics& g, int width, int height) const
{
    g.setColour (grid);
    const auto w = (float) width;
    const auto lineEnd = (int) ((float) height - 5.0f - 15.0f);
    const auto labelTop = lineEnd + 3;
    const auto font = makeHaldenSans (12.0f);

    // One line per octave C, from C-2 (8.18 Hz) to C8.
    for (int i = 0; (float) i < 10.6667f; ++i)
    {
        const auto hz = (float) (8.18 * std::pow (2.0, (double) i));
        const auto x = (int) (klov::hzToScaledMidi (hz) * w + 1.0f);
        g.drawLine ((float) x, 5.0f, (float) x, (float) lineEnd, 0.5f);
        g.setFont (font);
        g.drawText ("C" + juce::String (i - 2), juce::Rectangle<int> (x - 12, labelTop, 24, 12),
                    juce::Justification::centred, true);
    }
}

void ModelRangeVisualizerComponent::onPitchOffsetChanged (float value)
{
    const juce::ScopedValueSetter<bool> fromParameter (updatingFromParameter, true);
    pitchOffset = value;
    rangeBox.updateBounds();
}

void ModelRangeVisualizerComponent::onGainOffsetChanged (float value)
{
    const juce::ScopedValueSetter<bool> fromParameter (updatingFromParameter, true);
    gainOffset = value;
    rangeBox.updateBounds();
}

void ModelRangeVisualizerComponent::pushOffsetsToParameters()
{
    if (updatingFromParameter)
        return;
    pitchAttachment.setValueAsCompleteGesture (pitchOffset);
    gainAttachment.setValueAsCompleteGesture (gainOffset);
}
