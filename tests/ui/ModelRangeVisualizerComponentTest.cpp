// The model-range view with a real processor: range mapping and box placement, the two writers
// of the offsets (box and host) and their gestures, in-range edges, the trail and the grid.
#include "engine/common/FeatureScaling.h"
#include "engine/processor/PluginProcessor.h"
#include "tests/support/UiTesting.h"
#include "ui/ModelRangeVisualizerComponent.h"
#include "variants/PluginVariants.h"

#include <gtest/gtest.h>

#include <thread>

using klov::test::colourDistance;
using klov::test::mouseEventAt;
using klov::test::over;
using klov::test::runMessageLoop;

namespace
{
const juce::Colour accent { 0xff6236ff };

ModelMetadata range (float minHz, float maxHz, float minDb, float maxDb)
{
    ModelMetadata metadata;
    metadata.minPitchHz = minHz;
    metadata.maxPitchHz = maxHz;
    metadata.minPowerDb = minDb;
    metadata.maxPowerDb = maxDb;
    return metadata;
}

const auto workedExample = range (220.0f, 880.0f, -60.0f, -20.0f);
const auto bottomLeftCorner = range (8.18f, 16.35f, -80.0f, -72.0f); // room to drag past ±0.5

/** What the host sees of the editor's parameter writes. */
struct HostSide : juce::AudioProcessorListener
{
    void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float) override { changes.add (index); }
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
    void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int index) override { begins.add (index); }
    void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int index) override { ends.add (index); }

    void clear()
    {
        changes.clear();
        begins.clear();
        ends.clear();
    }

    juce::Array<int> changes, begins, ends;
};

class Visualizer : public ::testing::Test
{
protected:
    void SetUp() override { processor.addListener (&host); }
    void TearDown() override { processor.removeListener (&host); }

    juce::RangedAudioParameter& parameter (const char* id) { return *processor.getParameterState().getParameter (id); }
    float value (const char* id) { return parameter (id).convertFrom0to1 (parameter (id).getValue()); }
    void setFromHost (const char* id, float v) { parameter (id).setValueNotifyingHost (parameter (id).convertTo0to1 (v)); }
    int indexOf (const char* id) { return parameter (id).getParameterIndex(); }

    std::unique_ptr<ModelRangeVisualizerComponent> makeVisualizer (const ModelMetadata& metadata, int w = 558, int h = 219)
    {
        auto visualizer = std::make_unique<ModelRangeVisualizerComponent> (processor);
        visualizer->setSize (w, h);
        visualizer->setModelRange (metadata);
        return visualizer;
    }

    static DraggableRangeBox& boxOf (ModelRangeVisualizerComponent& visualizer)
    {
        return *dynamic_cast<DraggableRangeBox*> (visualizer.getChildComponent (0));
    }

    static void dragTo (ModelRangeVisualizerComponent& visualizer, juce::Point<int> pointer)
    {
        auto& box = boxOf (visualizer);
        box.mouseDrag (mouseEventAt (box, (pointer - box.getPosition()).toFloat()));
    }

    KLOVAudioProcessor processor { klov::makePluginVariant (klov::Variant::Instrument) };
    HostSide host;
};

