/*
 * Builds the editor's top panel: a header band with the logo, version and help button, and a tool
 * band with the model picker and buttons to open the user model folder, rescan the library and
 * open the training notes. The picker lists the processor's model library with item id equal to
 * library index + 1. A pick asks the processor to load that model and sends a change message only
 * if the load succeeds. Refresh rescans the library and rebuilds the list, falling back to the
 * first item when the playing model has gone. Help and training open sections of the README in the
 * plug-in bundle.
 */
#include "ui/TopPanelComponent.h"

#include "engine/processor/PluginProcessor.h"
#include "resources/KlovIcons.h"
#include "ui/HaldenSans.h"
#include "ui/KlovStyle.h"

namespace
{
using klovStyle::white;
using klovStyle::accent;
using klovStyle::header;
using klovStyle::panel;
using klovStyle::text;
using klovStyle::grid;

/** The README installed in the plug-in bundle's resources, at one of its sections. The module is
    <bundle>/Contents/<architecture>/<name>.so, so the resources lie two folders up. */
juce::URL readmeSection (const juce::String& anchor)
{
    // In a plug-in, JUCE gives the module's own file here rather than the host's, which is what
    // makes the relative path to Resources work.
    const auto module = juce::File::getSpecialLocation (juce::File::currentExecutableFile);
    const auto readme = module.getParentDirectory().getParentDirectory().getChildFile ("Resources/README.md");
    return juce::URL (readme).withAnchor (anchor);
}

std::unique_ptr<juce::TextButton> makeButton (const juce::String& name)
{
    return std::make_unique<juce::TextButton> (name);
}
} // namespace

TopPanelComponent::TopPanelComponent (KLOVAudioProcessor& processorToUse)
    : processor (processorToUse)
{
    modelComboBox = std::make_unique<juce::ComboBox> ("new combo box");
    addAndMakeVisible (*modelComboBox);
    modelComboBox->setEditableText (false);
    modelComboBox->setJustificationType (juce::Justification::centredLeft);
    modelComboBox->setTextWhenNothingSelected ({});
    modelComboBox->setTextWhenNoChoicesAvailable (juce::translate ("(no choices)"));
    // Only a user pick or the asynchronous fallback in refreshModels reaches this handler; every
    // other setSelectedId call here uses dontSendNotification.
    modelComboBox->onChange = [this] { selectModelFromComboBox(); };
    modelComboBox->setLookAndFeel (&lookAndFeel);
    modelComboBox->setColour (juce::ComboBox::backgroundColourId, white);
    modelComboBox->setColour (juce::ComboBox::outlineColourId, grid);
    modelComboBox->setColour (juce::ComboBox::textColourId, text);
    modelComboBox->setColour (juce::ComboBox::arrowColourId, accent);

    // Show the model that is playing; loading happens only on a pick.
    populateModelList();
    // Item ids are library index + 1, so a playing model at index 2 shows as id 3.
    modelComboBox->setSelectedId (processor.getCurrentModelIndex() + 1, juce::dontSendNotification);

    // These colours go on the same look-and-feel the combo box uses, so its drop-down list is
    // drawn with them.
    lookAndFeel.setColour (juce::PopupMenu::backgroundColourId, white);
    lookAndFeel.setColour (juce::PopupMenu::highlightedBackgroundColourId, accent.withMultipliedAlpha (0.13f));
    lookAndFeel.setColour (juce::PopupMenu::textColourId, text);
    lookAndFeel.setColour (juce::PopupMenu::highlightedTextColourId, accent);

    // Placed by the drawn extent of its shapes, not by its view box.
    logo = juce::OwningDrawableComponent::create (
        juce::Drawable::createFromImageData (KlovIcons::logo_thin_svg, (size_t) KlovIcons::logo_thin_svgSize),
        juce::BoundsToEnclose::drawableBounds);
    addAndMakeVisible (*logo);

    versionLabel = std::make_unique<juce::Label> ("new label", juce::translate ("Version ") + KLOV_VERSION_STRING);
    addAndMakeVisible (*versionLabel);
    versionLabel->setFont (makeHaldenSans (10.0f));
    versionLabel->setJustificationType (juce::Justification::right);
    versionLabel->setEditable (false, false, false);
    versionLabel->setColour (juce::Label::textColourId, panel.withAlpha (0.5f));

    openFolderButton = makeButton ({});
    addAndMakeVisible (*openFolderButton);
    openFolderButton->setLookAndFeel (&openFolderButtonLookAndFeel);
    openFolderButton->onClick = [this] { openModelFolder(); };
    openFolderButton->setColour (juce::TextButton::buttonColourId, accent);

    refreshButton = makeButton ({});
    addAndMakeVisible (*refreshButton);
    refreshButton->setLookAndFeel (&refreshButtonLookAndFeel);
    refreshButton->onClick = [this] { refreshModels(); };
    refreshButton->setColour (juce::TextButton::buttonColourId, accent);

    trainButton = makeButton ("Train New Model");
    addAndMakeVisible (*trainButton);
    trainButton->setLookAndFeel (&lookAndFeel);
    // openTrainingPage and openHelpPage are static, so these handlers capture nothing, unlike the
    // folder and refresh handlers.
    trainButton->onClick = [] { openTrainingPage(); };
    trainButton->setColour (juce::TextButton::buttonColourId, accent);
    trainButton->setColour (juce::TextButton::buttonOnColourId, accent);
    trainButton->setColour (juce::TextButton::textColourOnId, panel);
    trainButton->setColour (juce::TextButton::textColourOffId, panel);
    trainButton->setColour (juce::ComboBox::outlineColourId, accent);

    // On the header band the info button shows only its icon.
    infoButton = makeButton ({});
    addAndMakeVisible (*infoButton);
    infoButton->setLookAndFeel (&infoButtonLookAndFeel);
    infoButton->onClick = [] { openHelpPage(); };
    infoButton->setColour (juce::TextButton::buttonColourId, header);
}

