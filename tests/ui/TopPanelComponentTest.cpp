// The top panel with a real processor: what opening shows, what a pick loads and tells, what a
// refresh does after user model files come and go, its layout and its painted bands.
#include "engine/processor/PluginProcessor.h"
#include "tests/support/MessageBoxRecorder.h"
#include "tests/support/TimbreModelFixture.h"
#include "tests/support/UiTesting.h"
#include "ui/RefreshButtonLookAndFeel.h"
#include "ui/OpenFolderButtonLookAndFeel.h"
#include "ui/TopPanelComponent.h"
#include "variants/PluginVariants.h"

#include <gtest/gtest.h>

using klov::test::ChangeCounter;
using klov::test::colourDistance;
using klov::test::runMessageLoop;
using klov::test::runMessageLoopUntil;

namespace
{
// The fill colours of the header band and the tool band, compared in the paint tests.
const juce::Colour header { 0xff6200ef };
const juce::Colour panel { 0xfff2f2f2 };

// First direct child of type Widget that passes the predicate; an empty predicate accepts any
// child of that type.
template <typename Widget>
Widget& childOf (juce::Component& parent, const std::function<bool (Widget&)>& matches = {})
{
    for (auto* child : parent.getChildren())
        if (auto* widget = dynamic_cast<Widget*> (child); widget != nullptr && (! matches || matches (*widget)))
            return *widget;
    throw std::logic_error ("no such child");
}

// The panel's buttons are told apart by the class of their look-and-feel.
template <typename LookAndFeel>
juce::TextButton& buttonDrawnWith (juce::Component& parent)
{
    return childOf<juce::TextButton> (
        parent, [] (juce::TextButton& b) { return dynamic_cast<LookAndFeel*> (&b.getLookAndFeel()) != nullptr; });
}

class TopPanel : public ::testing::Test
{
protected:
    // Each test gets its own new empty folder as the user model folder and rescans it, so the
    // library starts with only the built-in models.
    void SetUp() override
    {
        folder = juce::File::createTempFile ("models");
        ASSERT_TRUE (folder.createDirectory());
        library().userModelFolder = folder;
        library().rescanUserModels();
    }

    // Removes the folder together with any model files a test wrote into it.
    void TearDown() override { folder.deleteRecursively(); }

    ModelLibrary& library() { return processor.getModelLibrary(); }

    /** A user model file of its own, with the export time name + "-time". */
    void addUserModel (const juce::String& name)
    {
        klov::test::TimbreModelSpec spec;
        spec.metadataJson = klov::test::fixtureMetadata ((name + "-time").toStdString());
        const auto bytes = klov::test::makeTimbreModel (spec);
        ASSERT_TRUE (folder.getChildFile (name + ".tflite").replaceWithData (bytes.data(), bytes.size()));
    }

    juce::String savedTimestamp()
    {
        juce::MemoryBlock block;
        processor.getStateInformation (block);
        const auto xml = juce::AudioProcessor::getXmlFromBinary (block.getData(), static_cast<int> (block.getSize()));
        return xml != nullptr && xml->getChildByName ("modelTimestamp") != nullptr
                   ? xml->getChildByName ("modelTimestamp")->getStringAttribute ("timestamp")
                   : "<none>";
    }

    void removeUserModel (const juce::String& name) { ASSERT_TRUE (folder.getChildFile (name + ".tflite").deleteFile()); }

    /** Counts the selector's handler runs, that is the model loads a pick asks for. */
    void countSelections (juce::ComboBox& combo)
    {
        auto handler = combo.onChange;
        combo.onChange = [this, handler]
        {
            ++selections;
            handler();
        };
    }

