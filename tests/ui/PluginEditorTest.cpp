// The editor window and its content area with a real processor: size and limits, the bands at
// every size, the turned axis label, the painted centre panel, and the variant's pages.
#include "engine/PluginProcessor.h"
#include "tests/support/UiTesting.h"
#include "ui/PluginEditor.h"

#include <gtest/gtest.h>

namespace
{
template <typename Kind>
Kind& find (juce::Component& parent)
{
    for (auto* child : parent.getChildren())
        if (auto* found = dynamic_cast<Kind*> (child))
            return *found;
    throw std::logic_error ("not found");
}

juce::Label& labelWithText (juce::Component& content, const juce::String& text)
{
    for (auto* child : content.getChildren())
        if (auto* label = dynamic_cast<juce::Label*> (child); label != nullptr && label->getText() == text)
            return *label;
    throw std::logic_error ("no label " + text.toStdString());
}

TEST (PluginEditor, OpensAt656By672AndIsHeldTo656By624Through1200By800)
{
    KLOVAudioProcessor processor (klov::Variant::Instrument);
    std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditor());
    ASSERT_NE (dynamic_cast<KLOVAudioProcessorEditor*> (editor.get()), nullptr);
    EXPECT_EQ (editor->getBounds(), juce::Rectangle<int> (0, 0, 656, 672));
    EXPECT_TRUE (editor->isResizable());
    EXPECT_EQ (find<ContentComponent> (*editor).getBounds(), editor->getLocalBounds());

    struct Request
    {
        int w, h, expectedW, expectedH;
    };
    for (const auto& r : { Request { 2000, 2000, 1200, 800 }, Request { 100, 100, 656, 624 },
                           Request { 900, 700, 900, 700 }, Request { 1300, 600, 1200, 624 } })
    {
        editor->setBoundsConstrained ({ 0, 0, r.w, r.h });
        EXPECT_EQ (editor->getWidth(), r.expectedW) << r.w << " x " << r.h;
        EXPECT_EQ (editor->getHeight(), r.expectedH) << r.w << " x " << r.h;
        EXPECT_EQ (find<ContentComponent> (*editor).getBounds(), editor->getLocalBounds());
    }
}

struct Layout
{
    int w, h;
    juce::Rectangle<int> top, bottom, visualizer, pitchLabel;
};

class ContentLayout : public ::testing::TestWithParam<Layout>
{
};

TEST_P (ContentLayout, BandsAtEverySize)
{
    const auto& c = GetParam();
    KLOVAudioProcessor processor (klov::Variant::Instrument);
    ContentComponent content (processor);
    content.setSize (c.w, c.h);
    EXPECT_EQ (find<TopPanelComponent> (content).getBounds(), c.top);
    EXPECT_EQ (find<BottomPanelComponent> (content).getBounds(), c.bottom);
    EXPECT_EQ (find<ModelRangeVisualizerComponent> (content).getBounds(), c.visualizer);
    EXPECT_EQ (labelWithText (content, "Pitch").getBounds(), c.pitchLabel);
}

INSTANTIATE_TEST_SUITE_P (
    PluginEditor, ContentLayout,
    ::testing::Values (
        Layout { 656, 672, { 0, 4, 656, 165 }, { 0, 468, 656, 200 }, { 64, 209, 558, 219 }, { 4, 428, 648, 40 } },
        Layout { 656, 624, { 0, 4, 656, 165 }, { 0, 420, 656, 200 }, { 64, 209, 558, 171 }, { 4, 380, 648, 40 } },
        Layout { 1200, 800, { 0, 4, 1200, 165 }, { 0, 596, 1200, 200 }, { 64, 209, 1102, 347 }, { 4, 556, 1192, 40 } },
        // Forced below the limits: the centre band goes first, then the bottom and the top panel.
        Layout { 656, 373, { 0, 4, 656, 165 }, { 0, 169, 656, 200 }, { 64, 169, 558, 0 }, { 4, 169, 648, 0 } },
        Layout { 656, 300, { 0, 4, 656, 165 }, { 0, 169, 656, 127 }, { 64, 169, 558, 0 }, { 4, 169, 648, 0 } },
        Layout { 656, 100, { 0, 4, 656, 92 }, { 0, 96, 656, 0 }, { 64, 96, 558, 0 }, { 4, 96, 648, 0 } }),
    [] (const auto& param) { return std::to_string (param.param.w) + "x" + std::to_string (param.param.h); });

