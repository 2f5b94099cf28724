// The plug-in's saved state as a host handles it: the host's own state calls on a hosted
// instance, the plug-in's block inside them, and restores into fresh instances. Each test
// points HOME at a folder of its own before it loads a plug-in, so the user models are known.
#include "tests/support/BlockRenderer.h"
#include "tests/support/DeflatedMetadata.h"
#include "tests/support/PluginHost.h"
#include "tests/support/SpectrumAnalysis.h"
#include "tests/support/StateBlock.h"
#include "tests/support/TemporaryHome.h"
#include "tests/support/TimbreModelFixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <map>
#include <optional>
#include <tuple>

namespace
{
using klov::Variant;
using klov::test::binaryBlock;
using klov::test::loadPlugin;
using klov::test::ownParameters;

constexpr const char* juceTrailerMagic = "JUCEPrivateData";

juce::MemoryBlock hostState (juce::AudioPluginInstance& plugin)
{
    juce::MemoryBlock block;
    plugin.getStateInformation (block);
    return block;
}

/** The VST3 component's state inside the host's state: what the plug-in module wrote. */
juce::MemoryBlock componentState (const juce::MemoryBlock& host)
{
    const auto xml = juce::AudioProcessor::getXmlFromBinary (host.getData(), static_cast<int> (host.getSize()));
    juce::MemoryBlock component;
    if (xml != nullptr)
        if (const auto* element = xml->getChildByName ("IComponent"))
            component.fromBase64Encoding (element->getAllSubText());
    return component;
}

/** The plug-in's own block: the component state without the trailer that JUCE's VST3 layer
    appends (eight zero bytes, its private data, that data's size and "JUCEPrivateData"). */
juce::MemoryBlock pluginBlock (const juce::MemoryBlock& component)
{
    const auto magicLength = std::strlen (juceTrailerMagic);
    const auto* bytes = static_cast<const char*> (component.getData());
    auto size = component.getSize();
    if (size < magicLength + 16 || std::memcmp (bytes + size - magicLength, juceTrailerMagic, magicLength) != 0)
        return {};
    uint64_t privateSize = 0;
    std::memcpy (&privateSize, bytes + size - magicLength - 8, 8);
    size -= magicLength + 8 + static_cast<size_t> (privateSize) + 8;
    return juce::MemoryBlock (bytes, size);
}

/** A host state that hands the plug-in exactly these bytes as its component state. */
juce::MemoryBlock hostStateFor (const juce::MemoryBlock& block)
{
    juce::XmlElement state ("VST3PluginState");
    state.createNewChildElement ("IComponent")->addTextElement (block.toBase64Encoding());
    juce::MemoryBlock host;
    juce::AudioProcessor::copyXmlToBinary (state, host);
    return host;
}

void restore (juce::AudioPluginInstance& plugin, const juce::MemoryBlock& host)
{
    plugin.setStateInformation (host.getData(), static_cast<int> (host.getSize()));
}

std::unique_ptr<juce::XmlElement> xmlOf (const juce::MemoryBlock& block)
{
    return juce::AudioProcessor::getXmlFromBinary (block.getData(), static_cast<int> (block.getSize()));
}

juce::String savedTimestamp (juce::AudioPluginInstance& plugin)
{
    const auto xml = xmlOf (pluginBlock (componentState (hostState (plugin))));
    if (xml == nullptr)
        return "<no state>";
    if (const auto* model = xml->getChildByName ("modelTimestamp"))
        return model->getStringAttribute ("timestamp", "<no attribute>");
    return "<no modelTimestamp>";
}

/** The raw values the plug-in saved, by parameter ID. */
std::map<juce::String, double> savedValues (juce::AudioPluginInstance& plugin)
{
    std::map<juce::String, double> values;
    if (const auto xml = xmlOf (pluginBlock (componentState (hostState (plugin)))))
        if (const auto* parameters = xml->getChildByName ("PARAMETERS"))
            for (const auto* param : parameters->getChildWithTagNameIterator ("PARAM"))
                values[param->getStringAttribute ("id")] = param->getDoubleAttribute ("value");
    return values;
}

/** What the host sees of the parameters: normalised values in host order. */
std::vector<float> hostValues (juce::AudioPluginInstance& plugin)
{
    std::vector<float> values;
    for (auto* parameter : ownParameters (plugin))
        values.push_back (parameter->getValue());
    return values;
}

juce::AudioProcessorParameter* hostParameter (juce::AudioPluginInstance& plugin, const char* id)
{
    const auto wanted = klov::test::vst3ParameterId (id);
    for (auto* parameter : ownParameters (plugin))
        if (auto* withId = dynamic_cast<juce::HostedAudioProcessorParameter*> (parameter))
            if (withId->getParameterID() == wanted)
                return parameter;
    ADD_FAILURE() << "no parameter " << id;
    return nullptr;
}

/** Sets a parameter as a host's automation or generic editor does: normalised, with a gesture. */
void setFromHost (juce::AudioPluginInstance& plugin, const char* id, float normalised)
{
    auto* parameter = hostParameter (plugin, id);
    parameter->beginChangeGesture();
    parameter->setValueNotifyingHost (normalised);
    parameter->endChangeGesture();
}

/** Restores the instance's own state with another model timestamp: the one way a host selects a
    model. */
void restoreWithTimestamp (juce::AudioPluginInstance& plugin, const juce::String& timestamp)
{
    auto xml = xmlOf (pluginBlock (componentState (hostState (plugin))));
    ASSERT_NE (xml, nullptr);
    xml->getChildByName ("modelTimestamp")->setAttribute ("timestamp", timestamp);
    juce::MemoryBlock block;
    juce::AudioProcessor::copyXmlToBinary (*xml, block);
    restore (plugin, hostStateFor (block));
}

std::vector<uint8_t> modelWithExportTime (const std::string& exportTime)
{
    klov::test::TimbreModelSpec spec;
    spec.metadataJson = klov::test::fixtureMetadata (exportTime);
    return klov::test::makeTimbreModel (spec);
}

class SavedStateThroughHost : public ::testing::Test
{
protected:
    void SetUp() override { home.addModelFile ("Cello.tflite", modelWithExportTime ("cello-export-time")); }

