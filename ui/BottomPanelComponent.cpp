/*
 * Builds one page of rotary controls for each group of the processor's parameter definitions and
 * binds each control to its parameter through a slider attachment. A segmented selector along the
 * bottom chooses which page is visible. The constructor creates every control hidden, then shows
 * the first group through selectionChanged, which is the same method the selector calls as a
 * listener. resized lays all pages out on one shared area, and the destructor releases the
 * attachments before the sliders they point at.
 */
#include "ui/BottomPanelComponent.h"

#include "engine/processor/PluginProcessor.h"
#include "ui/KlovStyle.h"

BottomPanelComponent::BottomPanelComponent (KLOVAudioProcessor& processorToUse)
    : processor (processorToUse)
{
    // groupNames keeps the order in which the definitions list the groups, for the selector's
    // buttons, while sliderGroups, being a std::map, keys its pages by name.
    std::vector<juce::String> groupNames;
    for (const auto& [groupName, rows] : processor.getParameterDefinitions())
    {
        groupNames.push_back (groupName);
        auto& controls = sliderGroups[groupName];
        for (const auto& row : rows)
        {
            auto control = std::make_unique<SliderWithDynamicLabel> (row);
            // Added hidden; only selectionChanged makes a control visible.
            addChildComponent (*control);
            // The attachment keeps slider and parameter in step even while the control's page is
            // hidden, so switching pages never shows a stale value.
            attachments.push_back (std::make_unique<juce::AudioProcessorValueTreeState::SliderAttachment> (
                processor.getParameterState(), row.id, *control->slider));
            controls.push_back (std::move (control));
        }
    }

    groupSelector = std::make_unique<RadioButtonGroupGomponent> (groupNames);
    addAndMakeVisible (*groupSelector);
    groupSelector->addListener (this);

    // With no groups there are no controls and nothing to show.
    if (! groupNames.empty())
        selectionChanged (groupNames.front());
}

BottomPanelComponent::~BottomPanelComponent()
{
    // Attachments hold on to their sliders, so they go first.
    attachments.clear();
    sliderGroups.clear();
    // The listener is removed before the selector is destroyed, so nothing calls back into a
    // half-destroyed panel.
    groupSelector->removeListener (this);
    groupSelector.reset();
}

void BottomPanelComponent::selectionChanged (const juce::String& groupName)
{
    const auto selected = sliderGroups.find (groupName);
    if (selected == sliderGroups.end())
        return;

    for (auto& control : selected->second)
        control->setVisible (true);

    // Every control of every other group is hidden, so exactly one page shows after each call with
    // a known name.
    for (auto& [name, controls] : sliderGroups)
        if (name != groupName)
            for (auto& control : controls)
                control->setVisible (false);
}

void BottomPanelComponent::resized()
{
    const auto width = getWidth();
    const auto height = getHeight();
    // The selector takes the bottom 48 pixels, or the whole height if the panel is shorter; a
    // panel 200 high leaves a page area 152 high.
    const auto selectorHeight = juce::jmin (48, height);
    groupSelector->setBounds (0, height - selectorHeight, width, selectorHeight);

    // Every page is laid out on the same area, hidden ones too, so a page switch needs no layout.
    const juce::Rectangle<float> pageArea (0.0f, 0.0f, (float) width, (float) (height - selectorHeight));
    for (auto& [name, controls] : sliderGroups)
    {
        juce::FlexBox page;
        page.flexDirection = juce::FlexBox::Direction::row;
        page.flexWrap = juce::FlexBox::Wrap::noWrap;
        page.justifyContent = juce::FlexBox::JustifyContent::center;
        for (auto& control : controls)
            page.items.add (juce::FlexItem (*control).withWidth (128.0f).withHeight (128.0f).withAlignSelf (
                juce::FlexItem::AlignSelf::center));
        page.performLayout (pageArea);
    }
}

void BottomPanelComponent::paint (juce::Graphics& g)
{
    // The panel is inset 8 pixels at the sides and 4 at top and bottom; jmax stops the size from
    // going negative below 16 by 8.
    klovStyle::paintPanel (g, { 8.0f, 4.0f, (float) juce::jmax (0, getWidth() - 16),
                                (float) juce::jmax (0, getHeight() - 8) });
}
