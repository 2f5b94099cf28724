// What a host sees of the two built modules before it plays a note: identity, MIDI, buses,
// accepted layouts and the host parameters.
#include "tests/support/PluginHost.h"

#include <gtest/gtest.h>
#include <pluginterfaces/vst/ivstcomponent.h>
#include <pluginterfaces/vst/ivstunits.h>

#include <span>

using klov::Variant;
using klov::test::describePlugin;
using klov::test::loadPlugin;
using klov::test::ownParameters;

namespace
{
// One row per built module. A nonzero inputs means one stereo input bus named Input is expected;
// the value itself is not compared with a bus or channel count.
struct Identity
{
    Variant variant;
    const char* name;
    const char* category;
    bool isInstrument;
    int inputs;
    bool acceptsMidi;
};

// Two rows, so every PluginIdentity test runs once for the synth and once for the effect.
constexpr Identity identities[] {
    { Variant::Instrument, "KLOV Synth", "Instrument|Synth", true, 0, true },
    { Variant::Effect, "KLOV Effect", "Fx", false, 2, false },
};

class PluginIdentity : public ::testing::TestWithParam<Identity>
{
};

TEST_P (PluginIdentity, ScanReportsNameVendorVersionAndCategory)
{
    const auto& expected = GetParam();
    const auto description = describePlugin (expected.variant);
    EXPECT_EQ (description.name, expected.name);
    EXPECT_EQ (description.manufacturerName, "Corvale");
    EXPECT_EQ (description.version, "1.1.0");
    EXPECT_EQ (description.category, expected.category);
    EXPECT_EQ (description.isInstrument, expected.isInstrument);
    EXPECT_EQ (description.pluginFormatName, "VST3");
}

TEST_P (PluginIdentity, LoadedInstanceReportsMidiBusesProgramsAndTail)
{
    const auto& expected = GetParam();
    auto plugin = loadPlugin (expected.variant);
    ASSERT_NE (plugin, nullptr);

    EXPECT_EQ (plugin->getName(), expected.name);
    EXPECT_EQ (plugin->acceptsMidi(), expected.acceptsMidi);
    EXPECT_FALSE (plugin->producesMidi());
    // A tail of 0 seconds: the host is told nothing sounds past the end of the processed audio.
    EXPECT_EQ (plugin->getTailLengthSeconds(), 0.0);
    EXPECT_TRUE (plugin->hasEditor());

    ASSERT_EQ (plugin->getBusCount (false), 1);
    EXPECT_EQ (plugin->getBus (false, 0)->getName(), "Output");
    EXPECT_EQ (plugin->getBus (false, 0)->getDefaultLayout(), juce::AudioChannelSet::stereo());
    if (expected.inputs == 0)
    {
        EXPECT_EQ (plugin->getBusCount (true), 0);
    }
    else
    {
        ASSERT_EQ (plugin->getBusCount (true), 1);
        EXPECT_EQ (plugin->getBus (true, 0)->getName(), "Input");
        EXPECT_EQ (plugin->getBus (true, 0)->getDefaultLayout(), juce::AudioChannelSet::stereo());
    }
}

// Reinterprets the VST3 UTF-16 array as JUCE's UTF-16 characters and reads up to the first zero.
// The caller zero-fills the array, so a short name still ends inside its 128 units.
juce::String toJuceString (const Steinberg::Vst::String128 text)
{
    return juce::String (juce::CharPointer_UTF16 (reinterpret_cast<const juce::CharPointer_UTF16::CharType*> (text)));
}

TEST_P (PluginIdentity, TheOneProgramIsNamedDefaultInTheProgramListAHostReads)
{
    // What a host's scan and Steinberg's conformance checks read of the programs: the program
    // lists of the component's unit information, each program by name.
    const auto& expected = GetParam();
    juce::VST3PluginFormat format;
    juce::String error;
    // Builds the instance straight from the scanned description at 48000 Hz with blocks of 512, so
    // that its VST3 client and component are within reach. A nonempty error string fails the test
    // even when an instance comes back.
    auto plugin = format.createInstanceFromDescription (describePlugin (expected.variant), 48000.0, 512, error);
    ASSERT_NE (plugin, nullptr);
    EXPECT_EQ (error, "");

    const auto* client = plugin->getVST3Client();
    ASSERT_NE (client, nullptr);
    auto* component = client->getIComponentPtr();
    ASSERT_NE (component, nullptr);
    // On success queryInterface hands back a counted reference to the unit information, and the
    // release at the end gives it back.
    Steinberg::Vst::IUnitInfo* units = nullptr;
    ASSERT_EQ (component->queryInterface (Steinberg::Vst::IUnitInfo::iid, reinterpret_cast<void**> (&units)),
               Steinberg::kResultOk);
    ASSERT_NE (units, nullptr);

    ASSERT_EQ (units->getProgramListCount(), 1);
    Steinberg::Vst::ProgramListInfo list {};
    ASSERT_EQ (units->getProgramListInfo (0, list), Steinberg::kResultOk);
    EXPECT_EQ (list.programCount, 1);
    // Unit 0 is read as the root unit, and its programListId must equal the id of the single list,
    // so that a host walking from the root finds the programs.
    Steinberg::Vst::UnitInfo root {};
    ASSERT_EQ (units->getUnitInfo (0, root), Steinberg::kResultOk);
    EXPECT_EQ (root.programListId, list.id) << "the root unit names the list";

    Steinberg::Vst::String128 name {};
    ASSERT_EQ (units->getProgramName (list.id, 0, name), Steinberg::kResultOk);
    EXPECT_EQ (toJuceString (name), "Default");
    units->release();
}

INSTANTIATE_TEST_SUITE_P (BothPlugins, PluginIdentity, ::testing::ValuesIn (identities),
                          [] (const auto& testInfo) { return std::string (testInfo.param.isInstrument ? "Synth" : "Effect"); });

// ---- Bus layouts ---------------------------------------------------------------------------

struct LayoutCase
{
    Variant variant;
    const char* description;
    juce::AudioChannelSet input;
    juce::AudioChannelSet output;
    bool accepted;
};

class BusLayouts : public ::testing::TestWithParam<LayoutCase>
{
};

TEST_P (BusLayouts, HostOffersLayout)
{
    const auto& layoutCase = GetParam();
    auto plugin = loadPlugin (layoutCase.variant);
    ASSERT_NE (plugin, nullptr);

    // Only the effect gets an input bus, so the empty input set of the synth rows is never
    // offered.
    juce::AudioProcessor::BusesLayout layout;
    if (layoutCase.variant == Variant::Effect)
        layout.inputBuses.add (layoutCase.input);
    layout.outputBuses.add (layoutCase.output);
    EXPECT_EQ (plugin->checkBusesLayoutSupported (layout), layoutCase.accepted) << layoutCase.description;
}

// Mono and stereo are accepted for both modules. The effect takes them only with input and output
// alike; mixed or surround sets are refused.
const LayoutCase layoutCases[] {
    { Variant::Instrument, "synth mono out", {}, juce::AudioChannelSet::mono(), true },
    { Variant::Instrument, "synth stereo out", {}, juce::AudioChannelSet::stereo(), true },
    { Variant::Instrument, "synth 5.1 out", {}, juce::AudioChannelSet::create5point1(), false },
    { Variant::Instrument, "synth quadraphonic out", {}, juce::AudioChannelSet::quadraphonic(), false },
    { Variant::Effect, "effect mono in, mono out", juce::AudioChannelSet::mono(), juce::AudioChannelSet::mono(), true },
    { Variant::Effect, "effect stereo in, stereo out", juce::AudioChannelSet::stereo(), juce::AudioChannelSet::stereo(), true },
    { Variant::Effect, "effect mono in, stereo out", juce::AudioChannelSet::mono(), juce::AudioChannelSet::stereo(), false },
    { Variant::Effect, "effect stereo in, mono out", juce::AudioChannelSet::stereo(), juce::AudioChannelSet::mono(), false },
    { Variant::Effect, "effect 5.1 in and out", juce::AudioChannelSet::create5point1(), juce::AudioChannelSet::create5point1(), false },
};

// Cases are named by index because gtest names take only letters, digits and underscores, and the
// descriptions hold spaces and commas.
INSTANTIATE_TEST_SUITE_P (BothPlugins, BusLayouts, ::testing::ValuesIn (layoutCases),
                          [] (const auto& testInfo) { return "case" + std::to_string (testInfo.index); });

// ---- Host parameters -----------------------------------------------------------------------

struct ExpectedParameter
{
    // The id goes through vst3ParameterId and is then compared with the hosted parameter's ID.
    const char* id;
    const char* name;
    double min, max, defaultValue;
    bool isInt;
};

// The host's parameter order, ranges and defaults; Decay's default is clamped up to its minimum.
const ExpectedParameter instrumentParameters[] {
    { "InputGain", "Input Gain", -0.5, 0.5, 0.0, false },
    { "InputPitch", "Input Pitch", -0.5, 0.5, 0.0, false },
    { "PitchShift", "Pitch Shift", -24, 24, 0, true },
    { "HarmonicGain", "Harmonics", 0, 1, 1, false },
    { "NoiseGain", "Noise", 0, 1, 1, false },
    { "OutputGain", "Output Gain", -60, 0, 0, false },
    { "ReverbSize", "Reverb Size", 0, 1, 0.4, false },
    { "ReverbDamping", "Reverb Damp", 0, 1, 0.1, false },
    { "ReverbWet", "Reverb Wet", 0, 1, 0, false },
    { "Attack", "Attack", 0.1, 3, 0.1, false },
    { "Decay", "Decay", 0.1, 3, 0.1, false },
    { "Sustain", "Sustain", 0, 1, 1, false },
    { "Release", "Release", 0.1, 5, 1.2, false },
};

// The count must match first, then each parameter is checked by position. Order matters, because
// the effect's list is compared with a prefix of the synth's.
void expectParameters (Variant variant, std::span<const ExpectedParameter> expected)
{
    auto plugin = loadPlugin (variant);
    ASSERT_NE (plugin, nullptr);
    const auto parameters = ownParameters (*plugin);
    ASSERT_EQ (parameters.size(), static_cast<int> (expected.size()));

    for (size_t i = 0; i < expected.size(); ++i)
    {
        const auto& want = expected[i];
        auto* parameter = parameters[static_cast<int> (i)];
        SCOPED_TRACE (want.id);

        EXPECT_EQ (parameter->getName (100), want.name);
        auto* withId = dynamic_cast<juce::HostedAudioProcessorParameter*> (parameter);
        ASSERT_NE (withId, nullptr);
        EXPECT_EQ (withId->getParameterID(), klov::test::vst3ParameterId (want.id));
        EXPECT_TRUE (parameter->isAutomatable());
        EXPECT_EQ (parameter->getLabel(), "");

        // Ranges as the plug-in itself prints the ends of the normalised range.
        EXPECT_NEAR (parameter->getText (0.0f, 100).getDoubleValue(), want.min, 1e-6);
        EXPECT_NEAR (parameter->getText (1.0f, 100).getDoubleValue(), want.max, 1e-6);
        // Maps the normalised default linearly back into the range. For Release, 0.1 to 5 with
        // default 1.2, the normalised default is (1.2 − 0.1) / 4.9 ≈ 0.2245, and 0.1 + 0.2245 ×
        // 4.9 gives 1.2 back.
        const double defaultValue = want.min + static_cast<double> (parameter->getDefaultValue()) * (want.max - want.min);
        EXPECT_NEAR (defaultValue, want.defaultValue, 1e-6);
        // The integer parameter prints whole semitones everywhere; floats print hundredths.
        const auto between = parameter->getText (0.3f, 100);
        EXPECT_EQ (between.containsChar ('.'), ! want.isInt) << between;
    }
}

TEST (HostParameters, SynthListsThirteenInOrderWithRangesAndDefaults)
{
    expectParameters (Variant::Instrument, instrumentParameters);
}

TEST (HostParameters, EffectListsNineWithoutTheEnvelope)
{
    // The effect's nine are the synth's first nine in the same order: everything up to Reverb Wet,
    // without Attack, Decay, Sustain and Release.
    expectParameters (Variant::Effect, std::span (instrumentParameters).first (9));
}

TEST (HostParameters, SynthAlsoCarriesMidiControllerParametersForPitchBend)
{
    auto plugin = loadPlugin (Variant::Instrument);
    ASSERT_NE (plugin, nullptr);
    // 13 + 16 × 128 = 2061. The synth must list more than its own thirteen plus one parameter for
    // each of 128 controllers on each of 16 MIDI channels.
    EXPECT_GT (plugin->getParameters().size(), 13 + 16 * 128);

    auto effect = loadPlugin (Variant::Effect);
    ASSERT_NE (effect, nullptr);
    // At most 10: the effect's nine plus one more.
    EXPECT_LE (effect->getParameters().size(), 9 + 1); // its own and the bypass, nothing else
}
} // namespace
