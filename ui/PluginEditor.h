#pragma once

#include "ui/ContentComponent.h"

class KLOVAudioProcessor;

/** The plug-in's window in the host: one content component that fills it, resizable by the host
    and by a corner resizer from 656 × 624 to 1200 × 800, opening at 656 × 672. The host may
    create and delete editors any number of times while the processor lives; closing one changes
    nothing on the processor's side. Message thread only. */
class KLOVAudioProcessorEditor : public juce::AudioProcessorEditor
{
public:
    explicit KLOVAudioProcessorEditor (KLOVAudioProcessor& processor);
    ~KLOVAudioProcessorEditor() override;

    void resized() override;

private:
    [[maybe_unused]] KLOVAudioProcessor& processor; // outlives the editor
    ContentComponent content;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KLOVAudioProcessorEditor)
};

/** The plug-in's editor for a processor, as the entry point hands the processor its editor
    factory. Message thread; allocates. */
juce::AudioProcessorEditor* createPluginEditor (KLOVAudioProcessor& processor);
