// The parameter pages: which page shows, what the selector switches, that every control keeps
// following its parameter, and the page layout.
#include "engine/processor/PluginProcessor.h"
#include "tests/support/UiTesting.h"
#include "ui/BottomPanelComponent.h"
#include "variants/PluginVariants.h"

#include <gtest/gtest.h>

namespace
{
// Collects only direct children that are SliderWithDynamicLabel, in child order. The layout test
// depends on this order.
std::vector<SliderWithDynamicLabel*> controlsOf (BottomPanelComponent& panel)
{
    std::vector<SliderWithDynamicLabel*> controls;
    for (auto* child : panel.getChildren())
        if (auto* control = dynamic_cast<SliderWithDynamicLabel*> (child))
            controls.push_back (control);
    return controls;
}

// Throws rather than returning null, so a panel without a selector fails the test at once.
RadioButtonGroupGomponent& selectorOf (BottomPanelComponent& panel)
{
    for (auto* child : panel.getChildren())
        if (auto* selector = dynamic_cast<RadioButtonGroupGomponent*> (child))
            return *selector;
    throw std::logic_error ("no selector");
}

// Finds a page button by its text among the selector's children.
juce::TextButton& pageButton (BottomPanelComponent& panel, const juce::String& name)
{
    for (auto* child : selectorOf (panel).getChildren())
        if (auto* button = dynamic_cast<juce::TextButton*> (child); button != nullptr && button->getButtonText() == name)
            return *button;
    throw std::logic_error ("no page button " + name.toStdString());
}

juce::StringArray pageButtonNames (BottomPanelComponent& panel)
{
    juce::StringArray names;
    for (auto* child : selectorOf (panel).getChildren())
        if (auto* button = dynamic_cast<juce::TextButton*> (child))
            names.add (button->getButtonText());
    return names;
}

/** The parameter names of the visible controls, read from their labels' second lines. */
juce::StringArray visibleControls (BottomPanelComponent& panel)
{
    // Each label reads value, newline, name (for example "0.42 \nReverb Wet"), so the text after
    // the first newline is the parameter name. Controls that are not visible are skipped.
    juce::StringArray names;
    for (auto* control : controlsOf (panel))
        if (control->isVisible())
            for (auto* child : control->getChildren())
                if (auto* label = dynamic_cast<juce::Label*> (child))
                    names.add (label->getText().fromFirstOccurrenceOf ("\n", false, false));
    return names;
}

TEST (BottomPanelComponent, InstrumentShowsControlsFirstAndSwitchesPagesByTheSelector)
{
    KLOVAudioProcessor processor (klov::makePluginVariant (klov::Variant::Instrument));
    BottomPanelComponent panel (processor);
    // Setting a size gives the panel a layout before anything visible is checked.
    panel.setSize (656, 200);
    EXPECT_EQ (pageButtonNames (panel), juce::StringArray ("Controls", "Effects", "Envelope"));
    EXPECT_EQ (visibleControls (panel), juce::StringArray ("Pitch Shift", "Harmonics", "Noise", "Output Gain"));
    EXPECT_TRUE (pageButton (panel, "Controls").getToggleState());

    // onClick is called directly, which reaches the panel's page switch without simulating a
    // mouse.
    pageButton (panel, "Envelope").onClick();
    EXPECT_EQ (visibleControls (panel), juce::StringArray ("Attack", "Decay", "Sustain", "Release"));
    pageButton (panel, "Envelope").onClick(); // already on: nothing happens
    EXPECT_EQ (visibleControls (panel), juce::StringArray ("Attack", "Decay", "Sustain", "Release"));

    pageButton (panel, "Effects").onClick();
    EXPECT_EQ (visibleControls (panel), juce::StringArray ("Reverb Size", "Reverb Damp", "Reverb Wet"));

    // A name that matches no page must leave the current page showing.
    panel.selectionChanged ("Nothing"); // an unknown page changes nothing
    EXPECT_EQ (visibleControls (panel), juce::StringArray ("Reverb Size", "Reverb Damp", "Reverb Wet"));
}

TEST (BottomPanelComponent, EffectHasNoEnvelopePage)
{
    KLOVAudioProcessor processor (klov::makePluginVariant (klov::Variant::Effect));
    BottomPanelComponent panel (processor);
    panel.setSize (656, 200);
    EXPECT_EQ (pageButtonNames (panel), juce::StringArray ("Controls", "Effects"));
    // Seven controls: the four of Controls and the three of Effects. The first button at (208, 0,
    // 120, 30) fits two 120-pixel buttons centred in 656: (656 − 240) / 2 = 208.
    EXPECT_EQ (controlsOf (panel).size(), 7u);
    EXPECT_EQ (visibleControls (panel), juce::StringArray ("Pitch Shift", "Harmonics", "Noise", "Output Gain"));
    EXPECT_EQ (selectorOf (panel).getChildComponent (0)->getBounds(), juce::Rectangle<int> (208, 0, 120, 30));
}

TEST (BottomPanelComponent, ANewPanelStartsOnControlsWhateverTheLastOneShowed)
{
    KLOVAudioProcessor processor (klov::makePluginVariant (klov::Variant::Instrument));
    {
        // The first panel switches to Envelope and is destroyed at the end of this scope. The
        // second panel, on the same processor, must still open on Controls.
        BottomPanelComponent first (processor);
        pageButton (first, "Envelope").onClick();
    }
    BottomPanelComponent second (processor);
    EXPECT_TRUE (pageButton (second, "Controls").getToggleState());
    EXPECT_EQ (visibleControls (second), juce::StringArray ("Pitch Shift", "Harmonics", "Noise", "Output Gain"));
}

TEST (BottomPanelComponent, SwitchingPagesChangesNoParameterAndHiddenControlsKeepFollowing)
{
    KLOVAudioProcessor processor (klov::makePluginVariant (klov::Variant::Instrument));
    BottomPanelComponent panel (processor);
    const auto snapshot = [&processor]
    {
        std::vector<float> values;
        // Reads every parameter's normalised value, so any write made by a page switch would show
        // up as a difference.
        for (auto* parameter : processor.getParameters())
            values.push_back (parameter->getValue());
        return values;
    };
    const auto before = snapshot();
    // The sequence ends on Envelope, so Reverb Wet is hidden when the host moves it below.
    for (const auto* page : { "Envelope", "Effects", "Controls", "Envelope" })
        pageButton (panel, page).onClick();
    EXPECT_EQ (snapshot(), before);

    // "Reverb Wet" is on a hidden page now; the host moves it and its label follows.
    auto* wet = processor.getParameterState().getParameter ("ReverbWet");
    // convertTo0to1 maps the real value 0.42 into the parameter's normalised range before it is
    // set.
    wet->setValueNotifyingHost (wet->convertTo0to1 (0.42f));
    pageButton (panel, "Effects").onClick();
    EXPECT_TRUE (visibleControls (panel).contains ("Reverb Wet"));
    bool found = false;
    for (auto* control : controlsOf (panel))
        for (auto* child : control->getChildren())
            if (auto* label = dynamic_cast<juce::Label*> (child); label != nullptr && label->getText().endsWith ("Reverb Wet"))
            {
                // The label shows the value with a trailing space, a newline, then the name.
                EXPECT_EQ (label->getText(), "0.42 \nReverb Wet");
                found = true;
            }
    EXPECT_TRUE (found);
}

TEST (BottomPanelComponent, PagesAreCentredRowsOf128PixelControlsAboveA48PixelSelector)
{
    KLOVAudioProcessor processor (klov::makePluginVariant (klov::Variant::Instrument));
    BottomPanelComponent panel (processor);
    for (const int width : { 656, 900, 1200 })
    {
        panel.setSize (width, 200);
        // The selector spans the full width along the bottom 48 pixels: 200 − 48 = 152.
        EXPECT_EQ (selectorOf (panel).getBounds(), juce::Rectangle<int> (0, 152, width, 48));
        const auto controls = controlsOf (panel);
        // Controls on hidden pages are laid out too, so all 11 are checked at every width.
        ASSERT_EQ (controls.size(), 11u);
        // Map order: Controls (4), Effects (3), Envelope (4).
        const int counts[] { 4, 3, 4 };
        size_t next = 0;
        for (const auto count : counts)
        {
            // Each page's row is centred on its own. At width 656 a row of four starts at (656 −
            // 512) / 2 = 72 and a row of three at (656 − 384) / 2 = 136.
            const auto left = (width - 128 * count) / 2;
            for (int i = 0; i < count; ++i, ++next)
                EXPECT_EQ (controls[next]->getBounds(), juce::Rectangle<int> (left + 128 * i, 12, 128, 128))
                    << "width " << width << ", control " << next;
        }
    }
}

TEST (BottomPanelComponent, PaintsAShadowedRoundedPanel)
{
    KLOVAudioProcessor processor (klov::makePluginVariant (klov::Variant::Instrument));
    BottomPanelComponent panel (processor);
    panel.setSize (656, 200);
    const auto image = klov::test::paintComponent (panel);
    // (30, 100) lies well inside the panel, where only its fill colour shows.
    EXPECT_EQ (klov::test::colourDistance (image.getPixelAt (30, 100), juce::Colour (0xfff2f2f2)), 0);
    // Row 1 lies above the panel's body, so anything darker than near-white there is the shadow.
    EXPECT_LT (image.getPixelAt (300, 1).getRed(), 250) << "shadow above";
    // (8, 4) falls outside the rounded corner's arc, so it must not show the panel fill.
    EXPECT_NE (klov::test::colourDistance (image.getPixelAt (8, 4), juce::Colour (0xfff2f2f2)), 0) << "round corner";
}

TEST (BottomPanelComponent, ClosingWhileTheHostAutomatesLeavesNoAttachmentBehind)
{
    KLOVAudioProcessor processor (klov::makePluginVariant (klov::Variant::Instrument));
    auto* gain = processor.getParameterState().getParameter ("OutputGain");
    std::atomic<bool> running { true };
    // A second thread keeps writing OutputGain while panels are created and destroyed. The test
    // passes if nothing crashes or touches a freed attachment.
    std::thread automation ([&]
    {
        for (int i = 0; running; ++i)
            gain->setValueNotifyingHost ((float) (i % 100) / 100.0f);
    });
    for (int i = 0; i < 20; ++i)
    {
        auto panel = std::make_unique<BottomPanelComponent> (processor);
        klov::test::runMessageLoop (5);
        panel.reset();
        klov::test::runMessageLoop (1); // pending updates of the deleted attachments must not arrive
    }
    running = false;
    automation.join();
    // A final host change after the thread has joined, with no panel left to receive it.
    gain->setValueNotifyingHost (0.5f);
    klov::test::runMessageLoop (5);
    SUCCEED();
}
} // namespace
