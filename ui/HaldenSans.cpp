/*
 * Builds the font on every call from family name, style, kerning and legacy metrics; nothing is
 * cached.
 */
#include "ui/HaldenSans.h"

juce::Font makeHaldenSans (float height)
{
    return juce::Font (juce::FontOptions ("Halden Sans", height, juce::Font::plain)
                           .withStyle ("Regular")
                           .withKerningFactor (0.025f)
                           .withMetricsKind (juce::TypefaceMetricsKind::legacy));
}
