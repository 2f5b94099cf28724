/*
 * Helpers for the editor tests that paint components into software images, compare and locate
 * pixel colours, build synthetic mouse events and pump the JUCE message loop; runMessageLoopUntil
 * polls its condition between short runs of the loop.
 */
#include "tests/support/UiTesting.h"

#include <cmath>

namespace klov::test
{
juce::Image paintComponent (juce::Component& component, juce::Colour background)
{
    // jmax keeps a zero-sized component from giving an empty image; a software image lets
    // getPixelAt read its pixels directly.
    juce::Image image (juce::Image::RGB, juce::jmax (1, component.getWidth()), juce::jmax (1, component.getHeight()),
                       true, juce::SoftwareImageType());
    juce::Graphics g (image);
    g.fillAll (background);
    component.paintEntireComponent (g, false);
    return image;
}

juce::Colour over (juce::Colour colour, juce::Colour background)
{
    // Alpha 128 gives a ≈ 0.502, so red 255 over red 0 rounds to 128.
    const auto a = (double) colour.getAlpha() / 255.0;
    const auto mix = [a] (juce::uint8 top, juce::uint8 bottom)
    { return (juce::uint8) std::lround (a * (double) top + (1.0 - a) * (double) bottom); };
    return juce::Colour (mix (colour.getRed(), background.getRed()), mix (colour.getGreen(), background.getGreen()),
                         mix (colour.getBlue(), background.getBlue()));
}

int colourDistance (juce::Colour a, juce::Colour b)
{
    return juce::jmax (std::abs ((int) a.getRed() - (int) b.getRed()),
                       std::abs ((int) a.getGreen() - (int) b.getGreen()),
                       std::abs ((int) a.getBlue() - (int) b.getBlue()));
}

juce::Rectangle<int> boundsOfPixels (const juce::Image& image, const std::function<bool (juce::Colour)>& matches,
                                     juce::Rectangle<int> area)
{
    if (area.isEmpty())
        area = image.getBounds();
    // The bounds start inverted, so right < left after the scan means that no pixel matched.
    int left = area.getRight(), top = area.getBottom(), right = area.getX() - 1, bottom = area.getY() - 1;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            if (matches (image.getPixelAt (x, y)))
            {
                left = juce::jmin (left, x);
                right = juce::jmax (right, x);
                top = juce::jmin (top, y);
                bottom = juce::jmax (bottom, y);
            }
    if (right < left)
        return {};
    // right and bottom are the last matching pixels, so one is added to each to make the
    // rectangle's edges exclusive.
    return juce::Rectangle<int>::leftTopRightBottom (left, top, right + 1, bottom + 1);
}

juce::MouseEvent mouseEventAt (juce::Component& component, juce::Point<float> position, int numberOfClicks)
{
    const auto now = juce::Time::getCurrentTime();
    // The mouse-down position and time are the event's own, as for a press at that point.
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), position,
                             juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier), 1.0f, 0.0f, 0.0f, 0.0f,
                             0.0f, &component, &component, now, position, now, numberOfClicks, numberOfClicks == 1);
}

void runMessageLoop (int milliseconds)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds);
}

bool runMessageLoopUntil (const std::function<bool()>& done, int timeoutMilliseconds)
{
    const auto end = juce::Time::getMillisecondCounter() + static_cast<juce::uint32> (timeoutMilliseconds);
    // done is checked before any run of the loop, so a condition that already holds returns at
    // once; the timeout is checked only between 5 ms runs.
    while (! done())
    {
        if (juce::Time::getMillisecondCounter() >= end)
            return false;
        runMessageLoop (5);
    }
    return true;
}
} // namespace klov::test
