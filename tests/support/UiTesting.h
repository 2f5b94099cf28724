#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

// Helpers for the editor tests: painting components into images, reading pixels, making mouse
// events and letting the message loop run.
namespace klov::test
{
/** The component and its children painted into an RGB image of its size over a background,
    as a window would show it. */
juce::Image paintComponent (juce::Component& component, juce::Colour background = juce::Colours::white);

/** A colour composited over an opaque background, computed in double precision (source-over). */
juce::Colour over (juce::Colour colour, juce::Colour background);

/** Largest difference of the red, green and blue bytes. */
int colourDistance (juce::Colour a, juce::Colour b);

/** The smallest rectangle holding every pixel that matches, empty when none does. */
juce::Rectangle<int> boundsOfPixels (const juce::Image& image, const std::function<bool (juce::Colour)>& matches,
                                     juce::Rectangle<int> area = {});

/** A mouse event at a position in the component's coordinates, from the desktop's main mouse
    source, with the left button down. */
juce::MouseEvent mouseEventAt (juce::Component& component, juce::Point<float> position, int numberOfClicks = 1);

/** Runs the message loop for a while, so that asynchronous messages are delivered. */
void runMessageLoop (int milliseconds = 20);

/** Runs the message loop until `done` holds or `timeoutMilliseconds` have passed, for a message
    whose work (a model load) takes as long as the machine makes it; returns whether it held. */
bool runMessageLoopUntil (const std::function<bool()>& done, int timeoutMilliseconds = 10000);

/** A change listener that counts its callbacks and can look at the world at each one. */
struct ChangeCounter : juce::ChangeListener
{
    void changeListenerCallback (juce::ChangeBroadcaster*) override
    {
        ++calls;
        if (onChange)
            onChange();
    }

    int calls = 0;
    std::function<void()> onChange;
};
} // namespace klov::test
