#pragma once

#include "ui/KLOVLookAndFeel.h"

#include <memory>
#include <vector>

/** A segmented row of mutually exclusive text buttons, one per name, that tells its listeners
    the name of the button the user selects. The first button starts selected; a click on the
    selected button changes nothing. The buttons' toggle states are the only selection state.
    Message thread only. */
class RadioButtonGroupGomponent : public juce::Component
{
public:
    /** Hears of every click that changes the selection. */
    class Listener
    {
    public:
        virtual ~Listener() = default;
        /** The name of the button that was just selected. Message thread. */
        virtual void selectionChanged (const juce::String& selectedName) = 0;
    };

    /** The JUCE radio group id shared by every button of every group. */
    static constexpr int radioGroupId = 1001;

    explicit RadioButtonGroupGomponent (const std::vector<juce::String>& names);
    ~RadioButtonGroupGomponent() override;

    /** Adds a listener once; a null pointer is ignored. The listener must remove itself before
        it is deleted. */
    void addListener (Listener* listener);
    void removeListener (Listener* listener);

    void paint (juce::Graphics& g) override;
    void resized() override;

private:
    void handleButtonClick (juce::TextButton& button, const juce::String& name);

    KLOVLookAndFeel lookAndFeel;
    juce::ListenerList<Listener> listeners;
    std::vector<std::unique_ptr<juce::TextButton>> buttons;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (RadioButtonGroupGomponent)
};
