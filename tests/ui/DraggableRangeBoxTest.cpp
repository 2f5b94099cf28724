// The range box on its own: placed by its owner, it reports drags and double-clicks through its
// callbacks and never moves itself; its fill shows whether the newest point is in range.
#include "tests/support/UiTesting.h"
#include "ui/DraggableRangeBox.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

using klov::test::colourDistance;
using klov::test::mouseEventAt;
using klov::test::over;

namespace
{
/** A plain parent, so that the box has coordinates to be placed in, and what the box reports. */
class RangeBox : public ::testing::Test
{
protected:
    // The parent gives the box a coordinate space to be placed in. The callbacks only record what
    // the box reports.
    void SetUp() override
    {
        parent.setSize (558, 219);
        parent.addAndMakeVisible (box);
        box.onDrag = [this] (juce::Point<int> pointer) { drags.push_back (pointer); };
        box.onDoubleClick = [this] { ++doubleClicks; };
    }

    juce::Component parent;
    DraggableRangeBox box;
    std::vector<juce::Point<int>> drags;
    int doubleClicks = 0;
};

TEST_F (RangeBox, TakesTheRectangleItIsToldAndShowsTheDraggingHand)
{
    // Covers a negative x and an empty rectangle. place() must take each of them exactly as given.
    for (const auto r : { juce::Rectangle<int> (250, 55, 105, 110), juce::Rectangle<int> (306, 77, 105, 109),
                          juce::Rectangle<int> (-40, 180, 105, 110), juce::Rectangle<int>() })
    {
        box.place (r);
        EXPECT_EQ (box.getBounds(), r);
    }
    EXPECT_TRUE (box.getMouseCursor() == juce::MouseCursor::DraggingHandCursor);
}

TEST_F (RangeBox, ADragReportsThePointerInWholePixelsOfItsParentAndLeavesTheBoxWhereItIs)
{
    const juce::Rectangle<int> placed (250, 55, 105, 110);
    box.place (placed);

    struct Case
    {
        const char* name;
        juce::Point<float> inBox; // where the mouse is, in the box's own coordinates
        juce::Point<int> reported;
    };
    // Each reported point is the position in the box plus the box's origin (250, 55), then
    // rounded. For example, (5.4, 7.6) becomes (255.4, 62.6) and then (255, 63). Points outside
    // the box and the parent are still reported.
    const Case cases[] {
        { "top-left pixel", { 0.0f, 0.0f }, { 250, 55 } },
        { "rounded to the nearest pixel", { 5.4f, 7.6f }, { 255, 63 } },
        { "beyond the box, right and below", { 150.0f, 200.0f }, { 400, 255 } },
        { "beyond the box, left and above", { -260.0f, -70.0f }, { -10, -15 } },
    };
    for (const auto& c : cases)
    {
        // Clearing for each case makes the count check apply to that single drag.
        drags.clear();
        box.mouseDrag (mouseEventAt (box, c.inBox));
        ASSERT_EQ (drags.size(), 1u) << c.name;
        EXPECT_EQ (drags.front(), c.reported) << c.name;
        EXPECT_EQ (box.getBounds(), placed) << c.name << ": only its owner places it";
    }
    EXPECT_EQ (doubleClicks, 0);
}

TEST_F (RangeBox, ADoubleClickIsReportedOnceAndIsNoDrag)
{
    const juce::Rectangle<int> placed (306, 77, 105, 109);
    box.place (placed);
    // The last argument gives the event a click count of 2.
    box.mouseDoubleClick (mouseEventAt (box, { 10.0f, 10.0f }, 2));
    EXPECT_EQ (doubleClicks, 1);
    EXPECT_TRUE (drags.empty());
    EXPECT_EQ (box.getBounds(), placed);
}

TEST_F (RangeBox, WithoutCallbacksTheMouseChangesNothing)
{
    // With both callbacks null, mouse events must neither call them nor move the box.
    box.onDrag = nullptr;
    box.onDoubleClick = nullptr;
    box.place ({ 250, 55, 105, 110 });
    box.mouseDrag (mouseEventAt (box, { 30.0f, 30.0f }));
    box.mouseDoubleClick (mouseEventAt (box, { 30.0f, 30.0f }, 2));
    EXPECT_EQ (box.getBounds(), juce::Rectangle<int> (250, 55, 105, 110));
}

TEST_F (RangeBox, FillsDarkerWhileTheNewestPointIsInRangeInsideATwoPixelMargin)
{
    box.place ({ 250, 55, 105, 110 });
    // 0x6236ff at alpha 0.26 and 0.13: alpha bytes 66 and 33.
    const auto inside = over (juce::Colour (0x426236ff), juce::Colours::white);
    const auto outside = over (juce::Colour (0x216236ff), juce::Colours::white);

    EXPECT_FALSE (box.isInRange()) << "a new box has no point in range";
    // The sequence goes true, false, true, so it also checks that the fill goes back after going
    // out of range.
    for (const auto inRange : { true, false, true })
    {
        box.setInRange (inRange);
        EXPECT_EQ (box.isInRange(), inRange);
        const auto image = klov::test::paintComponent (box);
        // A distance of 1 allows for rounding in the blend.
        EXPECT_LE (colourDistance (image.getPixelAt (52, 55), inRange ? inside : outside), 1) << "centre";
        EXPECT_LE (colourDistance (image.getPixelAt (2, 55), inRange ? inside : outside), 1) << "inner edge";
        // In a box 105 wide, columns 0–1 and 103–104 form the margin that stays clear, so column 2
        // is the first one filled.
        EXPECT_EQ (image.getPixelAt (1, 55), juce::Colours::white) << "the margin stays clear";
        EXPECT_EQ (image.getPixelAt (103, 55), juce::Colours::white);
        // (3, 3) lies inside the fill's bounds but outside its rounded corner.
        EXPECT_EQ (image.getPixelAt (3, 3), juce::Colours::white) << "rounded corner";
    }
}
} // namespace