    klov::test::TemporaryHome home;
};

TEST_F (SavedStateThroughHost, FreshStateRestoresIntoAFreshInstance)
{
    for (const auto variant : { Variant::Instrument, Variant::Effect })
    {
        auto saved = loadPlugin (variant);
        auto restored = loadPlugin (variant);
        ASSERT_NE (saved, nullptr);
        ASSERT_NE (restored, nullptr);
        const auto firstTimestamp = savedTimestamp (*saved);
        EXPECT_FALSE (firstTimestamp.startsWith ("<")) << firstTimestamp;

        restore (*restored, hostState (*saved));
        EXPECT_EQ (hostValues (*restored), hostValues (*saved));
        EXPECT_EQ (savedValues (*restored), savedValues (*saved));
        EXPECT_EQ (savedTimestamp (*restored), firstTimestamp);
        if (variant == Variant::Instrument)
        {
            EXPECT_NEAR (savedValues (*restored)["Decay"], 0.1, 1e-6) << "Decay's default, clamped to its minimum";
        }
    }
}

TEST_F (SavedStateThroughHost, ParametersSetByTheHostAndAUserModelTravelToAFreshInstance)
{
    auto saved = loadPlugin (Variant::Instrument);
    ASSERT_NE (saved, nullptr);
    restoreWithTimestamp (*saved, "cello-export-time");
    ASSERT_EQ (savedTimestamp (*saved), "cello-export-time");

    setFromHost (*saved, "OutputGain", 0.8f);             // -60 + 0.8 × 60 = -12 dB
    setFromHost (*saved, "Decay", (2.0f - 0.1f) / 2.9f);  // 2 s
    setFromHost (*saved, "PitchShift", (7.0f + 24.0f) / 48.0f);

    const auto values = savedValues (*saved);
    EXPECT_NEAR (values.at ("OutputGain"), -12.0, 1e-4);
    EXPECT_NEAR (values.at ("Decay"), 2.0, 1e-4);
    EXPECT_EQ (values.at ("PitchShift"), 7.0);

    auto restored = loadPlugin (Variant::Instrument);
    ASSERT_NE (restored, nullptr);
    restore (*restored, hostState (*saved));
    EXPECT_EQ (savedValues (*restored), values);
    EXPECT_EQ (hostValues (*restored), hostValues (*saved));
    EXPECT_EQ (savedTimestamp (*restored), "cello-export-time");
}

TEST_F (SavedStateThroughHost, PluginBlockIsBinaryXmlWithEveryParameterAsARawValue)
{
    auto plugin = loadPlugin (Variant::Instrument);
    ASSERT_NE (plugin, nullptr);
    setFromHost (*plugin, "OutputGain", 0.8f);

    const auto block = pluginBlock (componentState (hostState (*plugin)));
    ASSERT_NO_FATAL_FAILURE (klov::test::expectBinaryXmlLayout (block));

    const auto xml = xmlOf (block);
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getTagName(), "Parent");
    ASSERT_EQ (xml->getNumChildElements(), 2);
    EXPECT_EQ (xml->getChildElement (0)->getTagName(), "PARAMETERS");
    EXPECT_EQ (xml->getChildElement (1)->getTagName(), "modelTimestamp");