TEST_F (Visualizer, TrainedRangeMapsOntoThePlaneAndTheOffsetsShiftTheBox)
{
    // 220..880 Hz is MIDI 57..81, −60..−20 dB is 0.25..0.75 of the power scale.
    EXPECT_NEAR (klov::hzToScaledMidi (220.0f), 57.0f / 127.0f, 1e-6f);
    EXPECT_FLOAT_EQ (klov::powerDbToScaled (-60.0f), 0.25f);

    auto visualizer = makeVisualizer (workedExample);
    auto& box = boxOf (*visualizer);
    // Unrounded (250.44, 54.75, 105.45, 109.5).
    EXPECT_EQ (box.getBounds(), juce::Rectangle<int> (250, 55, 105, 110));

    setFromHost ("InputPitch", 0.1f);
    setFromHost ("InputGain", -0.1f);
    // The height is 109.5 give or take the last bit of the parameters' stepped values, so it
    // rounds to 109 or 110.
    EXPECT_EQ (box.getPosition(), juce::Point<int> (306, 77));
    EXPECT_EQ (box.getWidth(), 105);
    EXPECT_NEAR (box.getHeight(), 109.5, 0.5);

    const auto b = box.getBounds();
    EXPECT_TRUE (visualizer->hitTest (b.getX(), b.getY())) << "top-left pixel of the box";
    EXPECT_TRUE (visualizer->hitTest (b.getRight() - 1, b.getBottom() - 1));
    EXPECT_FALSE (visualizer->hitTest (b.getRight(), b.getY())) << "right of the box";
    EXPECT_FALSE (visualizer->hitTest (b.getX(), b.getBottom())) << "below the box";
    EXPECT_FALSE (visualizer->hitTest (b.getX() - 1, b.getY()));
    EXPECT_FALSE (visualizer->hitTest (10, 10));
}

TEST_F (Visualizer, AModelWithoutMetadataCollapsesTheBoxSoNothingCanBeDragged)
{
    auto visualizer = makeVisualizer (ModelMetadata {});
    EXPECT_EQ (boxOf (*visualizer).getBounds(), juce::Rectangle<int> (0, 0, 0, 0));
    for (const auto& p : { juce::Point<int> (0, 0), juce::Point<int> (279, 109), juce::Point<int> (557, 218) })
        EXPECT_FALSE (visualizer->hitTest (p.x, p.y));
}

TEST_F (Visualizer, DraggingWritesBothOffsetsAsOneGestureEachAndPlacesTheBoxOnWhatTheyTook)
{
    auto visualizer = makeVisualizer (workedExample);
    host.clear();
    // Nominal drawn box: centre (303.17, 109.5), half sizes 50.72 and 52.75. The pointer at
    // (400, 60) asks for 96.83 / 558 = 0.1735 and 49.5 / 219 = 0.2260; the parameters step by
    // 0.01 and take 0.17 and 0.23.
    dragTo (*visualizer, { 400, 60 });
    EXPECT_NEAR (value ("InputPitch"), 0.17f, 1e-6f);
    EXPECT_NEAR (value ("InputGain"), 0.23f, 1e-6f);
    EXPECT_EQ (host.begins, juce::Array<int> (indexOf ("InputPitch"), indexOf ("InputGain")));
    EXPECT_EQ (host.ends, host.begins);
    // (0.17 + 57/127) × 558 = 345.3; 219 − (0.23 + 0.75) × 219 = 4.38; width 105.45, height 109.5.
    EXPECT_EQ (boxOf (*visualizer).getBounds(), juce::Rectangle<int> (345, 4, 105, 110));
}

TEST_F (Visualizer, ADragPastTheLimitSnapsBackAndFollowsThePointerWhileTheParameterStaysAtTheLimit)
{
    auto visualizer = makeVisualizer (bottomLeftCorner);
    auto& box = boxOf (*visualizer);
    host.clear();

    // Asks for about +0.85 in pitch and +0.86 in gain.
    dragTo (*visualizer, { 500, 20 });
    EXPECT_FLOAT_EQ (value ("InputPitch"), 0.5f);
    EXPECT_FLOAT_EQ (value ("InputGain"), 0.5f);
    EXPECT_EQ (host.begins.size(), 2);
    // Left at (0.5 + 0.00007) × 558 = 279.04, top at 219 − (0.5 + 0.1) × 219 = 87.6.
    EXPECT_EQ (box.getPosition(), juce::Point<int> (279, 88));

    // Both parameters already sit at the limit: nothing is written, nothing calls back, and the
    // box follows the pointer past the limit.
    dragTo (*visualizer, { 520, 10 });
    EXPECT_EQ (host.begins.size(), 2);
    EXPECT_EQ (host.changes.size(), 2);
    EXPECT_GT (box.getX(), 450);
    EXPECT_FLOAT_EQ (value ("InputPitch"), 0.5f);

    // The next change of the parameter places the box by it again.
    setFromHost ("InputPitch", 0.4f);
    EXPECT_EQ (box.getX(), (int) std::lrint ((0.4f + klov::hzToScaledMidi (8.18f)) * 558.0f));
}

