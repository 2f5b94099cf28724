#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** The look every part of the editor shares: its colours and the rounded, shadowed panel each
    band is drawn on. */
namespace klovStyle
{
inline const juce::Colour white { 0xffffffff };
inline const juce::Colour accent { 0xff6236ff };
inline const juce::Colour header { 0xff6200ef };
inline const juce::Colour panel { 0xfff2f2f2 };
inline const juce::Colour text { 0xb3000000 };
inline const juce::Colour grid { 0x25000000 };
inline const juce::Colour outline { 0xffacacac };

constexpr float panelCornerSize = 10.0f;

/** The soft shadow under a panel's outline: black at 40 %, radius 4, no offset. */
void drawPanelShadow (juce::Graphics& g, const juce::Path& panelOutline);

/** A whole panel: a rounded rectangle (corner 10) over the area, its shadow, then the panel
    colour. Message thread, while painting. */
void paintPanel (juce::Graphics& g, juce::Rectangle<float> area);
} // namespace klovStyle
