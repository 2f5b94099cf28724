#pragma once

#include <juce_graphics/juce_graphics.h>

/** The editor's text face: the family "Halden Sans" requested by name, style "Regular", with an
    extra kerning (tracking) of 0.025 of the height. JUCE substitutes its default sans-serif face
    when the family is not installed. The height is a JUCE font height measured with the legacy
    metrics that JUCE's former font constructors used, so text keeps the size the layout was
    drawn for. Message thread; allocates. */
juce::Font makeHaldenSans (float height);