    std::vector<juce::String> ids;
    for (const auto* param : xml->getChildElement (0)->getChildIterator())
    {
        EXPECT_EQ (param->getTagName(), "PARAM");
        EXPECT_TRUE (param->hasAttribute ("id") && param->hasAttribute ("value"));
        ids.push_back (param->getStringAttribute ("id"));
    }
    std::sort (ids.begin(), ids.end());
    EXPECT_EQ (ids, (std::vector<juce::String> { "Attack", "Decay", "HarmonicGain", "InputGain", "InputPitch", "NoiseGain",
                                                 "OutputGain", "PitchShift", "Release", "ReverbDamping", "ReverbSize",
                                                 "ReverbWet", "Sustain" }));
    EXPECT_NEAR (savedValues (*plugin).at ("OutputGain"), -12.0, 1e-4);
}

TEST_F (SavedStateThroughHost, BadBlocksChangeNothing)
{
    auto plugin = loadPlugin (Variant::Instrument);
    ASSERT_NE (plugin, nullptr);
    const auto good = pluginBlock (componentState (hostState (*plugin)));

    // Put the instance in a state of its own first: the user model and a changed parameter.
    restoreWithTimestamp (*plugin, "cello-export-time");
    setFromHost (*plugin, "Decay", 0.5f);
    // A restore makes the host read every value back from the plug-in, which keeps 0.5 as the
    // nearest value on its 0.01 s grid: read the host's view after one good restore.
    restore (*plugin, hostState (*plugin));
    const auto valuesBefore = savedValues (*plugin);
    const auto hostBefore = hostValues (*plugin);
    ASSERT_EQ (savedTimestamp (*plugin), "cello-export-time");

    juce::Random random (7);
    std::vector<std::pair<std::string, juce::MemoryBlock>> blocks;
    blocks.push_back ({ "empty", {} });
    blocks.push_back ({ "8 bytes", juce::MemoryBlock (good.getData(), 8) });
    auto wrongMagic = good;
    static_cast<char*> (wrongMagic.getData())[0] = 'X';
    blocks.push_back ({ "wrong magic", wrongMagic });
    blocks.push_back ({ "XML cut short", juce::MemoryBlock (good.getData(), good.getSize() / 2) });
    blocks.push_back ({ "XML without its end tag", juce::MemoryBlock (good.getData(), good.getSize() - 1 - std::strlen ("</Parent>")) });
    for (int n = 0; n < 5; ++n)
    {
        juce::MemoryBlock noise (static_cast<size_t> (1 + random.nextInt (2000)));
        random.fillBitsRandomly (noise.getData(), noise.getSize());
        blocks.push_back ({ "random bytes " + std::to_string (n), noise });
    }

    for (const auto& [description, block] : blocks)
    {
        SCOPED_TRACE (description);
        restore (*plugin, hostStateFor (block));
        EXPECT_EQ (savedValues (*plugin), valuesBefore);
        EXPECT_EQ (hostValues (*plugin), hostBefore);
        EXPECT_EQ (savedTimestamp (*plugin), "cello-export-time");
    }
}

TEST_F (SavedStateThroughHost, BareParametersRootRestoresParametersAndKeepsTheModel)
{
    auto source = loadPlugin (Variant::Instrument);
    auto plugin = loadPlugin (Variant::Instrument);
    ASSERT_NE (source, nullptr);
    ASSERT_NE (plugin, nullptr);
    setFromHost (*source, "Sustain", 0.25f);
    setFromHost (*source, "ReverbWet", 0.75f);
    const auto sourceXml = xmlOf (pluginBlock (componentState (hostState (*source))));
    ASSERT_NE (sourceXml, nullptr);
    juce::MemoryBlock bare;
    juce::AudioProcessor::copyXmlToBinary (*sourceXml->getChildByName ("PARAMETERS"), bare);

    restoreWithTimestamp (*plugin, "cello-export-time");
    restore (*plugin, hostStateFor (bare));
    EXPECT_EQ (savedValues (*plugin), savedValues (*source));
    EXPECT_EQ (savedTimestamp (*plugin), "cello-export-time");
}

