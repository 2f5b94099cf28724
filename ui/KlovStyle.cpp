/*
 * Draws the shared panel: the rounded outline is built once, its shadow is drawn, and the panel
 * fill over it covers the shadow except outside the outline.
 */
#include "ui/KlovStyle.h"

namespace klovStyle
{
void drawPanelShadow (juce::Graphics& g, const juce::Path& panelOutline)
{
    juce::DropShadow (juce::Colours::black.withMultipliedAlpha (0.4f), 4, {}).drawForPath (g, panelOutline);
}

void paintPanel (juce::Graphics& g, juce::Rectangle<float> area)
{
    juce::Path panelOutline;
    panelOutline.addRoundedRectangle (area, panelCornerSize);
    drawPanelShadow (g, panelOutline);
    g.setColour (panel);
    g.fillPath (panelOutline);
}
} // namespace klovStyle
