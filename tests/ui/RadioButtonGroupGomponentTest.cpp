// The segmented page selector: layout, initial state, what a click reports, listener rules.
#include "tests/support/UiTesting.h"
#include "ui/RadioButtonGroupGomponent.h"

#include <gtest/gtest.h>

using klov::test::colourDistance;
using klov::test::over;

namespace
{
// Keeps every reported name in order, so the tests can check both how many reports came and which
// names they gave.
struct Recorder : RadioButtonGroupGomponent::Listener
{
    void selectionChanged (const juce::String& name) override { names.add (name); }
    juce::StringArray names;
};

// Collects the TextButton children in child order, which is the order the names were given in, as
// the layout test checks.
std::vector<juce::TextButton*> buttonsOf (RadioButtonGroupGomponent& group)
{
    std::vector<juce::TextButton*> buttons;
    for (auto* child : group.getChildren())
        if (auto* button = dynamic_cast<juce::TextButton*> (child))
            buttons.push_back (button);
    return buttons;
}

// One toggle state per button, in the same order as buttonsOf.
std::vector<bool> toggles (RadioButtonGroupGomponent& group)
{
    std::vector<bool> states;
    for (auto* button : buttonsOf (group))
        states.push_back (button->getToggleState());
    return states;
}

/** What a user's click ends in: the button's click callback, run on the message thread. */
void click (juce::TextButton& button)
{
    button.onClick();
}

// The instrument's three page names, shared by most of the tests below.
const std::vector<juce::String> instrumentPages { "Controls", "Effects", "Envelope" };

// Three 120-pixel buttons take 360 of 656 pixels, so the row starts at (656 - 360) / 2 = 148; two
// take 240 and start at 208. The buttons are 30 high at y 0, whatever the group's height.
TEST (RadioButtonGroupGomponent, RowIsCentredAtTheTopInButtonsOf120By30)
{
    struct Case
    {
        std::vector<juce::String> names;
        std::vector<juce::Rectangle<int>> expected;
    };
    const Case cases[] {
        { instrumentPages, { { 148, 0, 120, 30 }, { 268, 0, 120, 30 }, { 388, 0, 120, 30 } } },
        { { "Controls", "Effects" }, { { 208, 0, 120, 30 }, { 328, 0, 120, 30 } } },
    };
    for (const auto& c : cases)
    {
        RadioButtonGroupGomponent group (c.names);
        group.setSize (656, 48);
        const auto buttons = buttonsOf (group);
        ASSERT_EQ (buttons.size(), c.expected.size());
        for (size_t i = 0; i < buttons.size(); ++i)
        {
            EXPECT_EQ (buttons[i]->getBounds(), c.expected[i]) << i;
            EXPECT_EQ (buttons[i]->getButtonText(), c.names[i]);
        }
    }
}

TEST (RadioButtonGroupGomponent, FirstButtonStartsSelectedAndShownInTheSelectionColour)
{
    RadioButtonGroupGomponent group (instrumentPages);
    group.setSize (656, 48);
    EXPECT_EQ (toggles (group), (std::vector<bool> { true, false, false }));

    const auto image = klov::test::paintComponent (group);
    // Sample left of each centred label, inside the button.
    const auto selected = over (juce::Colour (0x216236ff), juce::Colours::white);
    // x 156, 276 and 396 lie 8 pixels inside each button's left edge (148, 268, 388), left of the
    // centred label text.
    EXPECT_LE (colourDistance (image.getPixelAt (156, 15), selected), 1);
    EXPECT_LE (colourDistance (image.getPixelAt (276, 15), juce::Colour (0xfff2f2f2)), 1);
    EXPECT_LE (colourDistance (image.getPixelAt (396, 15), juce::Colour (0xfff2f2f2)), 1);
    // Below the buttons the group paints nothing.
    EXPECT_EQ (colourDistance (image.getPixelAt (300, 40), juce::Colours::white), 0);
}

// Both listeners must hear each change exactly once, and the second click shows that reports come
// in click order.
TEST (RadioButtonGroupGomponent, ClickingAnotherButtonSelectsItAndReportsItsNameOnce)
{
    RadioButtonGroupGomponent group (instrumentPages);
    Recorder first, second;
    group.addListener (&first);
    group.addListener (&second);

    click (*buttonsOf (group)[2]);
    EXPECT_EQ (toggles (group), (std::vector<bool> { false, false, true }));
    EXPECT_EQ (first.names, juce::StringArray ("Envelope"));
    EXPECT_EQ (second.names, juce::StringArray ("Envelope"));

    click (*buttonsOf (group)[0]);
    EXPECT_EQ (toggles (group), (std::vector<bool> { true, false, false }));
    EXPECT_EQ (first.names, juce::StringArray ("Envelope", "Controls"));

    // The recorders are declared after the group and so are destroyed first; removing them
    // beforehand keeps the group from holding pointers to destroyed listeners.
    group.removeListener (&first);
    group.removeListener (&second);
}

// A click on the button already selected keeps it selected and sends no report.
TEST (RadioButtonGroupGomponent, ClickingTheSelectedButtonChangesAndReportsNothing)
{
    RadioButtonGroupGomponent group (instrumentPages);
    Recorder recorder;
    group.addListener (&recorder);
    click (*buttonsOf (group)[0]);
    EXPECT_EQ (toggles (group), (std::vector<bool> { true, false, false }));
    EXPECT_TRUE (recorder.names.isEmpty());
    group.removeListener (&recorder);
}

// The duplicate add does not double the report, and the null listener neither reports nor crashes
// the click.
TEST (RadioButtonGroupGomponent, AListenerAddedTwiceHearsOnceAndNullIsIgnored)
{
    RadioButtonGroupGomponent group (instrumentPages);
    Recorder recorder;
    group.addListener (&recorder);
    group.addListener (&recorder);
    group.addListener (nullptr);
    click (*buttonsOf (group)[1]);
    EXPECT_EQ (recorder.names, juce::StringArray ("Effects"));
    group.removeListener (&recorder);
}

// The outer buttons are joined only on their inner side and the middle one on both sides, so the
// row draws as one segmented bar.
TEST (RadioButtonGroupGomponent, ConnectedEdgesJoinTheRowAndASingleButtonIsJoinedOnItsRight)
{
    RadioButtonGroupGomponent three (instrumentPages);
    const auto buttons = buttonsOf (three);
    EXPECT_EQ (buttons[0]->getConnectedEdgeFlags(), juce::Button::ConnectedOnRight);
    EXPECT_EQ (buttons[1]->getConnectedEdgeFlags(), juce::Button::ConnectedOnLeft | juce::Button::ConnectedOnRight);
    EXPECT_EQ (buttons[2]->getConnectedEdgeFlags(), juce::Button::ConnectedOnLeft);

    RadioButtonGroupGomponent one ({ "Controls" });
    one.setSize (200, 48);
    const auto image = klov::test::paintComponent (one);
    const auto left = buttonsOf (one)[0]->getX();
    const auto right = buttonsOf (one)[0]->getRight();
    // Round left corners leave the corner pixel white; square right corners fill theirs.
    EXPECT_EQ (colourDistance (image.getPixelAt (left, 0), juce::Colours::white), 0);
    // Two pixels in from the right edge, the square corner is already filled.
    EXPECT_GT (colourDistance (image.getPixelAt (right - 2, 1), juce::Colours::white), 20);
    EXPECT_EQ (colourDistance (image.getPixelAt (left, 29), juce::Colours::white), 0) << "bottom left, round";
    // Even a lone button starts selected.
    EXPECT_EQ (toggles (one), (std::vector<bool> { true }));
}

// An empty list gives no buttons, and resizing reports nothing.
TEST (RadioButtonGroupGomponent, WithoutNamesThereIsNothingToSelect)
{
    RadioButtonGroupGomponent group ({});
    Recorder recorder;
    group.addListener (&recorder);
    group.setSize (656, 48);
    EXPECT_TRUE (buttonsOf (group).empty());
    EXPECT_TRUE (recorder.names.isEmpty());
    group.removeListener (&recorder);
}
} // namespace
