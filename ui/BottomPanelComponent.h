#pragma once

#include "ui/RadioButtonGroupGomponent.h"
#include "ui/SliderWithDynamicLabel.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <map>
#include <memory>
#include <vector>

class KLOVAudioProcessor;

/** The lower band of the editor: one page of rotary controls per group of the variant's
    parameter table, switched by a segmented selector along the bottom edge. Every control is
    bound to its host parameter through a slider attachment, visible or not. Message thread only. */
class BottomPanelComponent : public juce::Component,
                             public RadioButtonGroupGomponent::Listener
{
public:
    explicit BottomPanelComponent (KLOVAudioProcessor& processor);
    ~BottomPanelComponent() override;

    /** Shows the controls of the named group and hides all others; an unknown name changes
        nothing. */
    void selectionChanged (const juce::String& groupName) override;

    void paint (juce::Graphics& g) override;
    void resized() override;

private:
    KLOVAudioProcessor& processor;
    std::map<juce::String, std::vector<std::unique_ptr<SliderWithDynamicLabel>>> sliderGroups;
    std::vector<std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment>> attachments;
    std::unique_ptr<RadioButtonGroupGomponent> groupSelector;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BottomPanelComponent)
};