TEST_F (Visualizer, DoubleClickPutsBothOffsetsBackToZeroInOneGestureEach)
{
    auto visualizer = makeVisualizer (workedExample);
    auto& box = boxOf (*visualizer);
    setFromHost ("InputPitch", 0.2f);
    setFromHost ("InputGain", -0.1f);
    host.clear();

    box.mouseDoubleClick (mouseEventAt (box, { 10.0f, 10.0f }, 2));
    EXPECT_FLOAT_EQ (value ("InputPitch"), 0.0f);
    EXPECT_FLOAT_EQ (value ("InputGain"), 0.0f);
    EXPECT_EQ (host.begins, juce::Array<int> (indexOf ("InputPitch"), indexOf ("InputGain")));
    EXPECT_EQ (host.ends, host.begins);
    EXPECT_EQ (box.getBounds(), juce::Rectangle<int> (250, 55, 105, 110)) << "back on the outline";
}

TEST_F (Visualizer, HostAutomationFromAnotherThreadMovesTheBoxWithoutWritingBack)
{
    auto visualizer = makeVisualizer (workedExample);
    auto& box = boxOf (*visualizer);
    host.clear();

    std::thread automation ([this] { setFromHost ("InputPitch", 0.1f); });
    automation.join();
    EXPECT_EQ (box.getX(), 250) << "the change reaches the editor on the message thread";
    runMessageLoop (50);

    EXPECT_EQ (box.getX(), 306);
    EXPECT_EQ (host.changes, juce::Array<int> (indexOf ("InputPitch"))) << "only the host's own write";
    EXPECT_TRUE (host.begins.isEmpty());
}

TEST_F (Visualizer, AResizeOrAModelChangeBeforeAHostWriteArrivesDoesNotUndoIt)
{
    auto visualizer = makeVisualizer (workedExample);
    host.clear();

    // The host's writes wait for the message thread; the editor meanwhile lays out again.
    std::thread automation ([this] {
        setFromHost ("InputPitch", 0.1f);
        setFromHost ("InputGain", -0.1f);
    });
    automation.join();
    visualizer->setSize (600, 240);
    visualizer->setModelRange (range (110.0f, 440.0f, -40.0f, 0.0f));
    EXPECT_NEAR (value ("InputPitch"), 0.1f, 1e-6f);
    EXPECT_NEAR (value ("InputGain"), -0.1f, 1e-6f);

    runMessageLoop (50);
    EXPECT_NEAR (value ("InputPitch"), 0.1f, 1e-6f);
    EXPECT_NEAR (value ("InputGain"), -0.1f, 1e-6f);
    // (0.1 + 45/127) × 600 = 272.6; 240 − (−0.1 + 1) × 240 = 24.
    EXPECT_EQ (boxOf (*visualizer).getPosition(), juce::Point<int> (273, 24)) << "the box shows the host's offsets";
    EXPECT_EQ (host.changes, juce::Array<int> (indexOf ("InputPitch"), indexOf ("InputGain"))) << "only the host's writes";
    EXPECT_TRUE (host.begins.isEmpty());
}

