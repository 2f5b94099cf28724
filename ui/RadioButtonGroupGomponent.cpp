/*
 * Builds a joined row of mutually exclusive text buttons from a list of names and reports each
 * selection change to listeners. The constructor styles every button with the group's own
 * look-and-feel, puts them all in one radio group and selects the first. Each click goes through
 * handleButtonClick, which ignores the already-selected button and otherwise switches the clicked
 * one on and passes its name to every listener. resized lays the buttons out centred in a single
 * row of fixed 120 × 30 cells.
 */
#include "ui/RadioButtonGroupGomponent.h"

#include "ui/KlovStyle.h"

namespace
{
// Only the first button is open on its right and only the last on its left, so the row draws as
// one strip; for three names the indices give right, both, left. A single button matches index 0
// first and gets ConnectedOnRight.
int connectedEdgesFor (size_t index, size_t count)
{
    if (index == 0)
        return juce::Button::ConnectedOnRight;
    if (index + 1 == count)
        return juce::Button::ConnectedOnLeft;
    return juce::Button::ConnectedOnLeft | juce::Button::ConnectedOnRight;
}
} // namespace

RadioButtonGroupGomponent::RadioButtonGroupGomponent (const std::vector<juce::String>& names)
{
    for (size_t i = 0; i < names.size(); ++i)
    {
        const auto& name = names[i];
        auto button = std::make_unique<juce::TextButton> (name);
        button->setConnectedEdges (connectedEdgesFor (i, names.size()));
        button->setLookAndFeel (&lookAndFeel);
        button->setColour (juce::TextButton::buttonColourId, klovStyle::panel);
        button->setColour (juce::TextButton::buttonOnColourId, klovStyle::accent.withMultipliedAlpha (0.13f));
        button->setColour (juce::TextButton::textColourOnId, klovStyle::text);
        button->setColour (juce::TextButton::textColourOffId, klovStyle::text);
        button->setColour (juce::ComboBox::outlineColourId, klovStyle::outline);
        button->setRadioGroupId (radioGroupId);
        // The lambda holds the button by reference, which stays valid because the button is owned
        // by buttons for the life of this component and moving its unique_ptr does not move it.
        button->onClick = [this, &target = *button, name] { handleButtonClick (target, name); };
        addAndMakeVisible (*button);
        buttons.push_back (std::move (button));
    }

    if (! buttons.empty())
        buttons.front()->setToggleState (true, juce::dontSendNotification);
}

RadioButtonGroupGomponent::~RadioButtonGroupGomponent()
{
    listeners.clear();
}

void RadioButtonGroupGomponent::addListener (Listener* listener)
{
    if (listener != nullptr)
        listeners.add (listener);
}

void RadioButtonGroupGomponent::removeListener (Listener* listener)
{
    listeners.remove (listener);
}

void RadioButtonGroupGomponent::handleButtonClick (juce::TextButton& button, const juce::String& name)
{
    if (button.getToggleState())
        return;

    // Being in a radio group, the button switches the group's other buttons off first.
    button.setToggleState (true, juce::dontSendNotification);
    listeners.call ([&name] (Listener& listener) { listener.selectionChanged (name); });
}

void RadioButtonGroupGomponent::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0x00000000));
}

void RadioButtonGroupGomponent::resized()
{
    juce::FlexBox row;
    row.flexDirection = juce::FlexBox::Direction::row;
    row.flexWrap = juce::FlexBox::Wrap::noWrap;
    row.justifyContent = juce::FlexBox::JustifyContent::center;

    for (auto& button : buttons)
        row.items.add (juce::FlexItem (*button).withWidth (120.0f).withHeight (30.0f).withAlignSelf (
            juce::FlexItem::AlignSelf::flexStart));

    row.performLayout (getLocalBounds().toFloat());
}