TEST_F (SavedStateThroughHost, UnknownTimestampSelectsTheFirstBuiltInModel)
{
    auto plugin = loadPlugin (Variant::Effect);
    ASSERT_NE (plugin, nullptr);
    const auto flute = savedTimestamp (*plugin);
    restoreWithTimestamp (*plugin, "cello-export-time");
    ASSERT_EQ (savedTimestamp (*plugin), "cello-export-time");

    restoreWithTimestamp (*plugin, "a model that was removed");
    EXPECT_EQ (savedTimestamp (*plugin), flute);
}
// ---- Values that are not finite, deep nesting, what follows the root ---------------------------

void expectOnlyFiniteValuesSaved (juce::AudioPluginInstance& plugin)
{
    const auto values = savedValues (plugin);
    EXPECT_EQ (values.size(), 13u);
    for (const auto& [id, value] : values)
        EXPECT_TRUE (std::isfinite (value)) << id;
}

TEST_F (SavedStateThroughHost, ValuesThatAreNotFiniteRestoreAsDefaultsAndOutOfRangeOnesAsTheNearerEnd)
{
    auto plugin = loadPlugin (Variant::Instrument);
    ASSERT_NE (plugin, nullptr);
    setFromHost (*plugin, "OutputGain", 0.5f);
    setFromHost (*plugin, "HarmonicGain", 0.5f);
    restore (*plugin, hostStateFor (binaryBlock ("<Parent><PARAMETERS>"
                                                 "<PARAM id=\"OutputGain\" value=\"nan\"/>"
                                                 "<PARAM id=\"HarmonicGain\" value=\"-inf\"/>"
                                                 "<PARAM id=\"ReverbWet\" value=\"1e999\"/>"
                                                 "<PARAM id=\"Release\" value=\"1e30\"/>"
                                                 "<PARAM id=\"InputGain\" value=\"-7\"/>"
                                                 "</PARAMETERS></Parent>")));

    const auto values = savedValues (*plugin);
    EXPECT_EQ (values.at ("OutputGain"), 0.0);
    EXPECT_EQ (values.at ("HarmonicGain"), 1.0);
    EXPECT_EQ (values.at ("ReverbWet"), 0.0);
    EXPECT_EQ (values.at ("Release"), 5.0);
    EXPECT_EQ (values.at ("InputGain"), -0.5);
    expectOnlyFiniteValuesSaved (*plugin);
    for (const auto value : hostValues (*plugin)) // what the host read back after the restore
        EXPECT_TRUE (std::isfinite (value));
}

TEST_F (SavedStateThroughHost, AValueThatIsNotFiniteFromTheHostsAutomationNeverSilencesThePlugIn)
{
    const std::vector<klov::test::TimedMidi> noteOn { { 0, juce::MidiMessage::noteOn (1, 69, 1.0f) } };
    for (const auto& [id, defaultValue] : { std::pair { "OutputGain", 0.0 }, std::pair { "HarmonicGain", 1.0 },
                                            std::pair { "ReverbWet", 0.0 }, std::pair { "PitchShift", 0.0 } })
    {
        SCOPED_TRACE (id);
        auto plugin = loadPlugin (Variant::Instrument);
        ASSERT_NE (plugin, nullptr);
        plugin->setNonRealtime (true);
        plugin->prepareToPlay (48000.0, 480);
        setFromHost (*plugin, "NoiseGain", 0.0f);
        setFromHost (*plugin, id, std::numeric_limits<float>::quiet_NaN());

        const auto output = klov::test::renderBlocks (*plugin, 2, 48000, 480, noteOn);
        const auto steady = klov::test::channelSpan (output, 0, 48000.0, 0.4, 0.9);
        ASSERT_GT (klov::test::rms (steady), 0.01);
        EXPECT_NEAR (klov::test::cents (klov::test::fundamentalFromHarmonics (steady, 48000.0, 440.0), 440.0), 0.0, 5.0);
        expectOnlyFiniteValuesSaved (*plugin);
        EXPECT_EQ (savedValues (*plugin).at (id), defaultValue);
        plugin->releaseResources();
    }
}

