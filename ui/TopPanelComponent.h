#pragma once

#include "ui/InfoButtonLookAndFeel.h"
#include "ui/KLOVLookAndFeel.h"
#include "ui/OpenFolderButtonLookAndFeel.h"
#include "ui/RefreshButtonLookAndFeel.h"

#include <memory>

class KLOVAudioProcessor;

/** The band across the top of the editor: a header with the logo, the version and an info button
    over a tool band with the model selector, the open-folder and refresh buttons and "Train New
    Model". The only place where the user changes the timbre model; after every completed
    selection it sends one asynchronous change message (none when it opens, none after a refresh
    that finds the playing model listed). A pick whose model fails to load shows an error box and
    puts the selector back on the model that plays. Message thread only. */
class TopPanelComponent : public juce::Component,
                          public juce::ChangeBroadcaster
{
public:
    explicit TopPanelComponent (KLOVAudioProcessor& processor);
    ~TopPanelComponent() override;

    void paint (juce::Graphics& g) override;
    void resized() override;

    /** The help page: the README's section on using the editor, beside the plug-in module. */
    static juce::URL getHelpPageLink();
    /** The README's section on training a model of one's own, beside the plug-in module. */
    static juce::URL getTrainingPageLink();

private:
    void populateModelList();
    void selectModelFromComboBox();
    void openModelFolder();
    void refreshModels();
    static void openTrainingPage();
    static void openHelpPage();

    KLOVAudioProcessor& processor;
    KLOVLookAndFeel lookAndFeel;
    RefreshButtonLookAndFeel refreshButtonLookAndFeel;
    OpenFolderButtonLookAndFeel openFolderButtonLookAndFeel;
    InfoButtonLookAndFeel infoButtonLookAndFeel;
    std::unique_ptr<juce::ComboBox> modelComboBox;
    std::unique_ptr<juce::OwningDrawableComponent> logo; // JUCE 9: a Drawable is no Component
    std::unique_ptr<juce::Label> versionLabel;
    std::unique_ptr<juce::TextButton> openFolderButton;
    std::unique_ptr<juce::TextButton> refreshButton;
    std::unique_ptr<juce::TextButton> trainButton;
    std::unique_ptr<juce::TextButton> infoButton;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TopPanelComponent)
};
