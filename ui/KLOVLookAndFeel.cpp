/*
 * Implements the editor's look-and-feel overrides: flat rounded buttons that merge along connected
 * edges, a white combo box with an accent arrow zone and a chevron, and rotary sliders drawn as a
 * grey track with an accent value arc and thumb. Every font comes from getUiFont. Button fills
 * come from getButtonBaseColour, which the icon button face also calls.
 */
#include "ui/KLOVLookAndFeel.h"

#include "ui/HaldenSans.h"
#include "ui/KlovStyle.h"

namespace
{
using klovStyle::white;
using klovStyle::accent;
using klovStyle::grid;
using klovStyle::panel;
using klovStyle::outline;
// Corner radius shared by buttons and the combo box.
constexpr float cornerSize = 4.0f;
} // namespace

juce::Font KLOVLookAndFeel::getUiFont() const
{
    return makeHaldenSans (13.0f);
}

juce::Font KLOVLookAndFeel::getTextButtonFont (juce::TextButton&, int)
{
    return getUiFont();
}

juce::Font KLOVLookAndFeel::getPopupMenuFont()
{
    return getUiFont();
}

juce::Font KLOVLookAndFeel::getComboBoxFont (juce::ComboBox&)
{
    return getUiFont();
}

juce::Colour KLOVLookAndFeel::getButtonBaseColour (const juce::Button& button, juce::Colour backgroundColour,
                                                   bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown)
{
    // Pressed is checked before highlighted, so a pressed button under the mouse gets the stronger
    // 0.2 contrast.
    auto colour = backgroundColour.withMultipliedAlpha (button.isEnabled() ? 1.0f : 0.5f);
    if (shouldDrawButtonAsDown)
        return colour.contrasting (0.2f);
    if (shouldDrawButtonAsHighlighted)
        return colour.contrasting (0.1f);
    return colour;
}

void KLOVLookAndFeel::drawButtonBackground (juce::Graphics& g, juce::Button& button,
                                            const juce::Colour& backgroundColour,
                                            bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown)
{
    // The half-pixel inset keeps the 0.5-wide outline, which is stroked on the path's centre line,
    // within the button's bounds.
    const auto bounds = button.getLocalBounds().toFloat().reduced (0.5f);
    const auto base = getButtonBaseColour (button, backgroundColour, shouldDrawButtonAsHighlighted,
                                           shouldDrawButtonAsDown);
    // The outline colour is looked up under the combo box's colour ID on the button, so the
    // button, its parents or the look-and-feel can set it.
    const auto outlineColour = button.findColour (juce::ComboBox::outlineColourId);

    const bool left = button.isConnectedOnLeft();
    const bool right = button.isConnectedOnRight();
    const bool top = button.isConnectedOnTop();
    const bool bottom = button.isConnectedOnBottom();

    // A button with no connected edge is a plain rounded rectangle.
    if (! (left || right || top || bottom))
    {
        g.setColour (base);
        g.fillRoundedRectangle (bounds, cornerSize);
        g.setColour (outlineColour);
        g.drawRoundedRectangle (bounds, cornerSize, 0.5f);
        return;
    }

    // A corner stays round only where neither of its sides joins a neighbour, so a row of
    // buttons reads as one strip with round outer ends.
    juce::Path path;
    // The flags are top-left, top-right, bottom-left and bottom-right: a middle button connected
    // on both sides gets four square corners, and the leftmost of a row, connected only on the
    // right, keeps its two left corners round.
    path.addRoundedRectangle (bounds.getX(), bounds.getY(), bounds.getWidth(), bounds.getHeight(), cornerSize,
                              cornerSize, ! (left || top), ! (right || top), ! (left || bottom),
                              ! (right || bottom));
    g.setColour (base);
    g.fillPath (path);
    g.setColour (outlineColour);
    g.strokePath (path, juce::PathStrokeType (0.5f));
}

void KLOVLookAndFeel::drawComboBox (juce::Graphics& g, int width, int height, bool, int, int, int, int,
                                    juce::ComboBox&)
{
    // Only the combo box's size is used; the button position arguments are ignored.
    const auto w = (float) width;
    const auto h = (float) height;

    g.setColour (white);
    g.fillRoundedRectangle (0.0f, 0.0f, w, h, cornerSize);
    g.setColour (outline);
    g.drawRoundedRectangle (juce::Rectangle<float> (0.0f, 0.0f, w, h).reduced (0.5f), cornerSize, 0.5f);

    juce::Path arrowZone;
    // A 20 pixel zone at the right edge, rounded only on its right corners so that it follows the
    // box's outer curve.
    arrowZone.addRoundedRectangle (w - 20.0f, 0.0f, 20.0f, h, cornerSize, cornerSize, false, true, false, true);
    g.setColour (accent);
    g.fillPath (arrowZone);

    // Integer division: height 25 gives cy 12, and the chevron runs from 2 above that down to 3
    // below and back, a downward point 14 pixels wide.
    const auto cy = (float) (height / 2);
    juce::Path chevron;
    chevron.startNewSubPath (w - 17.0f, cy - 2.0f);
    chevron.lineTo (w - 10.0f, cy + 3.0f);
    chevron.lineTo (w - 3.0f, cy - 2.0f);
    g.setColour (panel);
    g.strokePath (chevron, juce::PathStrokeType (1.0f));
}

void KLOVLookAndFeel::drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height,
                                        float sliderPosProportional, float rotaryStartAngle, float rotaryEndAngle,
                                        juce::Slider& slider)
{
    // A 10 pixel inset, a radius of half the smaller side and an arc radius reduced by half the
    // line width keep the stroke inside: 100 by 80 after the inset gives radius 40 and arc radius
    // 39.5.
    const auto bounds = juce::Rectangle<int> (x, y, width, height).toFloat().reduced (10.0f);
    const auto centre = bounds.getCentre();
    const auto radius = juce::jmin (bounds.getWidth(), bounds.getHeight()) / 2.0f;
    constexpr float lineWidth = 1.0f;
    const auto arcRadius = radius - lineWidth * 0.5f;
    // The angle is linear in the slider's proportional position, between the start and end angles.
    const auto angle = rotaryStartAngle + sliderPosProportional * (rotaryEndAngle - rotaryStartAngle);
    const juce::PathStrokeType stroke (lineWidth, juce::PathStrokeType::curved, juce::PathStrokeType::rounded);

    juce::Path track;
    track.addCentredArc (centre.x, centre.y, arcRadius, arcRadius, 0.0f, rotaryStartAngle, rotaryEndAngle, true);
    g.setColour (grid);
    g.strokePath (track, stroke);

    // A disabled slider shows only the track and the thumb.
    if (slider.isEnabled())
    {
        juce::Path value;
        value.addCentredArc (centre.x, centre.y, arcRadius, arcRadius, 0.0f, rotaryStartAngle, angle, true);
        g.setColour (accent);
        g.strokePath (value, stroke);
    }

    // Angles run clockwise from twelve o'clock, so the thumb sits a quarter turn back on the
    // usual cosine/sine circle.
    const juce::Point<float> thumb (centre.x + arcRadius * std::cos (angle - juce::MathConstants<float>::halfPi),
                                    centre.y + arcRadius * std::sin (angle - juce::MathConstants<float>::halfPi));
    g.setColour (accent);
    // The thumb is a 12 pixel disc centred on the arc at the current angle.
    g.fillEllipse (juce::Rectangle<float> (12.0f, 12.0f).withCentre (thumb));
}