TEST_F (SavedStateThroughHost, StatesNestedAHundredThousandDeepAreIgnoredWhole)
{
    auto plugin = loadPlugin (Variant::Instrument);
    ASSERT_NE (plugin, nullptr);
    restoreWithTimestamp (*plugin, "cello-export-time");
    setFromHost (*plugin, "Sustain", 0.25f);
    restore (*plugin, hostState (*plugin));
    const auto valuesBefore = savedValues (*plugin);

    std::string deep;
    for (int i = 0; i < 100000; ++i)
        deep += "<a>";
    for (int i = 0; i < 100000; ++i)
        deep += "</a>";
    const std::string sustainHalf = "<PARAMETERS><PARAM id=\"Sustain\" value=\"0.5\"/></PARAMETERS>";
    for (const auto& text : { "<Parent>" + sustainHalf + deep + "</Parent>",
                              "<!DOCTYPE Parent [<!ENTITY deep \"" + deep + "\">]><Parent>" + sustainHalf + "&deep;</Parent>" })
    {
        restore (*plugin, hostStateFor (binaryBlock (text)));
        EXPECT_EQ (savedValues (*plugin), valuesBefore);
        EXPECT_EQ (savedTimestamp (*plugin), "cello-export-time");
    }
}

TEST_F (SavedStateThroughHost, AWholeStateIsTakenWhateverCommentsOrSpacesFollowItsRoot)
{
    auto source = loadPlugin (Variant::Instrument);
    ASSERT_NE (source, nullptr);
    restoreWithTimestamp (*source, "cello-export-time");
    setFromHost (*source, "Sustain", 0.25f);
    const auto block = pluginBlock (componentState (hostState (*source)));
    const std::string text (static_cast<const char*> (block.getData()) + 8, block.getSize() - 9);
    const auto endTag = text.rfind ("</Parent>");
    ASSERT_NE (endTag, std::string::npos);

    for (const auto& state : { text + "<!-- kept by the host -->", text.substr (0, endTag) + "</Parent >",
                               text + "\n\n" })
    {
        auto plugin = loadPlugin (Variant::Instrument);
        ASSERT_NE (plugin, nullptr);
        restore (*plugin, hostStateFor (binaryBlock (state)));
        EXPECT_EQ (savedValues (*plugin), savedValues (*source));
        EXPECT_EQ (savedTimestamp (*plugin), "cello-export-time");
    }
}
// ---- Text that JUCE's parser reads otherwise than a plain scan, escaped values ---------------

TEST_F (SavedStateThroughHost, StatesHidingDeepNestingAreIgnoredWholeByBothPlugIns)
{
    for (const auto variant : { Variant::Instrument, Variant::Effect })
    {
        SCOPED_TRACE (variant == Variant::Effect ? "effect" : "instrument");
        auto plugin = loadPlugin (variant);
        ASSERT_NE (plugin, nullptr);
        restoreWithTimestamp (*plugin, "cello-export-time");
        setFromHost (*plugin, "OutputGain", 0.25f);
        restore (*plugin, hostState (*plugin));
        const auto valuesBefore = savedValues (*plugin);
        const auto hostBefore = hostValues (*plugin);

        const std::string gainHalf = "<PARAMETERS><PARAM id=\"OutputGain\" value=\"-6\"/></PARAMETERS>";
        for (const auto& [description, element] : klov::test::hostileStateElements())
        {
            SCOPED_TRACE (description);
            for (const auto& text :
                 { element, "<Parent>" + gainHalf + element + "<modelTimestamp timestamp=\"\"/></Parent>" })
            {
                restore (*plugin, hostStateFor (binaryBlock (text)));
                EXPECT_EQ (savedValues (*plugin), valuesBefore);
                EXPECT_EQ (hostValues (*plugin), hostBefore);
                EXPECT_EQ (savedTimestamp (*plugin), "cello-export-time");
            }
        }
    }
}

