// The flat widget style, checked on painted pixels: rotary arc and thumb, the combo box's arrow
// zone and chevron, segmented button corners and colours, and the UI font.
#include "tests/support/UiTesting.h"
#include "ui/KLOVLookAndFeel.h"

#include <gtest/gtest.h>

using klov::test::boundsOfPixels;
using klov::test::colourDistance;
using klov::test::over;

namespace
{
const juce::Colour white { 0xffffffff };
const juce::Colour accent { 0xff6236ff };
const juce::Colour panel { 0xfff2f2f2 };

constexpr float pi = juce::MathConstants<float>::pi;

/** How much of the accent colour a pixel painted over white holds (0 = white, 1 = accent): the
    red channel falls from 255 to 98 as coverage grows. */
float accentCoverage (juce::Colour c)
{
    const bool blueish = c.getBlue() > 240 && c.getRed() < 250 && c.getRed() > c.getGreen();
    return blueish ? (255.0f - (float) c.getRed()) / (255.0f - 98.0f) : 0.0f;
}

/** A neutral grey: the grid colour over white. */
bool isGrey (juce::Colour c)
{
    return c.getRed() < 250 && c.getRed() == c.getGreen() && c.getGreen() == c.getBlue();
}

juce::Image drawRotary (juce::Rectangle<int> area, float position, float start, float end, bool enabled)
{
    KLOVLookAndFeel lookAndFeel;
    juce::Slider slider;
    slider.setEnabled (enabled);
    juce::Image image (juce::Image::RGB, 140, 140, true, juce::SoftwareImageType());
    juce::Graphics g (image);
    g.fillAll (white);
    lookAndFeel.drawRotarySlider (g, area.getX(), area.getY(), area.getWidth(), area.getHeight(), position, start,
                                  end, slider);
    return image;
}

/** Centre of the accent pixels of the thumb: the 12 × 12 disc is the only solid accent shape
    when the value arc is empty or thin. */
juce::Point<float> accentCentroid (const juce::Image& image, float minimumCoverage)
{
    double sx = 0, sy = 0, sw = 0;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            if (const auto w = accentCoverage (image.getPixelAt (x, y)); w >= minimumCoverage)
            {
                sx += (double) w * (x + 0.5);
                sy += (double) w * (y + 0.5);
                sw += (double) w;
            }
    return { (float) (sx / sw), (float) (sy / sw) };
}

struct ThumbCase
{
    const char* name;
    juce::Rectangle<int> area;
    float position, start, end;
    juce::Point<float> expectedCentre;
};

class RotaryThumb : public ::testing::TestWithParam<ThumbCase>
{
};

// A disabled slider draws no value arc, so the thumb is the only accent shape in the image.
TEST_P (RotaryThumb, SitsOnTheArcAtTheCurrentAngle)
{
    const auto& c = GetParam();
    const auto image = drawRotary (c.area, c.position, c.start, c.end, false);
    const auto centre = accentCentroid (image, 0.97f);
    // The disc's pixels are symmetric about its centre; a quarter pixel allows for rasterising.
    EXPECT_NEAR (centre.x, c.expectedCentre.x, 0.25f) << c.name;
    EXPECT_NEAR (centre.y, c.expectedCentre.y, 0.25f) << c.name;
}

INSTANTIATE_TEST_SUITE_P (
    KLOVLookAndFeel, RotaryThumb,
    ::testing::Values (
        // 100 × 80: bounds (10, 10, 80, 60), centre (50, 40), arc radius 29.5.
        ThumbCase { "top", { 0, 0, 100, 80 }, 0.0f, 0.0f, 2.0f * pi, { 50.0f, 10.5f } },
        ThumbCase { "right", { 0, 0, 100, 80 }, 1.0f, -pi / 2.0f, pi / 2.0f, { 79.5f, 40.0f } },
        ThumbCase { "middle of a JUCE-style range", { 0, 0, 100, 80 }, 0.5f, -0.75f * pi, 0.75f * pi, { 50.0f, 10.5f } },
        // Offset area: bounds (30, 40, 40, 40), centre (50, 60), arc radius 19.5.
        ThumbCase { "offset, bottom", { 20, 30, 60, 60 }, 0.0f, pi, 3.0f * pi, { 50.0f, 79.5f } }),
    [] (const auto& param) { return "case" + std::to_string (param.index); });

TEST (KLOVLookAndFeel, RotaryTrackIsGreyAndValueArcIsAccentOnlyWhenEnabled)
{
    // From seven o'clock to five o'clock, at three quarters: the value arc passes nine and
    // twelve o'clock; three o'clock lies on the track beyond the value.
    const auto start = -0.75f * pi, end = 0.75f * pi;
    const auto value = 0.75f;
    for (const bool enabled : { true, false })
    {
        const auto image = drawRotary ({ 0, 0, 100, 80 }, value, start, end, enabled);
        const auto at = [&image] (int x, int y) { return image.getPixelAt (x, y); };

        // Nine o'clock: the arc crosses x = 20.5 at y = 40 (centre 50, radius 29.5).
        EXPECT_EQ (accentCoverage (at (20, 40)) > 0.5f, enabled) << "value arc, enabled " << enabled;
        // Three o'clock, x = 79.5: track only, in the grid colour.
        EXPECT_TRUE (isGrey (at (79, 40))) << "track";
        // Two levels for the renderer's integer blending.
        EXPECT_LE (colourDistance (at (79, 40), over (juce::Colour (0x25000000), white)), 2);
        // The thumb is drawn either way, at 67.5 degrees: centre (77.25, 28.71).
        EXPECT_EQ (colourDistance (at (77, 28), accent), 0) << "thumb, enabled " << enabled;
    }
}

juce::Image drawComboBox (int width, int height)
{
    KLOVLookAndFeel lookAndFeel;
    juce::ComboBox box;
    juce::Image image (juce::Image::RGB, width, height, true, juce::SoftwareImageType());
    juce::Graphics g (image);
    g.fillAll (juce::Colours::black); // so that the box's own white shows
    lookAndFeel.drawComboBox (g, width, height, false, 0, 0, width, height, box);
    return image;
}

TEST (KLOVLookAndFeel, ComboBoxHasAWhiteBoxAndAnAccentArrowZoneOverTheLastTwentyPixels)
{
    const auto image = drawComboBox (230, 24);
    EXPECT_EQ (colourDistance (image.getPixelAt (100, 12), white), 0);
    EXPECT_EQ (colourDistance (image.getPixelAt (209, 20), white), 0) << "left of the zone";
    EXPECT_EQ (colourDistance (image.getPixelAt (211, 20), accent), 0) << "inside the zone";
    EXPECT_EQ (colourDistance (image.getPixelAt (229, 12), accent), 0) << "zone reaches the right edge";
    // The zone's left corners are square, its right corners round.
    EXPECT_EQ (colourDistance (image.getPixelAt (210, 0), accent), 0);
    EXPECT_EQ (colourDistance (image.getPixelAt (210, 23), accent), 0);
    EXPECT_EQ (colourDistance (image.getPixelAt (229, 0), juce::Colours::black), 0);
    // The outline is a half-pixel grey line inside the box.
    EXPECT_TRUE (isGrey (image.getPixelAt (100, 0)));
}

class ComboBoxChevron : public ::testing::TestWithParam<int>
{
};

// The chevron runs (w − 17, cy − 2) → (w − 10, cy + 3) → (w − 3, cy − 2) with cy = height / 2
// in integers: at 230 × 24 and 230 × 25 through (213, 10), (220, 15) and (227, 10).
TEST_P (ComboBoxChevron, PassesThroughItsThreePointsInThePanelColour)
{
    const auto image = drawComboBox (230, GetParam());
    const auto lightest = [&image] (int x)
    {
        int best = 0;
        for (int y = 1; y < image.getHeight() - 1; ++y)
            if (image.getPixelAt (x, y).getRed() > image.getPixelAt (x, best).getRed())
                best = y;
        return best;
    };
    // Column x spans x..x+1, so its centre line lies at x + 0.5 on the chevron.
    for (int x = 213; x < 227; ++x)
    {
        const auto along = (float) x + 0.5f;
        const auto expectedY = along <= 220.0f ? 10.0f + (along - 213.0f) * 5.0f / 7.0f
                                               : 15.0f - (along - 220.0f) * 5.0f / 7.0f;
        EXPECT_NEAR ((float) lightest (x) + 0.5f, expectedY, 1.0f) << "column " << x;
    }
    const auto peak = image.getPixelAt (219, 14);
    EXPECT_GT (peak.getRed(), 150) << "the stroke is light over the accent";
    EXPECT_LE (peak.getRed(), panel.getRed());
}

INSTANTIATE_TEST_SUITE_P (KLOVLookAndFeel, ComboBoxChevron, ::testing::Values (24, 25));

struct Corners
{
    int connectedEdges;
    bool topLeft, topRight, bottomLeft, bottomRight; // rounded?
};

class SegmentedButton : public ::testing::TestWithParam<Corners>
{
};

TEST_P (SegmentedButton, RoundsOnlyCornersWhoseSidesAreFree)
{
    const auto& c = GetParam();
    KLOVLookAndFeel lookAndFeel;
    juce::TextButton button;
    button.setLookAndFeel (&lookAndFeel);
    button.setColour (juce::TextButton::buttonColourId, accent);
    button.setColour (juce::ComboBox::outlineColourId, accent);
    button.setConnectedEdges (c.connectedEdges);
    button.setSize (60, 30);
    const auto image = klov::test::paintComponent (button);
    button.setLookAndFeel (nullptr);

    // (1, 1) lies 4.95 pixels from the centre of a round corner of radius 4, so it is white
    // there and filled where the corner is square; likewise for the other three corners.
    const auto filled = [&image] (int x, int y) { return accentCoverage (image.getPixelAt (x, y)) > 0.9f; };
    EXPECT_EQ (filled (1, 1), ! c.topLeft) << "top left";
    EXPECT_EQ (filled (58, 1), ! c.topRight) << "top right";
    EXPECT_EQ (filled (1, 28), ! c.bottomLeft) << "bottom left";
    EXPECT_EQ (filled (58, 28), ! c.bottomRight) << "bottom right";
    EXPECT_TRUE (filled (30, 15));
}

INSTANTIATE_TEST_SUITE_P (
    KLOVLookAndFeel, SegmentedButton,
    ::testing::Values (Corners { 0, true, true, true, true },
                       Corners { juce::Button::ConnectedOnRight, true, false, true, false },
                       Corners { juce::Button::ConnectedOnLeft, false, true, false, true },
                       Corners { juce::Button::ConnectedOnLeft | juce::Button::ConnectedOnRight, false, false, false, false },
                       Corners { juce::Button::ConnectedOnTop, false, false, true, true },
                       Corners { juce::Button::ConnectedOnBottom | juce::Button::ConnectedOnRight, true, false, false, false }));

struct ButtonState
{
    const char* name;
    juce::Colour colour;
    bool enabled, highlighted, down;
    juce::Colour expectedFill; // worked out by hand from the contrast rule
};

class ButtonFill : public ::testing::TestWithParam<ButtonState>
{
};

TEST_P (ButtonFill, FollowsEnabledPressedAndHighlightedStates)
{
    const auto& c = GetParam();
    KLOVLookAndFeel lookAndFeel;
    juce::Component parent;
    juce::TextButton button;
    parent.addAndMakeVisible (button);
    parent.setEnabled (c.enabled); // a disabled parent disables the button too
    button.setSize (60, 30);
    juce::Image image (juce::Image::RGB, 60, 30, true, juce::SoftwareImageType());
    juce::Graphics g (image);
    g.fillAll (white);
    lookAndFeel.drawButtonBackground (g, button, c.colour, c.highlighted, c.down);
    // Three levels: JUCE blends overlays with alpha bytes and divides by 256, not 255.
    EXPECT_LE (colourDistance (image.getPixelAt (30, 15), c.expectedFill), 3) << c.name;
}

// contrasting (a) overlays black on a colour whose brightness is 0.5 or more and white
// otherwise, at alpha a. Accent 0xff6236ff: + 10 % white = (113.7, 74.1, 255), + 20 % white =
// (129.4, 94.2, 255). Panel 0xfff2f2f2: + 10 % black = 217.8, + 20 % black = 193.6. Half alpha
// over white first: accent → (176.5, 154.5, 255), which is still dark, so + 20 % white =
// (192.2, 174.6, 255).
INSTANTIATE_TEST_SUITE_P (
    KLOVLookAndFeel, ButtonFill,
    ::testing::Values (
        ButtonState { "accent", accent, true, false, false, accent },
        ButtonState { "accent highlighted", accent, true, true, false, juce::Colour (114, 74, 255) },
        ButtonState { "accent down", accent, true, false, true, juce::Colour (129, 94, 255) },
        ButtonState { "accent down and highlighted", accent, true, true, true, juce::Colour (129, 94, 255) },
        ButtonState { "panel highlighted", panel, true, true, false, juce::Colour (218, 218, 218) },
        ButtonState { "panel down", panel, true, false, true, juce::Colour (194, 194, 194) },
        ButtonState { "accent disabled", accent, false, false, false, juce::Colour (177, 155, 255) },
        ButtonState { "accent disabled and down", accent, false, false, true, juce::Colour (192, 175, 255) }),
    [] (const auto& param) { return "case" + std::to_string (param.index); });

TEST (KLOVLookAndFeel, EveryWidgetTextUsesTheThirteenHighUiFont)
{
    KLOVLookAndFeel lookAndFeel;
    juce::TextButton tall;
    juce::ComboBox box;
    const juce::Font fonts[] { lookAndFeel.getTextButtonFont (tall, 30), lookAndFeel.getTextButtonFont (tall, 12),
                               lookAndFeel.getComboBoxFont (box), lookAndFeel.getPopupMenuFont() };
    for (const auto& font : fonts)
    {
        EXPECT_EQ (font.getTypefaceName(), "Halden Sans");
        EXPECT_EQ (font.getTypefaceStyle(), "Regular");
        EXPECT_FLOAT_EQ (font.getHeight(), 13.0f);
        EXPECT_FLOAT_EQ (font.getExtraKerningFactor(), 0.025f);
    }
}
} // namespace
