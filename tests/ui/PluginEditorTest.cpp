// The editor window and its content area with a real processor: size and limits, the bands at
// every size, the turned axis label, the painted centre panel, and the variant's pages.
#include "engine/processor/PluginProcessor.h"
#include "tests/support/MessageBoxRecorder.h"
#include "tests/support/TemporaryHome.h"
#include "tests/support/TimbreModelFixture.h"
#include "tests/support/UiTesting.h"
#include "ui/PluginEditor.h"
#include "ui/RefreshButtonLookAndFeel.h"
#include "variants/PluginVariants.h"

#include <gtest/gtest.h>

namespace
{
// Searches only the direct children of parent and returns the first one whose dynamic type is
// Kind, so a widget nested deeper needs chained calls, as the effect-editor test does for the
// selector inside the bottom panel.
template <typename Kind>
Kind& find (juce::Component& parent)
{
    for (auto* child : parent.getChildren())
        if (auto* found = dynamic_cast<Kind*> (child))
            return *found;
    // The throw ends the test with an uncaught exception, which gtest reports as a failure,
    // instead of handing back a dangling reference.
    throw std::logic_error ("not found");
}

// Matches the label by its exact current text, so it finds "Pitch" or "Volume" however the labels
// are ordered among the content's children.
juce::Label& labelWithText (juce::Component& content, const juce::String& text)
{
    for (auto* child : content.getChildren())
        if (auto* label = dynamic_cast<juce::Label*> (child); label != nullptr && label->getText() == text)
            return *label;
    throw std::logic_error ("no label " + text.toStdString());
}

// The constrainer clamps each axis on its own: 2000 x 2000 goes to the 1200 x 800 maximum, 100 x
// 100 to the 656 x 624 minimum, 900 x 700 lies inside and stays, and 1300 x 600 shows the mix,
// with width cut to 1200 and height raised to 624.
TEST (PluginEditor, OpensAt656By672AndIsHeldTo656By624Through1200By800)
{
    KLOVAudioProcessor processor (klov::makePluginVariant (klov::Variant::Instrument), createPluginEditor);
    std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditor());
    // Asserted rather than expected, because every later check assumes the factory built this
    // editor class and not some other editor.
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
        // setBoundsConstrained passes the request through the editor's constrainer; a plain
        // setBounds would take the size unchanged.
        editor->setBoundsConstrained ({ 0, 0, r.w, r.h });
        EXPECT_EQ (editor->getWidth(), r.expectedW) << r.w << " x " << r.h;
        EXPECT_EQ (editor->getHeight(), r.expectedH) << r.w << " x " << r.h;
        // The content must follow the editor through every resize and not only at opening.
        EXPECT_EQ (find<ContentComponent> (*editor).getBounds(), editor->getLocalBounds());
    }
}

// One content size and the bounds expected for the top, bottom and centre bands and the Pitch
// label at that size.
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
    // Built without an editor factory, since only the content component is laid out here; setSize
    // on it skips the editor's limits, so the rows below the minimum can be reached.
    KLOVAudioProcessor processor (klov::makePluginVariant (klov::Variant::Instrument));
    ContentComponent content (processor);
    content.setSize (c.w, c.h);
    EXPECT_EQ (find<TopPanelComponent> (content).getBounds(), c.top);
    EXPECT_EQ (find<BottomPanelComponent> (content).getBounds(), c.bottom);
    EXPECT_EQ (find<ModelRangeVisualizerComponent> (content).getBounds(), c.visualizer);
    EXPECT_EQ (labelWithText (content, "Pitch").getBounds(), c.pitchLabel);
}

// At full size the top band sits at y 4 and is 165 high, the bottom band is 200 high and ends 4
// above the bottom (468 + 200 = 672 - 4), and the visualiser fills y 209 down to the 40-pixel
// Pitch label above the bottom band, at width w - 98. At 373: 373 - 4 - 169 = 200, so the bottom
// band fits exactly and the centre band is 0. At 300 the bottom band gets 127, and at 100 the top
// band shrinks to 100 - 8 = 92.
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