TEST_F (SavedStateThroughHost, AModelWhoseExportTimeJuceEscapesTravelsToAFreshInstance)
{
    // '&', '"', '<', '>', a line feed and characters beyond ASCII: JUCE's writer escapes them all.
    home.addModelFile ("Escaped.tflite", modelWithExportTime ("x & \\\"y\\\" <z>\\n caf\\u00e9 \xE2\x82\xAC"));
    const auto exportTime = juce::String (juce::CharPointer_UTF8 ("x & \"y\" <z>\n caf\xC3\xA9 \xE2\x82\xAC"));
    for (const auto variant : { Variant::Instrument, Variant::Effect })
    {
        SCOPED_TRACE (variant == Variant::Effect ? "effect" : "instrument");
        auto saved = loadPlugin (variant);
        ASSERT_NE (saved, nullptr);
        restoreWithTimestamp (*saved, exportTime);
        ASSERT_EQ (savedTimestamp (*saved), exportTime);
        setFromHost (*saved, "OutputGain", 0.8f);

        auto restored = loadPlugin (variant);
        ASSERT_NE (restored, nullptr);
        restore (*restored, hostState (*saved));
        EXPECT_EQ (savedTimestamp (*restored), exportTime);
        EXPECT_EQ (savedValues (*restored), savedValues (*saved));
    }
}

TEST_F (SavedStateThroughHost, UserModelsWhoseMetadataNestsTooDeepAreListedWithoutItAndOneAtTheBoundKeepsIt)
{
    // About a kilobyte each once deflated; JUCE's JSON parser would recurse once per level.
    home.addModelFile ("DeepArrays.tflite", klov::test::withDeflatedMetadata (klov::test::makeTimbreModel(),
                                                                             std::string (1000000, '['), 0, 1000000));
    std::string objects;
    for (int level = 0; level < 200000; ++level)
        objects += "{\"a\":";
    home.addModelFile ("DeepObjects.tflite",
                       klov::test::withDeflatedMetadata (klov::test::makeTimbreModel(), objects, 0,
                                                         static_cast<juce::uint32> (objects.size())));
    klov::test::TimbreModelSpec atTheBound;
    atTheBound.metadataJson = klov::test::fixtureMetadataNestedTo ("at-the-bound", 16);
    home.addModelFile ("AtTheBound.tflite", klov::test::makeTimbreModel (atTheBound));

    for (const auto variant : { Variant::Instrument, Variant::Effect })
    {
        SCOPED_TRACE (variant == Variant::Effect ? "effect" : "instrument");
        auto plugin = loadPlugin (variant);
        ASSERT_NE (plugin, nullptr);
        const auto flute = savedTimestamp (*plugin);

        // A model without metadata has an empty time stamp; a state naming one selects it.
        restoreWithTimestamp (*plugin, "");
        EXPECT_EQ (savedTimestamp (*plugin), "");
        restoreWithTimestamp (*plugin, "at-the-bound");
        EXPECT_EQ (savedTimestamp (*plugin), "at-the-bound");
        restoreWithTimestamp (*plugin, "a model that was removed");
        EXPECT_EQ (savedTimestamp (*plugin), flute);
    }
}

// ---- The trailer that JUCE's VST3 layer reads before the plug-in does --------------------------

/** A component state as JUCE's VST3 layer lays one out: the plug-in's own block, eight zero bytes,
    the private data, its size as a 64-bit little-endian number ("size", when it is given, in its
    place) and "JUCEPrivateData". */
juce::MemoryBlock withTrailer (const juce::MemoryBlock& own, const juce::MemoryBlock& privateData,
                               std::optional<uint64_t> size = {})
{
    juce::MemoryOutputStream out;
    out.write (own.getData(), own.getSize());
    out.writeInt64 (0);
    out.write (privateData.getData(), privateData.getSize());
    out.writeInt64 (static_cast<juce::int64> (size.value_or (privateData.getSize())));
    out << juceTrailerMagic;
    return out.getMemoryBlock();
}

/** The private data as JUCE's VST3 layer writes it: a tree holding the host's bypass. */
juce::MemoryBlock privateDataAsJuceWritesIt (bool bypass)
{
    juce::ValueTree tree (juceTrailerMagic);
    tree.setProperty ("Bypass", bypass, nullptr);
    juce::MemoryOutputStream out;
    tree.writeToStream (out);
    return out.getMemoryBlock();
}

/** The head of a private-data tree that turns the bypass off, as ValueTree::writeToStream writes
    one, up to its count of children. */
void writeBypassOffTreeHead (juce::MemoryOutputStream& out)
{
    out.writeString (juceTrailerMagic);
    out.writeCompressedInt (1);
    out.writeString ("Bypass");
    juce::var (false).writeToStream (out);
}

/** Private data whose tree turns the bypass off and holds a chain of `levels` trees below it,
    each "a" without properties and with one child but the last: 5 bytes a level, written here
    without recursion. */