TopPanelComponent::~TopPanelComponent()
{
    // Every widget goes before the look-and-feel it is drawn with.
    modelComboBox.reset();
    logo.reset();
    openFolderButton.reset();
    refreshButton.reset();
    infoButton.reset();
    trainButton.reset();
}

juce::URL TopPanelComponent::getHelpPageLink()
{
    return readmeSection ("using-the-editor");
}

juce::URL TopPanelComponent::getTrainingPageLink()
{
    return readmeSection ("training-a-model-of-your-own");
}

void TopPanelComponent::populateModelList()
{
    // Clearing without notification also drops the selection without calling onChange, so a
    // rebuild never starts a model load.
    modelComboBox->clear (juce::dontSendNotification);

    // Item ids stay index + 1, also past an entry without a name.
    int id = 1;
    for (const auto& entry : processor.getModelLibrary().entries)
    {
        // A nameless entry gets no item but still uses up its id: for entries A, an empty name and
        // B, the items are A with id 1 and B with id 3.
        if (entry.name.isNotEmpty())
            modelComboBox->addItem (entry.name, id);
        ++id;
    }
}

void TopPanelComponent::selectModelFromComboBox()
{
    const auto id = modelComboBox->getSelectedId();
    // getSelectedId gives 0 when no item is selected, and there is then no library index to load.
    if (id < 1)
        return;

    // setModel takes the library index, id - 1; a false return counts as a failed load.
    if (! processor.setModel (id - 1))
    {
        // The model that played before plays on: say why the pick changed nothing, and show
        // that model again.
        const auto& entry = processor.getModelLibrary().entries[static_cast<size_t> (id - 1)];
        ModelLibrary::showModelLoadError (entry.name, { "Failed to load model.\n" });
        // Restored silently, so onChange does not run again and retry the failed load.
        modelComboBox->setSelectedId (processor.getCurrentModelIndex() + 1, juce::dontSendNotification);
        return;
    }
    // ChangeBroadcaster delivers this message asynchronously, on the message thread.
    sendChangeMessage();
}

void TopPanelComponent::openModelFolder()
{
    const auto folder = processor.getModelLibrary().userModelFolder;
    // An empty path or a missing folder opens nothing and reports nothing; startAsProcess on a
    // folder opens it in the system's file browser.
    if (folder.getFullPathName().isNotEmpty() && folder.exists())
        folder.startAsProcess();
}

void TopPanelComponent::refreshModels()
{
    // The result says whether the playing model survived the rescan; the list is rebuilt either
    // way before acting on it.
    const bool stillListed = processor.rescanModelLibrary();
    populateModelList();

    if (! stillListed)
    {
        // The playing model is gone: fall back to the first built-in model on a later turn of
        // the message loop, which loads it and tells the listeners.
        modelComboBox->setSelectedId (1, juce::sendNotificationAsync);
        return;
    }

    // The list was rebuilt: show the playing model wherever it now stands, without loading it.
    modelComboBox->setSelectedId (processor.getCurrentModelIndex() + 1, juce::dontSendNotification);
}

void TopPanelComponent::openTrainingPage()
{
    getTrainingPageLink().launchInDefaultBrowser();
}

void TopPanelComponent::openHelpPage()
{
    getHelpPageLink().launchInDefaultBrowser();
}

