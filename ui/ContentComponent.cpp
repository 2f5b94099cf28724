/*
 * Lays out the editor's content: the top panel, the bottom panel and, between them, the visualiser
 * with its "Pitch" and "Volume" axis labels over a painted centre panel. The visualiser listens to
 * the top panel's change broadcasts, so a model chosen there reaches it, and the destructor cuts
 * that link first. resized computes centreArea, which paint reads later to draw the centre panel.
 */
#include "ui/ContentComponent.h"

#include "ui/HaldenSans.h"
#include "ui/KlovStyle.h"

namespace
{
std::unique_ptr<juce::Label> makeAxisLabel (const juce::String& text)
{
    // The text goes through JUCE's translation; the label uses font height 13 and cannot be
    // edited.
    auto label = std::make_unique<juce::Label> ("new label", juce::translate (text));
    label->setFont (makeHaldenSans (13.0f));
    label->setJustificationType (juce::Justification::centred);
    label->setEditable (false, false, false);
    label->setColour (juce::Label::textColourId, klovStyle::text);
    return label;
}
} // namespace

ContentComponent::ContentComponent (KLOVAudioProcessor& processorToUse)
    : processor (processorToUse),
      topPanel (processorToUse),
      visualizer (processorToUse),
      bottomPanel (processorToUse)
{
    pitchLabel = makeAxisLabel ("Pitch");
    addAndMakeVisible (*pitchLabel);
    // These bounds hold only until setSize below triggers resized, which replaces them.
    pitchLabel->setBounds (248, 424, 96, 24);

    volumeLabel = makeAxisLabel ("Volume");
    addAndMakeVisible (*volumeLabel);
    volumeLabel->setBounds (8, 248, 96, 24);

    addAndMakeVisible (topPanel);
    addAndMakeVisible (bottomPanel);
    addAndMakeVisible (visualizer);

    topPanel.addChangeListener (&visualizer);
    // The size changes from zero here, so resized runs and fills centreArea before the first
    // paint.
    setSize (656, 634);
}

ContentComponent::~ContentComponent()
{
    // The visualiser goes before the top panel: it must hear nothing more from it.
    topPanel.removeAllChangeListeners();
    pitchLabel.reset();
    volumeLabel.reset();
}

void ContentComponent::resized()
{
    auto area = getLocalBounds();
    // At the default 634 height, 8 pixels of margin and the 165 and 200 pixel panels leave a
    // centre area 261 high.
    area.removeFromTop (4);
    area.removeFromBottom (4);
    topPanel.setBounds (area.removeFromTop (165));
    bottomPanel.setBounds (area.removeFromBottom (200));
    centreArea = area;

    // At the default size, the visualiser ends up 648 − 60 − 30 = 558 wide and 261 − 40 − 40 = 181
    // high.
    auto inner = centreArea.reduced (4, 0);
    pitchLabel->setBounds (inner.removeFromBottom (40));
    setVerticalLabelBounds (*volumeLabel, inner.removeFromLeft (60));
    inner.removeFromTop (40);
    inner.removeFromRight (30);
    visualizer.setBounds (inner);
}

void ContentComponent::setVerticalLabelBounds (juce::Label& label, juce::Rectangle<int> strip)
{
    // The transform is cleared first so that setSize and setCentrePosition work on untransformed
    // bounds.
    label.setTransform ({});
    // Width and height are swapped because the quarter turn swaps them back: a 60 by 181 strip
    // gets a label 181 wide and 60 high.
    label.setSize (strip.getHeight(), strip.getWidth());
    label.setCentrePosition (0, 0);
    // The label is centred on the origin, so the rotation turns it about its own centre; the
    // translation then moves that centre to the strip's centre.
    label.setTransform (juce::AffineTransform::rotation (-juce::MathConstants<float>::halfPi)
                            .translated ((float) (strip.getX() + strip.getWidth() / 2),
                                         (float) (strip.getY() + strip.getHeight() / 2)));
}

void ContentComponent::paint (juce::Graphics& g)
{
    g.fillAll (klovStyle::white);

    // Uses the same insets as the bottom panel, so the bands line up.
    klovStyle::paintPanel (g, { (float) (centreArea.getX() + 8), (float) (centreArea.getY() + 4),
                                (float) juce::jmax (0, centreArea.getWidth() - 16),
                                (float) juce::jmax (0, centreArea.getHeight() - 8) });
}
