/*
 * Creates the host window around one content component built from the processor; resized keeps
 * that component covering the whole editor at every size.
 */
#include "ui/PluginEditor.h"

#include "engine/processor/PluginProcessor.h"

KLOVAudioProcessorEditor::KLOVAudioProcessorEditor (KLOVAudioProcessor& processorToUse)
    : juce::AudioProcessorEditor (processorToUse),
      processor (processorToUse),
      content (processorToUse)
{
    addAndMakeVisible (content);
    setSize (656, 672);
    setResizable (true, true);
    // The opening size of 656 × 672 lies inside these limits, so applying them leaves it as set.
    setResizeLimits (656, 624, 1200, 800);
}

KLOVAudioProcessorEditor::~KLOVAudioProcessorEditor() = default;

void KLOVAudioProcessorEditor::resized()
{
    content.setBounds (0, 0, getWidth(), getHeight());
}

juce::AudioProcessorEditor* createPluginEditor (KLOVAudioProcessor& processor)
{
    return new KLOVAudioProcessorEditor (processor);
}