    // Constructed before the processor and before any panel a test builds, so every box shown
    // during a test is recorded.
    klov::test::MessageBoxRecorder boxes;
    KLOVAudioProcessor processor { klov::makePluginVariant (klov::Variant::Instrument) };
    juce::File folder;
    int selections = 0;
};

// Opening with index 5 shows id 6; pending messages are run before counting, so a load or change
// message posted during construction would still be caught.
TEST_F (TopPanel, OpeningShowsTheCurrentModelAndLoadsNothing)
{
    processor.setModel (5);
    TopPanelComponent top (processor);
    ChangeCounter changes;
    top.addChangeListener (&changes);
    auto& combo = childOf<juce::ComboBox> (top);
    countSelections (combo);
    runMessageLoop();

    EXPECT_EQ (combo.getSelectedId(), 6);
    EXPECT_EQ (combo.getText(), "Clarinet");
    EXPECT_EQ (combo.getNumItems(), ModelLibrary::numBuiltInModels);
    EXPECT_EQ (selections, 0);
    EXPECT_EQ (changes.calls, 0);
    top.removeAllChangeListeners();
}

TEST_F (TopPanel, PickingAnotherModelLoadsItOnceAndTellsOnceAfterTheIndexChanged)
{
    TopPanelComponent top (processor);
    ChangeCounter changes;
    int indexSeenByListener = -1;
    changes.onChange = [&] { indexSeenByListener = processor.getCurrentModelIndex(); };
    top.addChangeListener (&changes);
    auto& combo = childOf<juce::ComboBox> (top);
    countSelections (combo);

    // setSelectedId notifies asynchronously by default, so the test waits for the change message;
    // id 4 is index 3.
    combo.setSelectedId (4); // what the pop-up list does, with an asynchronous notification
    runMessageLoopUntil ([&] { return changes.calls > 0; });
    runMessageLoop (50); // time for a second notification, which must not come
    EXPECT_EQ (processor.getCurrentModelIndex(), 3);
    EXPECT_EQ (selections, 1);
    EXPECT_EQ (changes.calls, 1);
    // The listener sees index 3, so the processor switched before the change message went out.
    EXPECT_EQ (indexSeenByListener, 3);

    // Setting the id already shown sends no notification, so there is no handler run and no load.
    combo.setSelectedId (4); // the model already selected
    runMessageLoop (50);
    EXPECT_EQ (selections, 1);
    EXPECT_EQ (changes.calls, 1);
    top.removeAllChangeListeners();
}

TEST_F (TopPanel, ASelectionOfNothingChangesNothing)
{
    processor.setModel (2);
    TopPanelComponent top (processor);
    ChangeCounter changes;
    top.addChangeListener (&changes);
    auto& combo = childOf<juce::ComboBox> (top);
    // Id 0 clears the selection; the panel loads nothing and keeps index 2.
    combo.setSelectedId (0);
    runMessageLoop (50);
    EXPECT_EQ (processor.getCurrentModelIndex(), 2);
    EXPECT_EQ (changes.calls, 0);
    top.removeAllChangeListeners();
}

// Entry 1 loses its name: the selector has one item fewer, while "Trumpet" keeps id 3 and "Vowels"
// id 11, so ids stay index + 1.
TEST_F (TopPanel, AnEntryWithoutANameHasNoItemButKeepsTheIdsOfTheOthers)
{
    library().entries[1].name = {};
    TopPanelComponent top (processor);
    auto& combo = childOf<juce::ComboBox> (top);
    EXPECT_EQ (combo.getNumItems(), ModelLibrary::numBuiltInModels - 1);
    EXPECT_EQ (combo.indexOfItemId (2), -1);
    EXPECT_EQ (combo.getItemText (combo.indexOfItemId (3)), "Trumpet");
    EXPECT_EQ (combo.getItemText (combo.indexOfItemId (11)), "Vowels");
}

// Two user files give 13 entries and the last one plays. After its file is deleted and the panel
// refreshed, the selector jumps to id 1 at once, but the load of index 0 waits for a later turn of
// the loop.
TEST_F (TopPanel, RefreshAfterTheSelectedUserModelWasDeletedFallsBackToTheFirstModelLater)
{
    addUserModel ("Cello");
    addUserModel ("Oboe");
    library().rescanUserModels();
    ASSERT_EQ (library().entries.size(), 13u);
    const auto last = library().entries[12].name;
    processor.setModel (12);

    TopPanelComponent top (processor);
    ChangeCounter changes;
    int indexSeenByListener = -1;
    changes.onChange = [&] { indexSeenByListener = processor.getCurrentModelIndex(); };
    top.addChangeListener (&changes);
    auto& combo = childOf<juce::ComboBox> (top);
    countSelections (combo);
    EXPECT_EQ (combo.getText(), last);

    removeUserModel (last);
    buttonDrawnWith<RefreshButtonLookAndFeel> (top).onClick();
    EXPECT_EQ (combo.getSelectedId(), 1);
    EXPECT_EQ (combo.getText(), "Flute");
    EXPECT_EQ (processor.getCurrentModelIndex(), 12) << "loaded on a later turn of the message loop";
    EXPECT_EQ (changes.calls, 0);
    EXPECT_EQ (savedTimestamp(), last + "-time") << "until then the removed model plays, and the state names it";

    // Once that turn comes there is exactly one load and one change message, and the state names
    // the first entry.
    runMessageLoopUntil ([&] { return changes.calls > 0; });
    runMessageLoop (50);
    EXPECT_EQ (processor.getCurrentModelIndex(), 0);
    EXPECT_EQ (selections, 1);
    EXPECT_EQ (changes.calls, 1);
    EXPECT_EQ (indexSeenByListener, 0);
    EXPECT_EQ (savedTimestamp(), library().entries[0].timestamp);
    top.removeAllChangeListeners();
}

// Three user files give 14 entries; removing the one at index 11 leaves 13, and the playing model
// moves from 12 to 11 with no load and no change message.
TEST_F (TopPanel, RefreshAfterAnEarlierUserModelWasDeletedFollowsThePlayingModelAndLoadsNothing)
{
    for (const auto* name : { "Cello", "Oboe", "Harp" })
        addUserModel (name);
    library().rescanUserModels();
    ASSERT_EQ (library().entries.size(), 14u);
    const auto first = library().entries[11].name;
    const auto playing = library().entries[12].name;
    processor.setModel (12);

    TopPanelComponent top (processor);
    ChangeCounter changes;
    top.addChangeListener (&changes);
    auto& combo = childOf<juce::ComboBox> (top);
    countSelections (combo);

    removeUserModel (first);
    buttonDrawnWith<RefreshButtonLookAndFeel> (top).onClick();
    runMessageLoop (50);
    ASSERT_EQ (library().entries.size(), 13u);
    ASSERT_EQ (library().entries[11].name, playing) << "it moved down by one";
    EXPECT_EQ (combo.getSelectedId(), 12);
    EXPECT_EQ (combo.getText(), playing);
    EXPECT_EQ (combo.getNumItems(), 13);
    EXPECT_EQ (processor.getCurrentModelIndex(), 11);
    EXPECT_EQ (savedTimestamp(), playing + "-time");
    EXPECT_EQ (selections, 0);
    EXPECT_EQ (changes.calls, 0);
    top.removeAllChangeListeners();
}

// The unbuildable entry is appended at index 11, so the pick is id 12; the failed load shows one
// warning box and puts the selector back on id 3, the playing index 2.
TEST_F (TopPanel, APickWhoseModelFailsToLoadShowsABoxAndReturnsTheSelectorToThePlayingModel)
{
    // An entry that the library holds but whose model cannot be built.
    klov::test::TimbreModelSpec spec;
    spec.failsToAllocate = true;
    const auto bytes = klov::test::makeTimbreModel (spec);
    library().entries.emplace_back ("Stubborn", "stubborn-time", bytes.data(), bytes.size());
    processor.setModel (2);

    TopPanelComponent top (processor);
    ChangeCounter changes;
    top.addChangeListener (&changes);
    auto& combo = childOf<juce::ComboBox> (top);
    countSelections (combo);

    combo.setSelectedId (12); // what the pop-up list does
    runMessageLoopUntil ([&] { return ! boxes.boxes.empty(); });
    runMessageLoop (50);
    EXPECT_EQ (selections, 1);
    ASSERT_EQ (boxes.boxes.size(), 1u);
    EXPECT_EQ (boxes.boxes[0].icon, juce::MessageBoxIconType::WarningIcon);
    EXPECT_EQ (boxes.boxes[0].title, "KLOV - Error loading model: Stubborn");
    EXPECT_EQ (boxes.boxes[0].message, "Failed to load model.\n");
    EXPECT_EQ (combo.getSelectedId(), 3);
    EXPECT_EQ (combo.getText(), "Trumpet");
    EXPECT_EQ (processor.getCurrentModelIndex(), 2);
    EXPECT_EQ (savedTimestamp(), library().entries[2].timestamp);
    EXPECT_EQ (changes.calls, 0) << "the model shown before is still the one that plays";

    // More turns of the loop prove that setting the selector back did not run the handler again.
    runMessageLoop (50);
    EXPECT_EQ (selections, 1) << "putting the selector back loads nothing";
    top.removeAllChangeListeners();
}

// After a refresh that finds the same file, the selection stays on id 12 and nothing is loaded.
TEST_F (TopPanel, RefreshWithAnUnchangedFolderKeepsTheSelectionAndLoadsNothing)
{
    addUserModel ("Cello");
    library().rescanUserModels();
    processor.setModel (11);
    TopPanelComponent top (processor);
    ChangeCounter changes;
    top.addChangeListener (&changes);
    auto& combo = childOf<juce::ComboBox> (top);
    countSelections (combo);

    buttonDrawnWith<RefreshButtonLookAndFeel> (top).onClick();
    runMessageLoop (50);
    EXPECT_EQ (combo.getSelectedId(), 12);
    EXPECT_EQ (combo.getText(), "Cello");
    EXPECT_EQ (selections, 0);
    EXPECT_EQ (changes.calls, 0);
    top.removeAllChangeListeners();
}

// A click with the user folder missing must not create it.
TEST_F (TopPanel, OpenFolderWithAMissingFolderDoesNothing)
{
    const auto missing = folder.getChildFile ("not here");
    library().userModelFolder = missing;
    TopPanelComponent top (processor);
    buttonDrawnWith<OpenFolderButtonLookAndFeel> (top).onClick();
    EXPECT_FALSE (missing.exists());
}

// Both links are file URLs to Resources/README.md, each with its own anchor.
TEST_F (TopPanel, LinksPointAtTheReadmeBesideTheModule)
{
    for (const auto& link : { TopPanelComponent::getHelpPageLink(), TopPanelComponent::getTrainingPageLink() })
    {
        EXPECT_TRUE (link.isLocalFile()) << link.toString (true);
        EXPECT_TRUE (link.toString (true).startsWith ("file://")) << link.toString (true);
        EXPECT_TRUE (link.getLocalFile().getFullPathName().endsWith ("/Resources/README.md")) << link.toString (true);
    }
    EXPECT_TRUE (TopPanelComponent::getHelpPageLink().toString (true).endsWith ("README.md#using-the-editor"));
    EXPECT_TRUE (TopPanelComponent::getTrainingPageLink().toString (true).endsWith ("README.md#training-a-model-of-your-own"));
}

TEST_F (TopPanel, ToolRowIsCentredInTheToolBandAndTheHeaderHoldsInfoAndVersion)
{
    TopPanelComponent top (processor);
    top.setSize (656, 165);
    // Tool band (8, 100, 640, 61): the row of 230 + 24 + 24 + 120 pixels and eight 8-pixel
    // margins (462) starts at 8 + (640 - 462) / 2 = 97; each item is centred vertically.
    EXPECT_EQ (childOf<juce::ComboBox> (top).getBounds(), juce::Rectangle<int> (105, 118, 230, 24));
    // Each item starts 16 pixels after the previous one ends, a margin on each side: 105 + 230 +
    // 16 = 351, then 391 and 431; y 118 is 100 + (61 - 24) / 2, rounded down.
    EXPECT_EQ (buttonDrawnWith<OpenFolderButtonLookAndFeel> (top).getBounds(), juce::Rectangle<int> (351, 118, 24, 24));
    EXPECT_EQ (buttonDrawnWith<RefreshButtonLookAndFeel> (top).getBounds(), juce::Rectangle<int> (391, 118, 24, 24));
    EXPECT_EQ (childOf<juce::TextButton> (top, [] (auto& b) { return b.getButtonText() == "Train New Model"; }).getBounds(),
               juce::Rectangle<int> (431, 118, 120, 24));
    // Header band (8, 4, 640, 96): info at the top right, version at the bottom right.
    EXPECT_EQ (buttonDrawnWith<InfoButtonLookAndFeel> (top).getBounds(), juce::Rectangle<int> (616, 12, 24, 24));
    // The version text is the panel's only Label, so the first Label child is it.
    auto& version = childOf<juce::Label> (top);
    EXPECT_EQ (version.getText(), "Version 1.1.0");
    // x 520 is 648 - 8 - 120 and y 76 is 100 - 24; the info button's 616 is likewise 648 - 8 - 24.
    EXPECT_EQ (version.getBounds(), juce::Rectangle<int> (520, 76, 120, 24));
}

bool isLogoPixel (juce::Colour c)
{
    return c.getGreen() > 150; // the header has no green; the logo is light grey
}

// The header band runs from y 4 to 100 and the tool band from 100 to 161 (165 - 4), inside a
// shadowed panel with rounded corners.
TEST_F (TopPanel, PaintsAShadowedPanelOfAHeaderBandOverAToolBandWithTheLogoCentredInItsArea)
{
    TopPanelComponent top (processor);
    top.setSize (656, 165);
    const auto image = klov::test::paintComponent (top);
    const auto at = [&image] (int x, int y) { return image.getPixelAt (x, y); };

    EXPECT_EQ (colourDistance (at (300, 50), header), 0);
    EXPECT_EQ (colourDistance (at (300, 99), header), 0) << "header band ends at y = 100";
    EXPECT_EQ (colourDistance (at (300, 100), panel), 0) << "tool band starts at y = 100";
    EXPECT_EQ (colourDistance (at (30, 160), panel), 0) << "tool band reaches the bottom";
    EXPECT_NE (colourDistance (at (8, 4), header), 0) << "round top-left corner";
    EXPECT_NE (colourDistance (at (647, 160), panel), 0) << "round bottom-right corner";
    EXPECT_LT (at (300, 2).getRed(), 250) << "shadow above the panel";
    EXPECT_LT (at (6, 80).getRed(), 250) << "shadow left of the panel";
    EXPECT_EQ (colourDistance (at (300, 0), juce::Colours::white) < 30, true) << "the shadow fades out";

    // Logo area (38, 12, 134, 80): the logo is scaled to fit and centred in it.
    const auto logo = klov::test::boundsOfPixels (image, isLogoPixel, { 30, 8, 170, 90 }); // header colour only
    // 105 and 52 are the centre of the logo area (38 + 134 / 2, 12 + 80 / 2); the half pixel
    // allows for rounding in the scaling.
    EXPECT_NEAR (logo.getCentreX(), 38 + 67, 1.5);
    EXPECT_NEAR (logo.getCentreY(), 12 + 40, 1.5);
    EXPECT_GE (logo.getX(), 37);
    EXPECT_LE (logo.getRight(), 38 + 134 + 1);
    EXPECT_GE (logo.getY(), 11);
    EXPECT_LE (logo.getBottom(), 12 + 80 + 1);
    // Scaling keeps the aspect ratio, so only one side fills its area, within two pixels.
    EXPECT_TRUE (logo.getWidth() >= 132 || logo.getHeight() >= 78) << "fits one side: " << logo.toString();
}

TEST_F (TopPanel, AShorterPanelPaintsTheToolBandOverTheHeaderBand)
{
    TopPanelComponent top (processor);
    top.setSize (656, 120); // inner height 112: header 4..100, tool band 55..116
    const auto image = klov::test::paintComponent (top);
    // The tool band is painted after the header, so where they overlap, at y 70, the panel colour
    // wins, while y 50 stays header.
    EXPECT_EQ (colourDistance (image.getPixelAt (300, 50), header), 0);
    EXPECT_EQ (colourDistance (image.getPixelAt (300, 70), panel), 0);
}

TEST_F (TopPanel, ALogoAreaWithoutRoomKeepsTheLogosLastPlacement)
{
    TopPanelComponent top (processor);
    top.setSize (656, 165);
    auto& logo = childOf<juce::OwningDrawableComponent> (top);
    const auto placed = logo.getTransform();
    top.setSize (656, 20); // header height 12: no logo area left
    // With no room for the logo area its transform stays as it was, not recomputed for the smaller
    // size.
    EXPECT_TRUE (logo.getTransform() == placed);
}
} // namespace