// Checks three heights; at 672 the strip is 259 high, from y 169 under the top band down to y 428,
// where the Pitch label starts.
TEST (PluginEditor, VolumeLabelIsTurnedIntoItsStripAndReadsBottomToTop)
{
    KLOVAudioProcessor processor (klov::makePluginVariant (klov::Variant::Instrument));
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
        // The origin may be off by one pixel and the far edges by two, because the rounding of the
        // rotation and the odd-height pixel can add up on those sides.
        EXPECT_NEAR (turned.getX(), strip.getX(), 1) << height;
        EXPECT_NEAR (turned.getY(), strip.getY(), 1) << height;
        EXPECT_NEAR (turned.getRight(), strip.getRight(), 2) << height;
        EXPECT_NEAR (turned.getBottom(), strip.getBottom(), 2) << height;

        // Its text, painted, is taller than wide and centred in the strip.
        const auto image = klov::test::paintComponent (content);
        // Counts only dark pixels inside the strip, so the measure comes from the painted glyphs
        // and not from the component's bounds or text elsewhere.
        const auto text = klov::test::boundsOfPixels (
            image, [] (juce::Colour c) { return c.getRed() < 200; }, strip);
        // Upright text would be wider than tall; only a turned label gives a taller box.
        EXPECT_GT (text.getHeight(), text.getWidth()) << height;
        EXPECT_NEAR (text.getCentreY(), strip.getCentreY(), 2) << height;
        EXPECT_NEAR (text.getCentreX(), strip.getCentreX(), 2) << height;
    }
}

TEST (PluginEditor, PaintsWhiteBehindARoundedShadowedCentrePanel)
{
    KLOVAudioProcessor processor (klov::makePluginVariant (klov::Variant::Instrument));
    ContentComponent content (processor);
    content.setSize (656, 672);
    // Painted over black, so any pixel the content left unpainted would read as black; a white
    // margin shows the content fills its own background.
    const auto image = klov::test::paintComponent (content, juce::Colours::black);
    const auto at = [&image] (int x, int y) { return image.getPixelAt (x, y); };
    // Centre panel: centre band (0, 169, 656, 299) inset to (8, 173, 640, 291).
    EXPECT_EQ (klov::test::colourDistance (at (30, 440), juce::Colour (0xfff2f2f2)), 0);
    // Two pixels from the edge, the shadow may tint the white only slightly.
    EXPECT_EQ (klov::test::colourDistance (at (2, 300), juce::Colours::white) < 40, true) << "white margin, faint shadow";
    // The red component falls from x 1 to x 5 as the shadow deepens towards the panel edge at x 8.
    EXPECT_LT (at (5, 300).getRed(), at (1, 300).getRed()) << "the shadow darkens towards the panel";
    // The panel's corner pixel is not the flat fill, which is how the rounding shows.
    EXPECT_NE (klov::test::colourDistance (at (8, 173), juce::Colour (0xfff2f2f2)), 0) << "round corner";
    // The pitch label reads under the visualiser.
    const auto pitchText = klov::test::boundsOfPixels (
        image, [] (juce::Colour c) { return c.getRed() < 200; }, { 4, 428, 648, 40 });
    // 328 is the centre of the label's box, 4 + 648 / 2, so centred text lands there.
    EXPECT_FALSE (pitchText.isEmpty());
    EXPECT_NEAR (pitchText.getCentreX(), 328, 2);
}

// The effect variant's bottom-panel selector lists only two pages, without the instrument's
// Envelope page.
TEST (PluginEditor, EffectEditorShowsOnlyControlsAndEffects)
{
    KLOVAudioProcessor processor (klov::makePluginVariant (klov::Variant::Effect), createPluginEditor);
    std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditor());
    auto& bottom = find<BottomPanelComponent> (find<ContentComponent> (*editor));
    auto& selector = find<RadioButtonGroupGomponent> (bottom);
    juce::StringArray pages;
    for (auto* child : selector.getChildren())
        pages.add (dynamic_cast<juce::TextButton&> (*child).getButtonText());
    EXPECT_EQ (pages, juce::StringArray ("Controls", "Effects"));
}
juce::String savedTimestamp (KLOVAudioProcessor& processor)
{
    juce::MemoryBlock block;
    processor.getStateInformation (block);
    const auto xml = juce::AudioProcessor::getXmlFromBinary (block.getData(), static_cast<int> (block.getSize()));
    const auto* model = xml != nullptr ? xml->getChildByName ("modelTimestamp") : nullptr;
    return model != nullptr ? model->getStringAttribute ("timestamp") : "<none>";
}

