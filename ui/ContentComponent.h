#pragma once

#include "ui/BottomPanelComponent.h"
#include "ui/ModelRangeVisualizerComponent.h"
#include "ui/TopPanelComponent.h"

#include <memory>

class KLOVAudioProcessor;

/** Everything the editor shows: the top panel across the top, the bottom panel across the
    bottom, and between them a rounded centre panel with the model-range visualiser and its two
    axis labels, "Pitch" below and "Volume" turned on its side to the left. Message thread only. */
class ContentComponent : public juce::Component
{
public:
    explicit ContentComponent (KLOVAudioProcessor& processor);
    ~ContentComponent() override;

    void paint (juce::Graphics& g) override;
    void resized() override;

private:
    /** Places a label turned by a quarter turn anticlockwise so that it covers the strip and its
        text reads from bottom to top. */
    static void setVerticalLabelBounds (juce::Label& label, juce::Rectangle<int> strip);

    [[maybe_unused]] KLOVAudioProcessor& processor; // outlives the content; the panels use it
    TopPanelComponent topPanel;
    juce::Rectangle<int> centreArea;
    ModelRangeVisualizerComponent visualizer;
    BottomPanelComponent bottomPanel;
    std::unique_ptr<juce::Label> pitchLabel;
    std::unique_ptr<juce::Label> volumeLabel;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ContentComponent)
};
