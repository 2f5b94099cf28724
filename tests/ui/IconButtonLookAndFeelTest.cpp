// The icon buttons: a filled rounded square with the icon stretched over its middle, for each
// of the three embedded icons, and the embedded resources themselves.
#include "resources/KlovIcons.h"
#include "tests/support/UiTesting.h"
#include "ui/InfoButtonLookAndFeel.h"
#include "ui/OpenFolderButtonLookAndFeel.h"
#include "ui/RefreshButtonLookAndFeel.h"

#include <gtest/gtest.h>

#include <functional>

using klov::test::boundsOfPixels;
using klov::test::colourDistance;

namespace
{
// Used as the button colour, and the border checks compare against it exactly.
const juce::Colour accent { 0xff6236ff };

struct Icon
{
    const char* name;
    // A factory, so each case paints with a fresh look-and-feel.
    std::function<std::unique_ptr<IconButtonLookAndFeel>()> make;
};

const Icon icons[] {
    { "refresh", [] { return std::make_unique<RefreshButtonLookAndFeel>(); } },
    { "open folder", [] { return std::make_unique<OpenFolderButtonLookAndFeel>(); } },
    { "info", [] { return std::make_unique<InfoButtonLookAndFeel>(); } },
};

juce::Image paintIconButton (IconButtonLookAndFeel& lookAndFeel, int width, int height)
{
    juce::TextButton button;
    button.setLookAndFeel (&lookAndFeel);
    button.setColour (juce::TextButton::buttonColourId, accent);
    button.setSize (width, height);
    // Painting on black means any pixel the button does not draw stays black.
    auto image = klov::test::paintComponent (button, juce::Colours::black);
    button.setLookAndFeel (nullptr);
    return image;
}

bool isIconWhite (juce::Colour c)
{
    // The accent (red 0x62, green 0x36) and black both fall below 200 in red and green, so only
    // the icon's white pixels pass.
    return c.getRed() > 200 && c.getGreen() > 200;
}

TEST (IconButtonLookAndFeel, StretchesEachIconIntoTheSquareInsideASixPixelBorder)
{
    for (const auto& icon : icons)
    {
        auto lookAndFeel = icon.make();
        const auto image = paintIconButton (*lookAndFeel, 24, 24);

        // The icon's drawn extent fills (6, 6, 12, 12) exactly; antialiasing may add a faint
        // pixel at either side, which the whiteness threshold leaves out.
        const auto iconPixels = boundsOfPixels (image, isIconWhite);
        // A 24-pixel button less a 6-pixel border on each side leaves a 12 × 12 square from (6, 6)
        // to (18, 18).
        EXPECT_NEAR (iconPixels.getX(), 6, 1) << icon.name;
        EXPECT_NEAR (iconPixels.getY(), 6, 1) << icon.name;
        EXPECT_NEAR (iconPixels.getRight(), 18, 1) << icon.name;
        EXPECT_NEAR (iconPixels.getBottom(), 18, 1) << icon.name;

        // The border is the button colour, corners rounded by 4: (0, 0) shows the background.
        EXPECT_EQ (colourDistance (image.getPixelAt (3, 12), accent), 0) << icon.name;
        // (3, 12) is in the left border and (12, 20) is in the bottom border, both clear of the
        // icon and the corners.
        EXPECT_EQ (colourDistance (image.getPixelAt (12, 20), accent), 0) << icon.name;
        EXPECT_EQ (colourDistance (image.getPixelAt (0, 0), juce::Colours::black), 0) << icon.name;
    }
}

TEST (IconButtonLookAndFeel, StretchingIgnoresTheIconsProportions)
{
    auto lookAndFeel = std::make_unique<InfoButtonLookAndFeel>();
    // At 60 × 24 the icon spans 6 to 54, which is 48 wide but only 12 high, so its aspect ratio is
    // not kept.
    const auto image = paintIconButton (*lookAndFeel, 60, 24);
    const auto iconPixels = boundsOfPixels (image, isIconWhite);
    EXPECT_NEAR (iconPixels.getX(), 6, 1);
    EXPECT_NEAR (iconPixels.getRight(), 54, 1);
    EXPECT_NEAR (iconPixels.getHeight(), 12, 1);
}

TEST (IconButtonLookAndFeel, AButtonOfTwelvePixelsOrLessLeavesTheIconNoRoom)
{
    // Each size has at least one side of 12 or less, so after 6 pixels are taken from both ends
    // nothing is left for the icon in that direction.
    for (const auto& size : { juce::Point<int> (12, 24), juce::Point<int> (24, 12), juce::Point<int> (10, 10) })
    {
        auto lookAndFeel = std::make_unique<RefreshButtonLookAndFeel>();
        const auto image = paintIconButton (*lookAndFeel, size.x, size.y);
        EXPECT_TRUE (boundsOfPixels (image, isIconWhite).isEmpty()) << size.toString();
    }
}

TEST (IconButtonLookAndFeel, EmbeddedIconsKeepTheirSizesAndDrawInTheirColours)
{
    struct Resource
    {
        const char* data;
        int size, expectedSize;
        juce::Colour colour;
    };
    const Resource resources[] {
        { KlovIcons::refresh_icon_svg, KlovIcons::refresh_icon_svgSize, 407, juce::Colours::white },
        { KlovIcons::folder_icon_svg, KlovIcons::folder_icon_svgSize, 403, juce::Colours::white },
        { KlovIcons::info_icon_svg, KlovIcons::info_icon_svgSize, 863, juce::Colours::white },
        { KlovIcons::logo_thin_svg, KlovIcons::logo_thin_svgSize, 9174, juce::Colour (0xfff2f2f2) },
    };
    for (const auto& resource : resources)
    {
        // Pins each embedded resource's byte count, so a changed file fails here.
        EXPECT_EQ (resource.size, resource.expectedSize);
        const auto drawable = juce::Drawable::createFromImageData (resource.data, (size_t) resource.size);
        ASSERT_NE (drawable, nullptr);

        // Each resource is drawn centred in 48 × 48 on black.
        juce::Image image (juce::Image::RGB, 48, 48, true, juce::SoftwareImageType());
        {
            juce::Graphics g (image);
            g.fillAll (juce::Colours::black);
            drawable->drawWithin (g, { 0.0f, 0.0f, 48.0f, 48.0f }, juce::RectanglePlacement::centred, 1.0f);
        }
        int solid = 0;
        for (int y = 0; y < 48; ++y)
            for (int x = 0; x < 48; ++x)
                solid += colourDistance (image.getPixelAt (x, y), resource.colour) == 0 ? 1 : 0;
        EXPECT_GT (solid, 30) << resource.expectedSize;
    }
}
} // namespace
