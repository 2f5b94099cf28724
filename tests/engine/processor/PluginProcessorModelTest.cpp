// What the editor reads from the processor about models, and how it changes the model.
#include "engine/processor/PluginProcessor.h"
#include "tests/support/MessageBoxRecorder.h"
#include "tests/support/TemporaryHome.h"
#include "tests/support/TimbreModelFixture.h"
#include "variants/PluginVariants.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <optional>

namespace
{
using klov::Variant;

class ProcessorModels : public ::testing::Test
{
protected:
    // Each test gets its own temporary home, where addModelFile places user model files that the
    // library lists after its built-in entries.
    klov::test::TemporaryHome home;
    // Records any message box the processor raises; the rescan test checks that none appeared.
    klov::test::MessageBoxRecorder boxes;
};

// With no user files the library lists 11 entries, so the first user model added by a test lands
// at index 11.
TEST_F (ProcessorModels, FreshInstanceSelectsTheFirstModelAndPlaysSilence)
{
    KLOVAudioProcessor processor (klov::makePluginVariant (Variant::Instrument));
    EXPECT_EQ (processor.getCurrentModelIndex(), 0);
    EXPECT_EQ (processor.getModelLibrary().entries.size(), 11u);
    EXPECT_EQ (processor.getCurrentPitchFeature(), 0.0f);
    EXPECT_EQ (processor.getCurrentPowerFeature(), 0.0f);

    juce::AudioBuffer<float> buffer (2, 256);
    juce::MidiBuffer midi;
    // The unprepared processor is run once before any model is set and once after setModel (0);
    // both times the 0.5 fill must come out as zeros, so neither input nor a model is heard.
    for (const bool loaded : { false, true })
    {
        if (loaded)
            processor.setModel (0);
        for (int c = 0; c < 2; ++c)
            juce::FloatVectorOperations::fill (buffer.getWritePointer (c), 0.5f, 256);
        processor.processBlock (buffer, midi);
        EXPECT_EQ (buffer.getMagnitude (0, 256), 0.0f);
    }
}

TEST_F (ProcessorModels, SetModelSelectsTheEntryAndItsMetadata)
{
    klov::test::TimbreModelSpec spec;
    spec.metadataJson = klov::test::fixtureMetadata ("cello", 65.5f, 987.75f, -66.0f, -3.5f);
    home.addModelFile ("Cello.tflite", klov::test::makeTimbreModel (spec));
    KLOVAudioProcessor processor (klov::makePluginVariant (Variant::Effect));

    // Compares the live metadata with what readModelMetadata gets from the entry itself, so the
    // check holds for any built-in model without hard-coded values.
    const auto expectMetadataOf = [&processor] (int index)
    {
        const auto& entry = processor.getModelLibrary().entries[static_cast<size_t> (index)];
        const auto expected = readModelMetadata (entry);
        const auto metadata = processor.getCurrentModelMetadata();
        EXPECT_EQ (metadata.minPitchHz, expected.minPitchHz);
        EXPECT_EQ (metadata.maxPowerDb, expected.maxPowerDb);
        EXPECT_EQ (juce::String (metadata.exportTime), entry.timestamp);
    };

    expectMetadataOf (0);
    processor.setModel (11);
    EXPECT_EQ (processor.getCurrentModelIndex(), 11);
    const auto cello = processor.getCurrentModelMetadata();
    EXPECT_EQ (cello.minPitchHz, 65.5f);
    EXPECT_EQ (cello.maxPitchHz, 987.75f);
    EXPECT_EQ (cello.minPowerDb, -66.0f);
    EXPECT_EQ (cello.maxPowerDb, -3.5f);
    EXPECT_EQ (cello.exportTime, "cello");

    // Switching back from the user model to the last built-in entry must replace the cello
    // metadata entirely.
    processor.setModel (10);
    expectMetadataOf (10);
}

TEST_F (ProcessorModels, IndexOutsideTheLibraryIsIgnoredAndALostIndexReadsDefaults)
{
    klov::test::TimbreModelSpec spec;
    spec.metadataJson = klov::test::fixtureMetadata ("cello");
    const auto cello = home.addModelFile ("Cello.tflite", klov::test::makeTimbreModel (spec));
    KLOVAudioProcessor processor (klov::makePluginVariant (Variant::Instrument));

    // With 12 entries (indices 0 to 11), -1 and 12 both fall outside and must leave the index on
    // 3.
    processor.setModel (3);
    processor.setModel (-1);
    processor.setModel (12);
    EXPECT_EQ (processor.getCurrentModelIndex(), 3);

    // A rescan that drops the selected user entry leaves the index behind; the editor repairs
    // it, and meanwhile nothing reads past the list, and the state names the model that plays.
    processor.setModel (11);
    cello.deleteFile();
    // Rescanning the library directly, not through the processor, leaves index 11 pointing past
    // the shortened list; the metadata then reads as defaults rather than out of range.
    processor.getModelLibrary().rescanUserModels();
    EXPECT_EQ (processor.getCurrentModelMetadata().exportTime, "");
    EXPECT_EQ (processor.getCurrentModelMetadata().maxPitchHz, 0.0f);
    // The saved state still names the cello, because it follows the model that plays rather than
    // the lost index.
    juce::MemoryBlock state;
    processor.getStateInformation (state);
    const auto root = juce::AudioProcessor::getXmlFromBinary (state.getData(), static_cast<int> (state.getSize()));
    ASSERT_NE (root, nullptr);
    EXPECT_EQ (root->getChildByName ("modelTimestamp")->getStringAttribute ("timestamp", "missing"), "cello");
}

// Gives "none" when the state does not parse and "missing" when it has no timestamp attribute, so
// both failures differ from any real timestamp.
juce::String savedTimestamp (KLOVAudioProcessor& processor)
{
    juce::MemoryBlock state;
    processor.getStateInformation (state);
    const auto root = juce::AudioProcessor::getXmlFromBinary (state.getData(), static_cast<int> (state.getSize()));
    return root != nullptr ? root->getChildByName ("modelTimestamp")->getStringAttribute ("timestamp", "missing") : "none";
}

int indexNamed (KLOVAudioProcessor& processor, const juce::String& name)
{
    const auto& entries = processor.getModelLibrary().entries;
    for (size_t i = 0; i < entries.size(); ++i)
        if (entries[i].name == name)
            return static_cast<int> (i);
    return -1;
}

TEST_F (ProcessorModels, ARescanFollowsThePlayingModelByItsNameAndTimeStamp)
{
    const auto addModel = [this] (const juce::String& name, std::optional<std::string> exportTime)
    {
        klov::test::TimbreModelSpec spec;
        // A nullopt export time builds a model without metadata, as Plain and Other are.
        spec.metadataJson = exportTime;
        return home.addModelFile (name + ".tflite", klov::test::makeTimbreModel (spec));
    };

    struct Case
    {
        const char* description;
        const char* playing;
        std::function<void (std::map<juce::String, juce::File>&)> change;
        const char* followedTo; // nullptr: no longer listed
    };
    // Alto precedes Cornet and Bass, so removing it shifts their indices; the rescan must follow
    // the playing model by name and export time, not by position.
    const Case cases[] {
        { "an earlier file removed", "Cornet", [] (auto& files) { files.at ("Alto").deleteFile(); }, "Cornet" },
        { "a later file removed", "Alto", [] (auto& files) { files.at ("Cornet").deleteFile(); }, "Alto" },
        { "the playing file renamed", "Bass",
          [] (auto& files) { files.at ("Bass").moveFileTo (files.at ("Bass").getSiblingFile ("Basso.tflite")); }, "Basso" },
        { "the playing file removed", "Bass", [] (auto& files) { files.at ("Bass").deleteFile(); }, nullptr },
        { "a file without metadata removed while another without remains", "Plain",
          [] (auto& files) { files.at ("Plain").deleteFile(); }, nullptr },
        { "a built-in model plays", "Trumpet", [] (auto& files) { files.at ("Alto").deleteFile(); }, "Trumpet" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.description);
        std::map<juce::String, juce::File> files;
        // Wiping the folder gives every case the same five user files.
        home.getModelFolder().deleteRecursively();
        for (const auto* name : { "Alto", "Bass", "Cornet" })
            files[name] = addModel (name, klov::test::fixtureMetadata (std::string (name) + "-time"));
        files["Plain"] = addModel ("Plain", std::nullopt);
        files["Other"] = addModel ("Other", std::nullopt);

        KLOVAudioProcessor processor (klov::makePluginVariant (Variant::Instrument));
        ASSERT_TRUE (processor.setModel (indexNamed (processor, c.playing)));
        const auto playingTimestamp = savedTimestamp (processor);
        const auto indexBefore = processor.getCurrentModelIndex();

        c.change (files);
        // The return value reports whether the playing model is still listed after the rescan.
        const bool listed = processor.rescanModelLibrary();
        EXPECT_EQ (savedTimestamp (processor), playingTimestamp) << "the state names the model that plays";
        if (c.followedTo == nullptr)
        {
            EXPECT_FALSE (listed);
            // When the model is gone the index stays where it was; the editor repairs it later.
            EXPECT_EQ (processor.getCurrentModelIndex(), indexBefore) << "left for the editor's fallback";
        }
        else
        {
            EXPECT_TRUE (listed);
            EXPECT_EQ (processor.getCurrentModelIndex(), indexNamed (processor, c.followedTo));
        }
    }
    EXPECT_TRUE (boxes.boxes.empty());
}

TEST_F (ProcessorModels, AModelThatFailsToLoadLeavesTheIndexAndTheSavedStateOnTheOneThatPlays)
{
    KLOVAudioProcessor processor (klov::makePluginVariant (Variant::Instrument));
    ASSERT_TRUE (processor.setModel (4));
    klov::test::TimbreModelSpec spec;
    spec.failsToAllocate = true;
    const auto bytes = klov::test::makeTimbreModel (spec);
    auto& entries = processor.getModelLibrary().entries;
    // Appended straight into the entries, so the model file's bytes never pass through a folder
    // scan.
    entries.emplace_back ("Stubborn", "stubborn-time", bytes.data(), bytes.size());

    // setModel reports failure, and neither the index nor the saved timestamp moves off entry 4.
    EXPECT_FALSE (processor.setModel (static_cast<int> (entries.size()) - 1));
    EXPECT_EQ (processor.getCurrentModelIndex(), 4);
    EXPECT_EQ (savedTimestamp (processor), entries[4].timestamp);
}
} // namespace