TEST (PluginEditor, SelectorVisualiserAndSavedStateNameThePlayingModelAfterAFailedPickAndARefresh)
{
    klov::test::TemporaryHome home;
    klov::test::MessageBoxRecorder boxes;
    // User models with trained ranges of their own, so that the visualiser shows which one it read.
    struct UserModel
    {
        const char* name;
        float minHz, maxHz;
    };
    // Each user model gets its own trained frequency range, so the visualiser's box differs for
    // each one.
    for (const auto& [name, minHz, maxHz] : { UserModel { "Alto", 200.0f, 800.0f }, UserModel { "Bass", 50.0f, 300.0f },
                                               UserModel { "Cornet", 300.0f, 1500.0f } })
    {
        klov::test::TimbreModelSpec spec;
        spec.metadataJson = klov::test::fixtureMetadata (std::string (name) + "-time", minHz, maxHz, -70.0f, -10.0f);
        home.addModelFile (juce::String (name) + ".tflite", klov::test::makeTimbreModel (spec));
    }

    KLOVAudioProcessor processor (klov::makePluginVariant (klov::Variant::Instrument));
    auto& entries = processor.getModelLibrary().entries;
    // Eleven entries come before the user models, so the three files sit at indices 11, 12 and 13.
    ASSERT_EQ (entries.size(), 14u);
    const auto firstUserModel = entries[11].name;
    const auto playing = entries[12].name;
    const auto playingTimestamp = entries[12].timestamp;
    // An entry whose model cannot be built, as a file that changed after the scan would give.
    klov::test::TimbreModelSpec unbuildable;
    unbuildable.failsToAllocate = true;
    const auto bytes = klov::test::makeTimbreModel (unbuildable);
    // Appended as the fifteenth entry (index 14), so its selector item has id 15.
    entries.emplace_back ("Stubborn", "stubborn-time", bytes.data(), bytes.size());
    processor.setModel (12);

    ContentComponent content (processor);
    content.setSize (656, 672);
    auto& top = find<TopPanelComponent> (content);
    auto& combo = find<juce::ComboBox> (top);
    auto& visualizer = find<ModelRangeVisualizerComponent> (content);

    // Every view must agree on the playing model: selector id (index + 1) and text, processor
    // index, saved timestamp, and the visualiser's range box, compared with a fresh visualiser of
    // the same size given that entry's metadata.
    const auto expectEverythingNamesThePlayingModel = [&] (int index)
    {
        EXPECT_EQ (combo.getSelectedId(), index + 1);
        EXPECT_EQ (combo.getText(), playing);
        EXPECT_EQ (processor.getCurrentModelIndex(), index);
        EXPECT_EQ (savedTimestamp (processor), playingTimestamp);

        // The range box stands where a view of the playing model's range puts it.
        ModelRangeVisualizerComponent reference (processor);
        reference.setSize (visualizer.getWidth(), visualizer.getHeight());
        // The entry is looked up by name because a refresh can move the playing model to a new
        // index.
        for (const auto& entry : entries)
            if (entry.name == playing)
                reference.setModelRange (readModelMetadata (entry));
        EXPECT_EQ (visualizer.getChildComponent (0)->getBounds(), reference.getChildComponent (0)->getBounds());
    };
    expectEverythingNamesThePlayingModel (12);

    combo.setSelectedId (15); // a pick of the entry that cannot be built
    // Waits for the error box, then gives 50 more turns so that any late reload or notification
    // would show before the checks.
    klov::test::runMessageLoopUntil ([&] { return ! boxes.boxes.empty(); });
    klov::test::runMessageLoop (50);
    ASSERT_EQ (boxes.boxes.size(), 1u);
    EXPECT_EQ (boxes.boxes[0].title, "KLOV - Error loading model: Stubborn");
    expectEverythingNamesThePlayingModel (12);

    // A refresh after a file listed before the playing one was deleted.
    ASSERT_TRUE (home.getModelFolder().getChildFile (firstUserModel + ".tflite").deleteFile());
    // The refresh button is told apart from the other buttons by its look-and-feel class; its
    // onClick is run directly.
    for (auto* child : top.getChildren())
        if (auto* button = dynamic_cast<juce::TextButton*> (child))
            if (dynamic_cast<RefreshButtonLookAndFeel*> (&button->getLookAndFeel()) != nullptr)
                button->onClick();
    klov::test::runMessageLoop (50);
    // 15 entries before the refresh, less the deleted file and the Stubborn entry, which has no
    // file behind it, gives 13.
    ASSERT_EQ (entries.size(), 13u);
    expectEverythingNamesThePlayingModel (11);
}
} // namespace