TEST (PluginEditor, VolumeLabelIsTurnedIntoItsStripAndReadsBottomToTop)
{
    KLOVAudioProcessor processor (klov::Variant::Instrument);
    ContentComponent content (processor);
    for (const int height : { 624, 672, 800 })
    {
        content.setSize (656, height);
        auto& volume = labelWithText (content, "Volume");
        // Strip (4, 169, 60, H − 413): the turned label covers it, give or take the pixel that
        // an odd strip height loses when the label's centre is put at the origin in integers.
        const juce::Rectangle<int> strip (4, 169, 60, height - 413);
        // The rotation's sine and cosine are not exact, so the enclosing pixels may grow by one.
        const auto turned = volume.getBoundsInParent();
        EXPECT_NEAR (turned.getX(), strip.getX(), 1) << height;
        EXPECT_NEAR (turned.getY(), strip.getY(), 1) << height;
        EXPECT_NEAR (turned.getRight(), strip.getRight(), 2) << height;
        EXPECT_NEAR (turned.getBottom(), strip.getBottom(), 2) << height;

        // Its text, painted, is taller than wide and centred in the strip.
        const auto image = klov::test::paintComponent (content);
        const auto text = klov::test::boundsOfPixels (
            image, [] (juce::Colour c) { return c.getRed() < 200; }, strip);
        EXPECT_GT (text.getHeight(), text.getWidth()) << height;
        EXPECT_NEAR (text.getCentreY(), strip.getCentreY(), 2) << height;
        EXPECT_NEAR (text.getCentreX(), strip.getCentreX(), 2) << height;
    }
}

TEST (PluginEditor, PaintsWhiteBehindARoundedShadowedCentrePanel)
{
    KLOVAudioProcessor processor (klov::Variant::Instrument);
    ContentComponent content (processor);
    content.setSize (656, 672);
    const auto image = klov::test::paintComponent (content, juce::Colours::black);
    const auto at = [&image] (int x, int y) { return image.getPixelAt (x, y); };
    // Centre panel: centre band (0, 169, 656, 299) inset to (8, 173, 640, 291).
    EXPECT_EQ (klov::test::colourDistance (at (30, 440), juce::Colour (0xfff2f2f2)), 0);
    EXPECT_EQ (klov::test::colourDistance (at (2, 300), juce::Colours::white) < 40, true) << "white margin, faint shadow";
    EXPECT_LT (at (5, 300).getRed(), at (1, 300).getRed()) << "the shadow darkens towards the panel";
    EXPECT_NE (klov::test::colourDistance (at (8, 173), juce::Colour (0xfff2f2f2)), 0) << "round corner";
    // The pitch label reads under the visualiser.
    const auto pitchText = klov::test::boundsOfPixels (
        image, [] (juce::Colour c) { return c.getRed() < 200; }, { 4, 428, 648, 40 });
    EXPECT_FALSE (pitchText.isEmpty());
    EXPECT_NEAR (pitchText.getCentreX(), 328, 2);
}

TEST (PluginEditor, EffectEditorShowsOnlyControlsAndEffects)
{
    KLOVAudioProcessor processor (klov::Variant::Effect);
    std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditor());
    auto& bottom = find<BottomPanelComponent> (find<ContentComponent> (*editor));
    auto& selector = find<RadioButtonGroupGomponent> (bottom);
    juce::StringArray pages;
    for (auto* child : selector.getChildren())
        pages.add (dynamic_cast<juce::TextButton&> (*child).getButtonText());
    EXPECT_EQ (pages, juce::StringArray ("Controls", "Effects"));
}
} // namespace