TEST_F (Visualizer, ReopeningAndResizingShowTheHeldOffsetsAndWriteNothing)
{
    setFromHost ("InputPitch", 0.2f);
    setFromHost ("InputGain", 0.1f);
    host.clear();

    auto visualizer = makeVisualizer (workedExample);
    // (0.2 + 57/127) × 558 = 362.04; 219 − 0.85 × 219 = 32.85.
    EXPECT_EQ (boxOf (*visualizer).getBounds(), juce::Rectangle<int> (362, 33, 105, 110));
    visualizer->setSize (800, 300);
    // (0.2 + 57/127) × 800 = 519.06; 300 − 0.85 × 300 = 45; 0.18898 × 800 = 151.2; 0.5 × 300.
    EXPECT_EQ (boxOf (*visualizer).getBounds(), juce::Rectangle<int> (519, 45, 151, 150));
    EXPECT_TRUE (host.changes.isEmpty());
    EXPECT_NEAR (value ("InputPitch"), 0.2f, 1e-6f);
    EXPECT_NEAR (value ("InputGain"), 0.1f, 1e-6f);
}

TEST_F (Visualizer, AnotherModelMovesOutlineAndBoxAndKeepsTheOffsets)
{
    auto visualizer = makeVisualizer (workedExample);
    setFromHost ("InputPitch", 0.1f);
    host.clear();
    visualizer->setModelRange (range (110.0f, 440.0f, -40.0f, 0.0f)); // MIDI 45..69, 0.5..1
    // (0.1 + 45/127) × 558 = 253.5 (rounds to even 253.5 → 254? computed in float: 253.516);
    // top 0; width 24/127 × 558 = 105.45; height 109.5.
    EXPECT_EQ (boxOf (*visualizer).getBounds(), juce::Rectangle<int> (254, 0, 105, 110));
    EXPECT_NEAR (value ("InputPitch"), 0.1f, 1e-6f);
    EXPECT_TRUE (host.changes.isEmpty());
}

/** The box's fill at its centre, painted on its own over white. */
juce::Colour boxFill (DraggableRangeBox& box)
{
    const auto image = klov::test::paintComponent (box);
    return image.getPixelAt (box.getWidth() / 2, box.getHeight() / 2);
}

TEST_F (Visualizer, NewestPointOnTheLeftOrTopEdgeIsInRangeOnTheRightOrBottomEdgeIsNot)
{
    // 512 × 256 makes every product with the plane's size exact, so a point can sit exactly on
    // an edge. Range: pitch 57/127..81/127, power 0.25..0.75.
    auto visualizer = makeVisualizer (workedExample, 512, 256);
    auto& box = boxOf (*visualizer);
    const auto minPitch = klov::hzToScaledMidi (220.0f), maxPitch = klov::hzToScaledMidi (880.0f);
    const auto inside = over (juce::Colour (0x426236ff), juce::Colours::white);
    const auto outside = over (juce::Colour (0x216236ff), juce::Colours::white);

    struct Case
    {
        const char* name;
        float pitch, power;
        bool inRange;
    };
    const Case cases[] {
        { "left edge", minPitch, 0.5f, true },   { "right edge", maxPitch, 0.5f, false },
        { "top edge", 0.55f, 0.75f, true },      { "bottom edge", 0.55f, 0.25f, false },
        { "inside", 0.55f, 0.5f, true },         { "left of it", 0.3f, 0.5f, false },
    };
    for (const auto& c : cases)
    {
        for (int tick = 0; tick < 10; ++tick) // both ramps have settled exactly on the input
            visualizer->advanceTrail (c.pitch, c.power);
        EXPECT_LE (colourDistance (boxFill (box), c.inRange ? inside : outside), 1) << c.name;
    }
}

/** Pixels of the trail's colour: blue well above red, unlike the grid's greys. */
bool isTrail (juce::Colour c)
{
    return (int) c.getBlue() - (int) c.getRed() > 12;
}