void TopPanelComponent::resized()
{
    // The panel is inset 8 pixels at the sides and 4 at top and bottom, the same inset paint
    // draws; a 640 × 200 panel has a 624 × 192 inner area.
    const auto innerW = juce::jmax (0, getWidth() - 16);
    const auto innerH = juce::jmax (0, getHeight() - 8);
    const juce::Rectangle<int> headerBand (8, 4, innerW, juce::jmin (96, innerH));
    const auto toolHeight = juce::jmin (61, innerH);
    // The tool band is the bottom 61 pixels of the inner area: at 640 × 200 it spans y 135 to 196,
    // below a header band from y 4 to 100.
    const juce::Rectangle<int> toolBand (8, 4 + innerH - toolHeight, innerW, toolHeight);

    juce::FlexBox toolRow;
    toolRow.flexDirection = juce::FlexBox::Direction::row;
    toolRow.flexWrap = juce::FlexBox::Wrap::noWrap;
    toolRow.alignContent = juce::FlexBox::AlignContent::stretch;
    toolRow.alignItems = juce::FlexBox::AlignItems::stretch;
    toolRow.justifyContent = juce::FlexBox::JustifyContent::center;
    // Each tool is 24 pixels high, centred in the band with 8-pixel margins; the row needs 398 +
    // 64 = 462 pixels, and in a narrower band FlexBox shrinks the items.
    const auto toolItem = [] (juce::Component& c, float width)
    {
        return juce::FlexItem (c).withWidth (width).withHeight (24.0f).withMargin (8.0f).withAlignSelf (
            juce::FlexItem::AlignSelf::center);
    };
    toolRow.items.add (toolItem (*modelComboBox, 230.0f));
    toolRow.items.add (toolItem (*openFolderButton, 24.0f));
    toolRow.items.add (toolItem (*refreshButton, 24.0f));
    toolRow.items.add (toolItem (*trainButton, 120.0f));
    toolRow.performLayout (toolBand.toFloat());

    // The logo sits in the header's next 150 pixels after a 22-pixel inset, scaled to fit and
    // centred; with no room it keeps its previous placement.
    const auto m = juce::jmin (22, innerW);
    const juce::Rectangle<float> logoArea ((float) (8 + m + 8), 12.0f,
                                           (float) juce::jmax (0, juce::jmin (150, innerW - m) - 16),
                                           (float) juce::jmax (0, juce::jmin (96, innerH) - 16));
    if (logoArea.getWidth() > 0.0f && logoArea.getHeight() > 0.0f)
        logo->setTransform (juce::RectanglePlacement (juce::RectanglePlacement::centred)
                                .getTransformToFit (logo->getDrawable().getDrawableBounds(), logoArea));

    juce::FlexBox headerColumn;
    headerColumn.flexDirection = juce::FlexBox::Direction::column;
    headerColumn.flexWrap = juce::FlexBox::Wrap::noWrap;
    headerColumn.alignContent = juce::FlexBox::AlignContent::stretch;
    headerColumn.alignItems = juce::FlexBox::AlignItems::stretch;
    headerColumn.justifyContent = juce::FlexBox::JustifyContent::spaceBetween;
    // spaceBetween puts the info button at the top of the header and the version label at its
    // bottom, both pushed to the right edge by flexEnd.
    headerColumn.items.add (juce::FlexItem (*infoButton).withWidth (24.0f).withHeight (24.0f).withMargin (8.0f).withAlignSelf (
        juce::FlexItem::AlignSelf::flexEnd));
    // The margin order is top, right, bottom, left: 4 above, 8 from the right and none below, so
    // the label rests on the header's lower edge.
    headerColumn.items.add (juce::FlexItem (*versionLabel)
                                .withWidth (120.0f)
                                .withHeight (24.0f)
                                .withMargin (juce::FlexItem::Margin (4.0f, 8.0f, 0.0f, 0.0f))
                                .withAlignSelf (juce::FlexItem::AlignSelf::flexEnd));
    headerColumn.performLayout (headerBand.toFloat());
}

void TopPanelComponent::paint (juce::Graphics& g)
{
    // This repeats the geometry of resized in floats, so the painted bands line up with the
    // laid-out widgets.
    const auto innerW = (float) juce::jmax (0, getWidth() - 16);
    const auto innerH = (float) juce::jmax (0, getHeight() - 8);
    const auto headerHeight = juce::jmin (96.0f, innerH);
    const auto toolHeight = juce::jmin (61.0f, innerH);

    juce::Path outline;
    outline.addRoundedRectangle (8.0f, 4.0f, innerW, innerH, 10.0f);
    klovStyle::drawPanelShadow (g, outline);

    juce::Path headerPath;
    // Only the top corners are rounded, so the header's lower edge is square.
    headerPath.addRoundedRectangle (8.0f, 4.0f, innerW, headerHeight, 10.0f, 10.0f, true, true, false, false);
    g.setColour (header);
    g.fillPath (headerPath);

    juce::Path toolPath;
    // Only the bottom corners are rounded. Below an inner height of 157 the header and tool fills
    // overlap, and the tool fill, drawn last, covers the overlap.
    toolPath.addRoundedRectangle (8.0f, 4.0f + innerH - toolHeight, innerW, toolHeight, 10.0f, 10.0f, false, false,
                                  true, true);
    g.setColour (panel);
    g.fillPath (toolPath);
}