juce::MemoryBlock privateDataNested (int levels)
{
    juce::MemoryOutputStream out;
    writeBypassOffTreeHead (out);
    out.writeCompressedInt (1);
    for (int level = 1; level <= levels; ++level)
    {
        out.writeString ("a");
        out.writeCompressedInt (0);
        out.writeCompressedInt (level < levels ? 1 : 0);
    }
    return out.getMemoryBlock();
}

/** Private data whose tree turns the bypass off and claims 2³¹ − 1 children, none of which follows. */
juce::MemoryBlock privateDataClaimingChildren()
{
    juce::MemoryOutputStream out;
    writeBypassOffTreeHead (out);
    out.writeCompressedInt (std::numeric_limits<int>::max());
    return out.getMemoryBlock();
}

/** Private data whose one property is an array that claims 2³¹ − 1 values, none of which follows. */
juce::MemoryBlock privateDataWithAnArrayClaimingValues()
{
    juce::MemoryOutputStream out;
    out.writeString (juceTrailerMagic);
    out.writeCompressedInt (1);
    out.writeString ("Bypass");
    out.writeCompressedInt (1 + 5); // the value's size: its marker and the count that follows
    out.writeByte (7);              // an array (var's stream marker)
    out.writeCompressedInt (std::numeric_limits<int>::max());
    out.writeCompressedInt (0); // no children
    return out.getMemoryBlock();
}

enum class PlugInGets
{
    itsOwnPart,
    nothing
};

struct TrailerCase
{
    const char* name;
    std::function<juce::MemoryBlock (const juce::MemoryBlock& own)> componentState;
    PlugInGets plugInGets;
    bool bypassAfter; // the instance is bypassed before: true where the state leaves it as it is
};

const TrailerCase trailerCases[]{
    {"AsJuceWritesItWithTheBypassOff",
     [] (const auto& own) { return withTrailer (own, privateDataAsJuceWritesIt (false)); }, PlugInGets::itsOwnPart,
     false},
    // JUCE writes no private data for a plug-in that has a bypass parameter of its own.
    {"WithoutPrivateData", [] (const auto& own) { return withTrailer (own, {}); }, PlugInGets::itsOwnPart, true},
    // Sizes that do not fit in the state: no trailer, and the plug-in's reader takes its own
    // block and ignores the bytes after it.
    {"SizedTwoToThe31Minus1", [] (const auto& own) { return withTrailer (own, {}, (uint64_t{1} << 31) - 1); },
     PlugInGets::itsOwnPart, true},
    {"SizedTwoToThe32Plus5", [] (const auto& own) { return withTrailer (own, {}, (uint64_t{1} << 32) + 5); },
     PlugInGets::itsOwnPart, true},
    {"SizedTwoToThe63", [] (const auto& own) { return withTrailer (own, {}, uint64_t{1} << 63); },
     PlugInGets::itsOwnPart, true},
    {"SizedOneByteMoreThanTheStateHolds", [] (const auto& own) { return withTrailer (own, {}, own.getSize() + 1); },
     PlugInGets::itsOwnPart, true},
    // The largest size that fits: its private data is the whole state before the trailer's own
    // bytes, no tree as JUCE writes one, and the plug-in gets nothing.
    {"SizedToTakeTheWholeState", [] (const auto& own) { return withTrailer (own, {}, own.getSize()); },
     PlugInGets::nothing, true},
    {"WithPrivateDataNestedAHundredThousandDeep",
     [] (const auto& own) { return withTrailer (own, privateDataNested (100000)); }, PlugInGets::itsOwnPart, true},
    {"WithPrivateDataNestedAThousandDeep", [] (const auto& own) { return withTrailer (own, privateDataNested (1000)); },
     PlugInGets::itsOwnPart, true},
    {"WithPrivateDataClaimingTwoToThe31Minus1Children",
     [] (const auto& own) { return withTrailer (own, privateDataClaimingChildren()); }, PlugInGets::itsOwnPart, true},
    {"WithPrivateDataHoldingAnArrayClaimingTwoToThe31Minus1Values",
     [] (const auto& own) { return withTrailer (own, privateDataWithAnArrayClaimingValues()); }, PlugInGets::itsOwnPart,
     true},
};

void PrintTo (const TrailerCase& trailerCase, std::ostream* out)
{
    *out << trailerCase.name;
}

bool isBypassed (juce::AudioPluginInstance& plugin)
{
    auto* bypass = plugin.getBypassParameter();
    EXPECT_NE (bypass, nullptr) << "JUCE's VST3 layer gives the host a bypass parameter";
    return bypass != nullptr && bypass->getValue() >= 0.5f;
}