TEST_F (Visualizer, ASteadyNoteDrawsTwentyFourDotsOnOneSpotAndQuietOnesDrawNone)
{
    auto visualizer = makeVisualizer (workedExample, 512, 256);
    const juce::Rectangle<int> aroundPoint (380, 100, 60, 60); // the point (409.6, 128), right of the box

    EXPECT_TRUE (klov::test::boundsOfPixels (klov::test::paintComponent (*visualizer), isTrail, aroundPoint).isEmpty())
        << "a fresh view has an empty trail";

    for (int tick = 0; tick < 40; ++tick)
        visualizer->advanceTrail (0.8f, 0.5f);
    const auto image = klov::test::paintComponent (*visualizer);

    // The newest dot, 19.17 across, bounds the stack.
    const auto dots = klov::test::boundsOfPixels (image, isTrail, aroundPoint);
    EXPECT_NEAR (dots.toFloat().getCentreX(), 409.6f, 1.0f);
    EXPECT_NEAR (dots.toFloat().getCentreY(), 128.0f, 1.0f);
    EXPECT_NEAR (dots.getWidth(), 19.17, 1.5);

    // At the centre 23 dots overlap (the oldest has no size), with alpha bytes 5, 11, ... 122.
    // Composited in double precision; the renderer blends in bytes and divides by 256, which
    // drifts by at most about one level per blend.
    const juce::uint8 alphas[] { 0, 5, 11, 16, 21, 27, 32, 37, 42, 48, 53, 58, 64, 69, 74, 80, 85, 90, 96, 101, 106, 112, 117, 122 };
    double r = 255, g = 255, b = 255;
    for (const auto alpha : alphas)
    {
        const auto a = alpha / 255.0;
        r = a * accent.getRed() + (1 - a) * r;
        g = a * accent.getGreen() + (1 - a) * g;
        b = a * accent.getBlue() + (1 - a) * b;
    }
    const auto centre = image.getPixelAt (409, 128);
    EXPECT_NEAR (centre.getRed(), r, 12.0);
    EXPECT_NEAR (centre.getGreen(), g, 12.0);
    EXPECT_NEAR (centre.getBlue(), b, 1.0);
    EXPECT_LT (centre.getRed(), image.getPixelAt (409 + 8, 128).getRed()) << "darker where more dots overlap";

    // Below the 0.05 power floor nothing is drawn, and the trail empties within 32 ticks.
    for (int tick = 0; tick < 32; ++tick)
        visualizer->advanceTrail (0.8f, 0.0f);
    EXPECT_TRUE (klov::test::boundsOfPixels (klov::test::paintComponent (*visualizer), isTrail, aroundPoint).isEmpty());
    for (int tick = 0; tick < 40; ++tick)
        visualizer->advanceTrail (0.8f, 0.049f);
    EXPECT_TRUE (klov::test::boundsOfPixels (klov::test::paintComponent (*visualizer), isTrail, aroundPoint).isEmpty());
}

TEST_F (Visualizer, GridHasOneLineAndLabelPerOctaveC)
{
    auto visualizer = makeVisualizer (ModelMetadata {}); // nothing but the grid is drawn
    const auto image = klov::test::paintComponent (*visualizer);
    const int lines[] { 1, 53, 106, 159, 211, 264, 317, 370, 422, 475, 528 };
    // A half-pixel line of 0x25000000 centred on x darkens pixels x − 1 and x a little.
    for (const auto x : lines)
    {
        const auto darkest = juce::jmin (image.getPixelAt (juce::jmax (0, x - 1), 100).getRed(),
                                         image.getPixelAt (x, 100).getRed());
        EXPECT_LT (darkest, 253) << "line at " << x;
        EXPECT_EQ (image.getPixelAt (x + 3, 100).getRed(), 255) << "beside the line at " << x;
        EXPECT_EQ (image.getPixelAt (x, 202).getRed(), 255) << "lines end at H − 20";
    }
    // Labels C-2 .. C8 under the lines, from y = 202, 12 high.
    for (const auto x : { 53, 317, 528 })
    {
        const auto label = klov::test::boundsOfPixels (
            image, [] (juce::Colour c) { return c.getRed() < 240; }, { x - 12, 202, 24, 12 });
        EXPECT_FALSE (label.isEmpty()) << "label at " << x;
    }
}
} // namespace
