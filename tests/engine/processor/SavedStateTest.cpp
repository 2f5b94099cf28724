// The state a host keeps in its projects: every parameter and the selected model's timestamp,
// in JUCE's binary XML wrapper, and how a restore treats good, odd and broken blocks.
#include "engine/processor/PluginProcessor.h"
#include "engine/processor/SavedStateXml.h"
#include "tests/support/BlockRenderer.h"
#include "tests/support/MessageBoxRecorder.h"
#include "tests/support/ParameterStateFixture.h"
#include "tests/support/StateBlock.h"
#include "tests/support/TemporaryHome.h"
#include "tests/support/TimbreModelFixture.h"
#include "variants/PluginVariants.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <map>

namespace
{
using klov::test::MessageBoxRecorder;
using klov::test::TemporaryHome;
using klov::Variant;
using klov::test::binaryBlock;

// Wraps getStateInformation in a fresh block. Tests compare these blocks byte for byte, so two
// saves of an unchanged processor must give identical bytes.
juce::MemoryBlock saveState (KLOVAudioProcessor& processor)
{
    juce::MemoryBlock block;
    processor.getStateInformation (block);
    return block;
}

// Hands over the block's data with its size narrowed to int. An empty block arrives with size 0.
void restoreState (KLOVAudioProcessor& processor, const juce::MemoryBlock& block)
{
    processor.setStateInformation (block.getData(), static_cast<int> (block.getSize()));
}

// Reads the raw, denormalised value of every parameter that is a RangedAudioParameter, keyed by
// its ID, and skips any other parameter. Because the map is ordered by ID, two maps compare equal
// whatever order the processor lists its parameters in.
std::map<juce::String, float> rawValues (KLOVAudioProcessor& processor)
{
    std::map<juce::String, float> values;
    for (auto* parameter : processor.getParameters())
        if (auto* withId = dynamic_cast<juce::RangedAudioParameter*> (parameter))
            values[withId->getParameterID()] = processor.getParameterState().getRawParameterValue (withId->getParameterID())->load();
    return values;
}

// Sets a value by parameter ID through the fixture's helper on the parameter state, not through
// the processor itself.
void setRaw (KLOVAudioProcessor& processor, const char* id, float value)
{
    klov::test::setParameter (processor.getParameterState(), id, value);
}

// Parses the text and wraps it with JUCE's copyXmlToBinary. The result of parseXML is dereferenced
// unchecked, so callers pass only well-formed XML.
juce::MemoryBlock binaryXml (const juce::String& xmlText)
{
    const auto xml = juce::parseXML (xmlText);
    juce::MemoryBlock block;
    juce::AudioProcessor::copyXmlToBinary (*xml, block);
    return block;
}

// Drops the eight-byte header that copyXmlToBinary writes (a four-byte magic, then a four-byte
// length) and the terminating zero byte after the text. For example, a 100-byte block yields 100 -
// 9 = 91 characters of XML.
juce::String xmlTextOf (const juce::MemoryBlock& block)
{
    return juce::String::fromUTF8 (static_cast<const char*> (block.getData()) + 8, static_cast<int> (block.getSize()) - 9);
}

// Builds a model file whose metadata carries the given export time. Every other metadata figure is
// the same for each call.
std::vector<uint8_t> modelWithExportTime (const std::string& exportTime)
{
    klov::test::TimbreModelSpec spec;
    spec.metadataJson = klov::test::fixtureMetadata (exportTime, 55.0f, 880.0f, -70.0f, -5.0f);
    return klov::test::makeTimbreModel (spec);
}

// Each test gets a temporary home for user model files and a recorder of message boxes. The
// members are built before any processor a test creates, so every processor sees that home, and a
// test can check that no box was shown.
class SavedState : public ::testing::Test
{
protected:
    TemporaryHome home;
    MessageBoxRecorder boxes;
};

// A default save restored into an instance whose Decay and model were changed must undo both
// changes. The restored instance must then save the very same bytes.
TEST_F (SavedState, FreshInstanceRestoresIntoAnotherWithEqualParametersAndTheFirstModel)
{
    KLOVAudioProcessor saved (klov::makePluginVariant (Variant::Instrument));
    const auto block = saveState (saved);

    KLOVAudioProcessor restored (klov::makePluginVariant (Variant::Instrument));
    // The model and Decay are moved away from their defaults first, so the restore's effect is
    // visible.
    restored.setModel (4);
    setRaw (restored, "Decay", 2.0f);
    restoreState (restored, block);

    EXPECT_EQ (rawValues (restored), rawValues (saved));
    EXPECT_FLOAT_EQ (rawValues (restored)["Decay"], 0.1f) << "the clamped default";
    EXPECT_EQ (restored.getCurrentModelIndex(), 0);
    // The round trip is exact: the restored instance re-saves the identical block.
    EXPECT_EQ (saveState (restored), block);
    EXPECT_TRUE (boxes.boxes.empty());
}

TEST_F (SavedState, ChangedParametersAndModelTravelToAFreshInstance)
{
    // Both variants are run because Release is set only for the Instrument.
    for (const auto variant : { Variant::Instrument, Variant::Effect })
    {
        KLOVAudioProcessor saved (klov::makePluginVariant (variant));
        setRaw (saved, "OutputGain", -12.0f);
        setRaw (saved, "PitchShift", 7.0f);
        setRaw (saved, "InputPitch", -0.25f);
        setRaw (saved, "ReverbWet", 0.5f);
        if (variant == Variant::Instrument)
            setRaw (saved, "Release", 3.5f);
        // Model 6 is not the default 0, so an ignored timestamp would show as index 0.
        saved.setModel (6);

        KLOVAudioProcessor restored (klov::makePluginVariant (variant));
        restoreState (restored, saveState (saved));
        EXPECT_EQ (rawValues (restored), rawValues (saved));
        EXPECT_EQ (restored.getCurrentModelIndex(), 6);
        EXPECT_FLOAT_EQ (rawValues (restored)["OutputGain"], -12.0f);
    }
}

// The exact shape of the saved block: header, declaration, one line, a Parent root with no
// attributes, and exactly two children in order.
TEST_F (SavedState, BlockIsJuceBinaryXmlOfParentWithParametersAndTimestamp)
{
    KLOVAudioProcessor processor (klov::makePluginVariant (Variant::Instrument));
    setRaw (processor, "OutputGain", -12.0f);
    processor.setModel (2);
    const auto block = saveState (processor);

    // The fixture checks the binary wrapper's header against the block's size before the text is
    // read.
    ASSERT_NO_FATAL_FAILURE (klov::test::expectBinaryXmlLayout (block));

    const auto text = xmlTextOf (block);
    EXPECT_TRUE (text.startsWith ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>")) << text;
    EXPECT_FALSE (text.containsAnyOf ("\r\n")) << "a single line";

    const auto root = juce::parseXML (text);
    ASSERT_NE (root, nullptr);
    EXPECT_EQ (root->getTagName(), "Parent");
    EXPECT_EQ (root->getNumAttributes(), 0);
    // The order is fixed: PARAMETERS is child 0 and modelTimestamp is child 1.
    ASSERT_EQ (root->getNumChildElements(), 2);
    const auto* parameters = root->getChildElement (0);
    const auto* model = root->getChildElement (1);
    EXPECT_EQ (parameters->getTagName(), "PARAMETERS");
    EXPECT_EQ (model->getTagName(), "modelTimestamp");
    ASSERT_EQ (model->getNumAttributes(), 1);
    EXPECT_EQ (model->getAttributeName (0), "timestamp");
    // The timestamp written is the library entry's own timestamp string for the selected index 2.
    EXPECT_EQ (model->getStringAttribute ("timestamp"), processor.getModelLibrary().entries[2].timestamp);

    std::map<juce::String, juce::String> values;
    for (const auto* param : parameters->getChildIterator())
    {
        EXPECT_EQ (param->getTagName(), "PARAM");
        EXPECT_EQ (param->getAttributeName (0), "id");
        EXPECT_EQ (param->getAttributeName (1), "value");
        values[param->getStringAttribute ("id")] = param->getStringAttribute ("value");
    }
    // The Instrument variant has 13 parameters, and each one is written as a PARAM element.
    EXPECT_EQ (values.size(), 13u);
    // Whole values are still written with one decimal place, so -12 appears as "-12.0".
    EXPECT_EQ (values["OutputGain"], "-12.0");
    EXPECT_EQ (values["PitchShift"], "0.0");
    // Raw values are single-precision parameter values written in decimal: a float's worth.
    EXPECT_NEAR (values["Decay"].getDoubleValue(), 0.1, 1e-6);
    EXPECT_NEAR (values["ReverbSize"].getDoubleValue(), 0.4, 1e-6);
}

// Each malformed block is restored into one changed processor, and none may alter anything. A
// restore that cannot decode the block must be all or nothing.
TEST_F (SavedState, BlocksThatDoNotDecodeChangeNothing)
{
    KLOVAudioProcessor reference (klov::makePluginVariant (Variant::Instrument));
    const auto good = saveState (reference);
    const auto goodText = xmlTextOf (good);

    // The seed is fixed, so the random blocks are the same on every run and a failure can be
    // reproduced.
    juce::Random random (20241215);
    std::vector<std::pair<std::string, juce::MemoryBlock>> blocks;
    blocks.push_back ({ "empty", {} });
    // The header's eight bytes are kept with no text after them, while the header still claims the
    // full length.
    blocks.push_back ({ "header only", juce::MemoryBlock (good.getData(), 8) });
    auto wrongMagic = good;
    // Byte 3 lies inside the four-byte magic, so the header no longer identifies binary XML.
    static_cast<char*> (wrongMagic.getData())[3] = '?';
    blocks.push_back ({ "wrong magic", wrongMagic });
    auto zeroLength = good;
    // Bytes 4 to 7 hold the length, so zeroing them declares no text at all.
    std::memset (static_cast<char*> (zeroLength.getData()) + 4, 0, 4);
    blocks.push_back ({ "length 0", zeroLength });
    auto topBit = good;
    // Byte 7 is the top byte of the little-endian length, so this declares a length far beyond the
    // block, and a negative one if read as signed.
    static_cast<uint8_t*> (topBit.getData())[7] |= 0x80;
    blocks.push_back ({ "length with its top bit set", topBit });
    // The text cut after every one of its characters, the header's length left as it was or
    // set to the cut (JUCE's own parser accepts some of these, for instance everything up to
    // the root's end tag).
    for (size_t keep = 1; keep < good.getSize() - 9; ++keep)
    {
        // The first form keeps the header's original length, which now exceeds the bytes actually
        // present. The loop covers every proper prefix, from 1 character up to one short of the
        // whole text.
        juce::MemoryBlock cut (good.getData(), 8 + keep);
        blocks.push_back ({ "XML cut to " + std::to_string (keep) + " bytes", cut });
        const auto length = static_cast<uint32_t> (keep);
        // The second form writes the cut length into the header in the machine's byte order.
        std::memcpy (static_cast<char*> (cut.getData()) + 4, &length, 4);
        // A terminating zero is appended, so the block has the 8 + keep + 1 bytes the layout
        // expects.
        cut.append ("", 1);
        blocks.push_back ({ "XML cut to " + std::to_string (keep) + " bytes, length to match", cut });
    }
    // A valid wrapper is built, then the first eight characters after its header are overwritten.
    // The header stays consistent, but the text no longer parses as XML.
    blocks.push_back ({ "text that is no XML", binaryXml ("<Parent/>") });
    std::memcpy (static_cast<char*> (blocks.back().second.getData()) + 8, "garbage!", 8);
    for (int n = 0; n < 20; ++n)
    {
        // Each noise block is 0 to 4095 bytes long, so some are shorter than a header.
        juce::MemoryBlock noise (static_cast<size_t> (random.nextInt (4096)));
        random.fillBitsRandomly (noise.getData(), noise.getSize());
        blocks.push_back ({ "random bytes " + std::to_string (n), noise });
    }
    auto magicThenNoise = good;
    // The good block's header is kept, so magic and length agree with the size, while every text
    // byte is random.
    random.fillBitsRandomly (static_cast<char*> (magicThenNoise.getData()) + 8, magicThenNoise.getSize() - 8);
    blocks.push_back ({ "the magic and length, then random bytes", magicThenNoise });

    KLOVAudioProcessor processor (klov::makePluginVariant (Variant::Instrument));
    // Decay, OutputGain and the model are moved from their defaults, so any partial restore would
    // show in the comparison below.
    setRaw (processor, "Decay", 2.5f);
    setRaw (processor, "OutputGain", -30.0f);
    processor.setModel (3);
    const auto before = rawValues (processor);
    const auto stateBefore = saveState (processor);

    for (const auto& [description, block] : blocks)
    {
        SCOPED_TRACE (description);
        // The same processor takes every block in turn. Its saved bytes must still match
        // stateBefore after each one, so no failed block leaves a trace.
        restoreState (processor, block);
        EXPECT_EQ (rawValues (processor), before);
        EXPECT_EQ (processor.getCurrentModelIndex(), 3);
        EXPECT_EQ (saveState (processor), stateBefore);
    }
    // A null pointer with size zero must also change nothing.
    processor.setStateInformation (nullptr, 0);
    EXPECT_EQ (saveState (processor), stateBefore);
    // None of these rejected blocks may show a message box.
    EXPECT_TRUE (boxes.boxes.empty());
}

// Blocks that parse but lack both a PARAMETERS child and a modelTimestamp child leave the state
// untouched. This holds whether the root is Parent or some other name.
TEST_F (SavedState, WellFormedBlocksWithoutOurElementsChangeNothing)
{
    KLOVAudioProcessor processor (klov::makePluginVariant (Variant::Instrument));
    setRaw (processor, "Sustain", 0.25f);
    processor.setModel (5);
    const auto stateBefore = saveState (processor);

    for (const auto* xml : { "<Parent/>", "<Other><Child/></Other>", "<Parent><Settings/></Parent>" })
    {
        SCOPED_TRACE (xml);
        restoreState (processor, binaryXml (xml));
        EXPECT_EQ (saveState (processor), stateBefore);
    }
}

// Here the root is the parameter tree's own XML, with no Parent around it and no timestamp.
TEST_F (SavedState, BareParametersRootRestoresTheParametersOnly)
{
    KLOVAudioProcessor source (klov::makePluginVariant (Variant::Instrument));
    setRaw (source, "Attack", 1.5f);
    setRaw (source, "InputGain", 0.3f);
    juce::MemoryBlock bare;
    // copyState().createXml() gives the parameter tree as a standalone element, wrapped here in
    // the same binary format.
    juce::AudioProcessor::copyXmlToBinary (*source.getParameterState().copyState().createXml(), bare);

    KLOVAudioProcessor processor (klov::makePluginVariant (Variant::Instrument));
    processor.setModel (7);
    restoreState (processor, bare);
    EXPECT_EQ (rawValues (processor), rawValues (source));
    // With no modelTimestamp element, the selection stays at 7.
    EXPECT_EQ (processor.getCurrentModelIndex(), 7);
}

// Parent, PARAMETERS and modelTimestamp are matched in any letter case. The timestamp's value is
// matched case-sensitively, as the next test shows.
TEST_F (SavedState, TagsMatchIgnoringLetterCase)
{
    KLOVAudioProcessor reference (klov::makePluginVariant (Variant::Instrument));
    const auto violin = reference.getModelLibrary().entries[1].timestamp;

    KLOVAudioProcessor processor (klov::makePluginVariant (Variant::Instrument));
    // The lower-case root, mixed-case parameters and upper-case timestamp element must all be
    // recognised.
    restoreState (processor, binaryXml ("<parent><Parameters><PARAM id=\"Decay\" value=\"1.75\"/></Parameters>"
                                        "<MODELTIMESTAMP timestamp=\"" + violin + "\"/></parent>"));
    EXPECT_FLOAT_EQ (rawValues (processor)["Decay"], 1.75f);
    EXPECT_EQ (processor.getCurrentModelIndex(), 1);
}

// A timestamp selects the lowest-indexed library entry that has it. Without a match, the first
// built-in entry is chosen.
TEST_F (SavedState, TimestampSelectsTheFirstMatchingEntryElseTheFirstBuiltIn)
{
    KLOVAudioProcessor reference (klov::makePluginVariant (Variant::Instrument));
    const auto trumpet = reference.getModelLibrary().entries[2].timestamp;

    home.addModelFile ("Cello.tflite", modelWithExportTime ("cello-time"));
    home.addModelFile ("Cello Copy.tflite", modelWithExportTime ("cello-time"));
    home.addModelFile ("Trumpet Copy.tflite", modelWithExportTime (trumpet.toStdString()));
    home.addModelFile ("Plain.tflite", klov::test::makeTimbreModel());

    KLOVAudioProcessor processor (klov::makePluginVariant (Variant::Instrument));
    const auto& entries = processor.getModelLibrary().entries;
    // The library holds 11 built-in entries plus the 4 user files added above, giving 15.
    ASSERT_EQ (entries.size(), 15u);
    // Returns the lowest index whose entry name is any of the given names, or -1 if none matches.
    // The two Cello files may be listed in either order.
    const auto firstNamed = [&entries] (std::initializer_list<const char*> names)
    {
        for (size_t i = 0; i < entries.size(); ++i)
            for (const auto* name : names)
                if (entries[i].name == name)
                    return static_cast<int> (i);
        return -1;
    };

    struct Case
    {
        juce::String modelElement;
        int expected;
    };
    // The trumpet timestamp gives index 2, because the built-in entry precedes "Trumpet Copy". A
    // timestamp differing only in case matches nothing and falls back to 0. An absent or empty
    // attribute selects Plain, the model built without an export time.
    const Case cases[] {
        { "<modelTimestamp timestamp=\"cello-time\"/>", firstNamed ({ "Cello", "Cello Copy" }) },
        { "<modelTimestamp timestamp=\"" + trumpet + "\"/>", 2 },
        { "<modelTimestamp timestamp=\"no such model\"/>", 0 },
        { "<modelTimestamp timestamp=\"CELLO-TIME\"/>", 0 },
        { "<modelTimestamp/>", firstNamed ({ "Plain" }) },
        { "<modelTimestamp timestamp=\"\"/>", firstNamed ({ "Plain" }) },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.modelElement);
        // Each case starts from model 9, so a restore that leaves the selection alone cannot pass
        // by chance.
        processor.setModel (9);
        restoreState (processor, binaryXml ("<Parent>" + c.modelElement + "</Parent>"));
        EXPECT_EQ (processor.getCurrentModelIndex(), c.expected);
    }
    EXPECT_TRUE (boxes.boxes.empty());
}

// With only built-in entries, none lacks a timestamp, so an absent one falls back to index 0.
TEST_F (SavedState, MissingTimestampWithoutAnEntryLackingOneSelectsTheFirstBuiltIn)
{
    KLOVAudioProcessor processor (klov::makePluginVariant (Variant::Instrument));
    processor.setModel (8);
    restoreState (processor, binaryXml ("<Parent><modelTimestamp/></Parent>"));
    EXPECT_EQ (processor.getCurrentModelIndex(), 0);
}

// Index 11 is the first entry after the 11 built-ins, here the Cello user file. The saved
// timestamp is that entry's export time.
TEST_F (SavedState, SavedTimestampIsTheSelectedEntrysEvenForAUserModel)
{
    home.addModelFile ("Cello.tflite", modelWithExportTime ("2025-01-01 00:00:00.000000"));
    KLOVAudioProcessor processor (klov::makePluginVariant (Variant::Instrument));
    processor.setModel (11);

    const auto root = juce::parseXML (xmlTextOf (saveState (processor)));
    ASSERT_NE (root, nullptr);
    EXPECT_EQ (root->getChildByName ("modelTimestamp")->getStringAttribute ("timestamp"), "2025-01-01 00:00:00.000000");

    KLOVAudioProcessor restored (klov::makePluginVariant (Variant::Instrument));
    restoreState (restored, saveState (processor));
    // A fresh instance sees the same home, finds the same user file, and selects 11 again.
    EXPECT_EQ (restored.getCurrentModelIndex(), 11);
}
// ---- Values that are not finite ------------------------------------------------------------

juce::MemoryBlock stateWithValue (const std::string& id, const std::string& value)
{
    // Builds a state with one PARAM whose id and value are spliced in unescaped, so callers pass
    // text without quotes or markup.
    return binaryBlock ("<?xml version=\"1.0\" encoding=\"UTF-8\"?><Parent><PARAMETERS><PARAM id=\"" + id
                        + "\" value=\"" + value + "\"/></PARAMETERS></Parent>");
}

/** The values of a saved block's "PARAM" elements as their text, by ID. */
std::map<juce::String, juce::String> savedTexts (const juce::MemoryBlock& block)
{
    std::map<juce::String, juce::String> texts;
    // The result is an empty map when the text does not parse or has no PARAMETERS child.
    if (const auto root = juce::parseXML (xmlTextOf (block)))
        if (const auto* parameters = root->getChildByName ("PARAMETERS"))
            for (const auto* param : parameters->getChildWithTagNameIterator ("PARAM"))
                texts[param->getStringAttribute ("id")] = param->getStringAttribute ("value");
    return texts;
}

// Checks that every parameter is saved and that each saved text parses to a finite number. NaN and
// infinities would fail isfinite.
void expectOnlyFiniteValuesSaved (KLOVAudioProcessor& processor)
{
    const auto texts = savedTexts (saveState (processor));
    EXPECT_EQ (static_cast<int> (texts.size()), processor.getParameters().size());
    for (const auto& [id, text] : texts)
        EXPECT_TRUE (std::isfinite (text.getDoubleValue())) << id << " saved as " << text;
}

// One parameter's raw value, looked up by ID in the parameter state.
float rawValue (KLOVAudioProcessor& processor, const char* id)
{
    return processor.getParameterState().getRawParameterValue (id)->load();
}

// One table row: parameter ID, the value's text in the block, and the raw value expected after
// restoring it.
struct RestoredValue
{
    const char* id;
    const char* text;
    float expected;
};

// Not finite: the default. Finite but outside the range: the nearer end, as JUCE clamps it.
const RestoredValue restoredValues[] {
    { "OutputGain", "nan", 0.0f },     { "OutputGain", "NaN", 0.0f },      { "OutputGain", "-nan", 0.0f },
    { "OutputGain", "inf", 0.0f },     { "OutputGain", "-inf", 0.0f },     { "OutputGain", "1e999", 0.0f },
    { "HarmonicGain", "nan", 1.0f },   { "HarmonicGain", "-inf", 1.0f },   { "NoiseGain", "-1e999", 1.0f },
    { "PitchShift", "nan", 0.0f },     { "PitchShift", "inf", 0.0f },      { "Decay", "nan", 0.1f },
    { "ReverbWet", "inf", 0.0f },      { "InputPitch", "nan", 0.0f },      { "Release", "-inf", 1.2f },
    { "OutputGain", "1000", 0.0f },    { "OutputGain", "-1000", -60.0f },  { "HarmonicGain", "-5", 0.0f },
    { "Release", "1e30", 5.0f },       { "PitchShift", "100", 24.0f },     { "InputGain", "-7", -0.5f },
};

// For example, OutputGain "-1000" is finite and clamps to the lower end, -60. PitchShift "100"
// clamps to 24. OutputGain "1e999" overflows to infinity and so takes the default, 0.
TEST_F (SavedState, ValuesThatAreNotFiniteRestoreAsTheDefaultAndOutOfRangeOnesAsTheNearerEnd)
{
    for (const auto& [id, text, expected] : restoredValues)
    {
        SCOPED_TRACE (std::string (id) + " = " + text);
        // A new processor per row keeps one row's value from affecting the next.
        KLOVAudioProcessor processor (klov::makePluginVariant (Variant::Instrument));
        // Away from both the default and the ends first, so that a value left alone shows.
        auto* parameter = processor.getParameterState().getParameter (id);
        // 0.25 is a normalised value, not a raw one.
        parameter->setValueNotifyingHost (0.25f);

        restoreState (processor, stateWithValue (id, text));
        EXPECT_FLOAT_EQ (rawValue (processor, id), expected);
        // The parameter object's own normalised value, converted back, must agree with the raw
        // value, so the two views of the parameter do not diverge.
        EXPECT_FLOAT_EQ (parameter->convertFrom0to1 (parameter->getValue()), expected);
        // Saving again must write the corrected value, not the text that was restored.
        EXPECT_NEAR (savedTexts (saveState (processor))[id].getDoubleValue(), expected, 1e-6);
        expectOnlyFiniteValuesSaved (processor);
    }
}

TEST_F (SavedState, AGainThatIsNotFiniteInAStateNeverSilencesThePlugIn)
{
    // Offline renders of the same MIDI are bit-identical: a restored NaN must sound as the default.
    const auto render = [] (const juce::MemoryBlock* state) {
        KLOVAudioProcessor processor (klov::makePluginVariant (Variant::Instrument));
        // Non-realtime mode at 48 kHz with 480-sample blocks. The same input then gives identical
        // samples on every run.
        processor.setNonRealtime (true);
        processor.prepareToPlay (48000.0, 480);
        if (state != nullptr)
            restoreState (processor, *state);
        const klov::test::TimedMidi noteOn[] { { 0, juce::MidiMessage::noteOn (1, 69, 1.0f) } };
        // Two channels of 24000 samples, which is half a second in 50 blocks, with note 69 at full
        // velocity starting at sample 0.
        return klov::test::renderBlocks (processor, 2, 24000, 480, noteOn);
    };
    const auto reference = render (nullptr);
    // The RMS of channel 0 over samples 12000 to 23999 must exceed 0.01, so the comparison is made
    // against sound, not silence.
    ASSERT_GT (reference.getRMSLevel (0, 12000, 12000), 0.01f);

    for (const auto* id : { "OutputGain", "HarmonicGain", "NoiseGain", "ReverbWet", "Sustain" })
    {
        SCOPED_TRACE (id);
        const auto state = stateWithValue (id, "nan");
        const auto output = render (&state);
        // memcmp demands bit-identical samples on both channels, not merely close ones.
        for (int channel = 0; channel < 2; ++channel)
            EXPECT_EQ (std::memcmp (output.getReadPointer (channel), reference.getReadPointer (channel), 24000 * sizeof (float)), 0);
    }
}

TEST_F (SavedState, AStateSavedAfterTheHostSentValuesThatAreNotFiniteHoldsTheDefaults)
{
    KLOVAudioProcessor processor (klov::makePluginVariant (Variant::Instrument));
    // What a host's automation can send: JUCE's range clamp lets a NaN through to the raw value.
    for (const auto* id : { "OutputGain", "HarmonicGain", "Release", "PitchShift" })
        processor.getParameterState().getParameter (id)->setValueNotifyingHost (std::numeric_limits<float>::quiet_NaN());
    // This precondition shows that a NaN does reach the raw value, so the save path is what must
    // replace it.
    ASSERT_TRUE (std::isnan (rawValue (processor, "OutputGain")));

    expectOnlyFiniteValuesSaved (processor);
    const auto texts = savedTexts (saveState (processor));
    // Each NaN is saved as its parameter's default: 0 for OutputGain and PitchShift, 1 for
    // HarmonicGain, 1.2 for Release.
    EXPECT_EQ (texts.at ("OutputGain").getDoubleValue(), 0.0);
    EXPECT_EQ (texts.at ("HarmonicGain").getDoubleValue(), 1.0);
    EXPECT_NEAR (texts.at ("Release").getDoubleValue(), 1.2, 1e-6);
    EXPECT_EQ (texts.at ("PitchShift").getDoubleValue(), 0.0);

    // ... and a fresh instance restores defaults from it.
    KLOVAudioProcessor restored (klov::makePluginVariant (Variant::Instrument)), fresh (klov::makePluginVariant (Variant::Instrument));
    // restored is moved off its default first, so the restore has something to overwrite.
    setRaw (restored, "OutputGain", -12.0f);
    restoreState (restored, saveState (processor));
    EXPECT_EQ (rawValues (restored), rawValues (fresh));
}

// ---- Nesting and what follows the root -------------------------------------------------------

std::string repeated (const std::string& text, int times)
{
    // Reserves the final size up front, because callers repeat a tag 100000 times.
    std::string result;
    result.reserve (text.size() * static_cast<size_t> (times));
    for (int i = 0; i < times; ++i)
        result += text;
    return result;
}

// A parameters element that moves Decay from 0.1 to 2.0, used to see whether a state was taken.
const std::string decayTwo = "<PARAMETERS><PARAM id=\"Decay\" value=\"2.0\"/></PARAMETERS>";

TEST_F (SavedState, StatesNestedAHundredThousandDeepAreIgnoredWhole)
{
    // 100000 opening tags, then 100000 closing ones: a well-formed but very deep tree.
    const auto deep = repeated ("<a>", 100000) + repeated ("</a>", 100000);
    const std::pair<const char*, std::string> states[] {
        { "elements", "<Parent>" + decayTwo + deep + "</Parent>" },
        { "a parameter state", "<PARAMETERS><PARAM id=\"Decay\" value=\"2.0\"/>" + deep + "</PARAMETERS>" },
        // A document type's entity would bring the nesting in where no scan of the text sees it.
        { "an entity", "<!DOCTYPE Parent [<!ENTITY deep \"" + deep + "\">]><Parent>" + decayTwo + "&deep;</Parent>" },
    };

    KLOVAudioProcessor processor (klov::makePluginVariant (Variant::Instrument));
    setRaw (processor, "Decay", 0.5f);
    processor.setModel (4);
    const auto stateBefore = saveState (processor);
    for (const auto& [description, text] : states)
    {
        SCOPED_TRACE (description);
        // Decay must not become 2.0 either: a state that is too deep is rejected whole, not
        // applied up to its deep part.
        restoreState (processor, binaryBlock (text));
        EXPECT_EQ (saveState (processor), stateBefore);
    }
}

TEST_F (SavedState, AStateAsDeepAsTheLimitIsTakenAndOneLevelDeeperIsIgnoredWhole)
{
    // The root, its parameters, then elements of no meaning down to the given depth.
    const auto nestedTo = [] (int depth) {
        // Parent is level 1, then depth - 2 w levels, then e. For example, depth 5 gives Parent,
        // w, w, w, e, which is 1 + 3 + 1 = 5 levels.
        return "<Parent>" + decayTwo + repeated ("<w>", depth - 2) + "<e/>" + repeated ("</w>", depth - 2) + "</Parent>";
    };
    // klov::maxSavedStateDepth is accepted and one level more is rejected, so the limit is
    // inclusive.
    for (const auto& [depth, taken] : { std::pair { klov::maxSavedStateDepth, true }, std::pair { klov::maxSavedStateDepth + 1, false } })
    {
        SCOPED_TRACE (depth);
        KLOVAudioProcessor processor (klov::makePluginVariant (Variant::Instrument));
        restoreState (processor, binaryBlock (nestedTo (depth)));
        // A rejected state leaves Decay at its default, 0.1.
        EXPECT_FLOAT_EQ (rawValue (processor, "Decay"), taken ? 2.0f : 0.1f);
    }
}

TEST_F (SavedState, AWholeStateIsTakenWhateverWhiteSpaceCommentsOrInstructionsFollowItsRoot)
{
    KLOVAudioProcessor source (klov::makePluginVariant (Variant::Instrument));
    setRaw (source, "Decay", 2.0f);
    source.setModel (5);
    const auto text = xmlTextOf (saveState (source)).toStdString();
    const auto endTag = text.rfind ("</Parent>");
    // The saved text must end exactly with "</Parent>", nine characters, which withEnd relies on
    // when it replaces that tag.
    ASSERT_EQ (endTag, text.size() - 9);
    const auto withEnd = [&] (const std::string& end) { return text.substr (0, endTag) + end; };
    // The position just after the declaration's "?>", where a comment can be inserted or
    // everything before can be dropped.
    const auto declarationEnd = text.find ("?>") + 2;

    // Each case keeps the root whole and adds only what XML allows outside it, or varies white
    // space inside the end tag.
    const std::pair<const char*, std::string> taken[] {
        { "a trailing comment", text + "<!-- kept by the host -->" },
        { "white space and comments", text + "\r\n  <!-- a -->\n\t<!-- b -->\n" },
        { "a processing instruction", text + "<?host note?>" },
        { "an end tag with a space before its '>'", withEnd ("</Parent >") },
        { "an end tag with a line break before its '>'", withEnd ("</Parent\n>") },
        { "a comment before the root", text.substr (0, declarationEnd) + "<!-- saved -->" + text.substr (declarationEnd) },
        { "no declaration", text.substr (declarationEnd) },
    };
    for (const auto& [description, state] : taken)
    {
        SCOPED_TRACE (description);
        KLOVAudioProcessor processor (klov::makePluginVariant (Variant::Instrument));
        restoreState (processor, binaryBlock (state));
        EXPECT_FLOAT_EQ (rawValue (processor, "Decay"), 2.0f);
        EXPECT_EQ (processor.getCurrentModelIndex(), 5);
    }

    // Each case leaves the document malformed after or at its root, so the whole state is ignored.
    // The defaults, Decay 0.1 and model 0, remain.
    const std::pair<const char*, std::string> ignored[] {
        { "a trailing comment cut short", text + "<!-- kept by" },
        { "text after the root", text + "junk" },
        { "a second root", text + "<Parent/>" },
        { "an end tag that names another element", withEnd ("</Other>") },
        { "the root's end tag cut before its '>'", withEnd ("</Parent") },
    };
    for (const auto& [description, state] : ignored)
    {
        SCOPED_TRACE (description);
        KLOVAudioProcessor processor (klov::makePluginVariant (Variant::Instrument));
        restoreState (processor, binaryBlock (state));
        EXPECT_FLOAT_EQ (rawValue (processor, "Decay"), 0.1f);
        EXPECT_EQ (processor.getCurrentModelIndex(), 0);
    }
}
// ---- Text that JUCE's parser reads otherwise than a plain scan ------------------------------

TEST_F (SavedState, StatesHidingDeepNestingAreIgnoredWholeInBothPlugIns)
{
    for (const auto variant : { Variant::Instrument, Variant::Effect })
    {
        KLOVAudioProcessor processor (klov::makePluginVariant (variant));
        setRaw (processor, "OutputGain", -30.0f);
        processor.setModel (4);
        const auto stateBefore = saveState (processor);

        // The hostile elements come from the test fixture and are each tried in three places.
        for (const auto& [description, element] : klov::test::hostileStateElements())
        {
            SCOPED_TRACE (description);
            // The three places are alone as the root, beside the parameters inside Parent, and
            // inside PARAMETERS next to a changed OutputGain with an empty timestamp. None of
            // these may change the state or the model.
            for (const auto& text : { element, "<Parent>" + decayTwo + element + "</Parent>",
                                      "<Parent><PARAMETERS><PARAM id=\"OutputGain\" value=\"-6\"/>" + element
                                          + "</PARAMETERS><modelTimestamp timestamp=\"\"/></Parent>" })
            {
                restoreState (processor, binaryBlock (text));
                EXPECT_EQ (saveState (processor), stateBefore);
                EXPECT_EQ (processor.getCurrentModelIndex(), 4);
            }
        }
    }
    EXPECT_TRUE (boxes.boxes.empty());
}

TEST_F (SavedState, AStateJuceWroteWithEscapedCharactersInItsValuesRestores)
{
    // An export time holding what JUCE's writer escapes: '&', '"', '<', '>', a line feed, a tab,
    // and characters beyond ASCII, which it writes as decimal references.
    const std::string escapedInJson = "a & \\\"b\\\" <c> 'd'\\n\\te caf\\u00e9 \xE2\x82\xAC \xF0\x9F\x8E\xBB";
    const auto exportTime =
        juce::String (juce::CharPointer_UTF8 ("a & \"b\" <c> 'd'\n\te caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x8E\xBB"));
    home.addModelFile ("Escaped.tflite", modelWithExportTime (escapedInJson));

    KLOVAudioProcessor saved (klov::makePluginVariant (Variant::Instrument));
    // One user file after the 11 built-ins puts it at index 11.
    ASSERT_EQ (saved.getModelLibrary().entries.size(), 12u);
    ASSERT_EQ (saved.getModelLibrary().entries[11].timestamp, exportTime);
    saved.setModel (11);
    setRaw (saved, "Decay", 2.0f);
    const auto block = saveState (saved);
    const auto text = xmlTextOf (block);
    // The saved XML carries the timestamp escaped: entity references for the markup characters,
    // and decimal references for the line feed, the tab and the non-ASCII characters.
    EXPECT_TRUE (text.contains ("a &amp; &quot;b&quot; &lt;c&gt; 'd'&#10;&#9;e caf&#233; &#8364; &#127931;")) << text;

    KLOVAudioProcessor restored (klov::makePluginVariant (Variant::Instrument));
    restoreState (restored, block);
    // Restoring must unescape the timestamp back to the entry's exact string, or index 11 would
    // not be found.
    EXPECT_EQ (restored.getCurrentModelIndex(), 11);
    EXPECT_FLOAT_EQ (rawValues (restored)["Decay"], 2.0f);

    // Text of JUCE's writing beside the parameters, escaped the same way, changes nothing of them.
    auto xml = juce::parseXML (text);
    ASSERT_NE (xml, nullptr);
    // A text child holding characters that look like an end tag and a comment close. JUCE escapes
    // them as text, so they are not read as markup.
    xml->createNewChildElement ("note")->addTextElement (exportTime + " </Parent> <!-- ]]>");
    juce::MemoryBlock withText;
    juce::AudioProcessor::copyXmlToBinary (*xml, withText);
    KLOVAudioProcessor another (klov::makePluginVariant (Variant::Instrument));
    restoreState (another, withText);
    // The extra element is ignored, while the timestamp and Decay still restore.
    EXPECT_EQ (another.getCurrentModelIndex(), 11);
    EXPECT_FLOAT_EQ (rawValues (another)["Decay"], 2.0f);
}
} // namespace