class ComponentStateTrailer : public SavedStateThroughHost,
                              public ::testing::WithParamInterface<std::tuple<TrailerCase, Variant>>
{
};

TEST_P (ComponentStateTrailer, RestoresThePlugInsOwnPartOrNothingAndTheBypassOnlyAsJuceWritesIt)
{
    const auto& [trailerCase, variant] = GetParam();

    // The plug-in's own part: the user model and a changed parameter.
    auto source = loadPlugin (variant);
    ASSERT_NE (source, nullptr);
    restoreWithTimestamp (*source, "cello-export-time");
    setFromHost (*source, "OutputGain", 0.25f);
    const auto own = pluginBlock (componentState (hostState (*source)));
    ASSERT_GT (own.getSize(), 0u);

    // The instance restored from its own fresh state with the bypass on, as JUCE writes it.
    auto plugin = loadPlugin (variant);
    ASSERT_NE (plugin, nullptr);
    restore (*plugin, hostStateFor (withTrailer (pluginBlock (componentState (hostState (*plugin))),
                                                 privateDataAsJuceWritesIt (true))));
    ASSERT_TRUE (isBypassed (*plugin));
    const auto valuesBefore = savedValues (*plugin);
    const auto hostBefore = hostValues (*plugin);
    const auto timestampBefore = savedTimestamp (*plugin);
    ASSERT_NE (timestampBefore, "cello-export-time");

    restore (*plugin, hostStateFor (trailerCase.componentState (own)));
    if (trailerCase.plugInGets == PlugInGets::itsOwnPart)
    {
        EXPECT_EQ (savedValues (*plugin), savedValues (*source));
        EXPECT_EQ (hostValues (*plugin), hostValues (*source));
        EXPECT_EQ (savedTimestamp (*plugin), "cello-export-time");
    }
    else
    {
        EXPECT_EQ (savedValues (*plugin), valuesBefore);
        EXPECT_EQ (hostValues (*plugin), hostBefore);
        EXPECT_EQ (savedTimestamp (*plugin), timestampBefore);
    }
    EXPECT_EQ (isBypassed (*plugin), trailerCase.bypassAfter);
}

INSTANTIATE_TEST_SUITE_P (SavedStateThroughHost, ComponentStateTrailer,
                          ::testing::Combine (::testing::ValuesIn (trailerCases),
                                              ::testing::Values (Variant::Instrument, Variant::Effect)),
                          [] (const auto& param)
                          {
                              return std::string (std::get<0> (param.param).name) +
                                     (std::get<1> (param.param) == Variant::Effect ? "_Effect" : "_Synth");
                          });

TEST_F (SavedStateThroughHost, TheHostsBypassOnAndOffTravelsWithTheStateOfBothPlugIns)
{
    for (const auto variant : {Variant::Instrument, Variant::Effect})
    {
        SCOPED_TRACE (variant == Variant::Effect ? "effect" : "instrument");
        auto saved = loadPlugin (variant);
        ASSERT_NE (saved, nullptr);
        restoreWithTimestamp (*saved, "cello-export-time");
        setFromHost (*saved, "OutputGain", 0.25f);

        // A host's bypass: it calls processBlockBypassed, which the VST3 hosting hands on as the
        // bypass parameter with the block; a plain block after it ends the bypass.
        saved->prepareToPlay (48000.0, 512);
        juce::AudioBuffer<float> buffer (
            std::max (saved->getTotalNumInputChannels(), saved->getTotalNumOutputChannels()), 512);
        juce::MidiBuffer midi;
        buffer.clear();
        saved->processBlockBypassed (buffer, midi);
        const auto bypassed = hostState (*saved);
        buffer.clear();
        saved->processBlock (buffer, midi);
        const auto playing = hostState (*saved);
        saved->releaseResources();

        auto restored = loadPlugin (variant);
        ASSERT_NE (restored, nullptr);
        for (const auto& [state, bypass] :
             {std::pair{&bypassed, true}, std::pair{&playing, false}, std::pair{&bypassed, true}})
        {
            restore (*restored, *state);
            EXPECT_EQ (isBypassed (*restored), bypass);
            EXPECT_EQ (savedValues (*restored), savedValues (*saved));
            EXPECT_EQ (savedTimestamp (*restored), "cello-export-time");
        }
    }
}
} // namespace
