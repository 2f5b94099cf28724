// What the editor reads from the processor about models, and how it changes the model.
#include "engine/PluginProcessor.h"
#include "tests/support/MessageBoxRecorder.h"
#include "tests/support/TemporaryHome.h"
#include "tests/support/TimbreModelFixture.h"

#include <gtest/gtest.h>

namespace
{
using klov::Variant;

// Each test gets its own TemporaryHome, where tests place user model files with addModelFile, and
// its own MessageBoxRecorder, both living as long as the test.
class ProcessorModels : public ::testing::Test
{
protected:
    klov::test::TemporaryHome home;
    klov::test::MessageBoxRecorder boxes;
};

TEST_F (ProcessorModels, FreshInstanceSelectsTheFirstModelAndPlaysSilence)
{
    KLOVAudioProcessor processor (Variant::Instrument);
    EXPECT_EQ (processor.getCurrentModelIndex(), 0);
    // Eleven entries, matching the eleven built-in timbre models; a user file added in the tests
    // below takes index 11, after them.
    EXPECT_EQ (processor.getModelLibrary().entries.size(), 11u);
    EXPECT_EQ (processor.getCurrentPitchFeature(), 0.0f);
    EXPECT_EQ (processor.getCurrentPowerFeature(), 0.0f);

    juce::AudioBuffer<float> buffer (2, 256);
    juce::MidiBuffer midi;
    // The same check runs twice: first with no model chosen, then after setModel (0). The buffer
    // is refilled with 0.5 on each pass because processBlock writes its result into it.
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
    KLOVAudioProcessor processor (Variant::Effect);

    // Checks the current metadata against what readModelMetadata reads from the entry itself, and
    // the export time against the entry's timestamp.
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
    // Index 11 is the one user file, Cello.tflite, so its fields are the values given to
    // fixtureMetadata above.
    processor.setModel (11);
    EXPECT_EQ (processor.getCurrentModelIndex(), 11);
    const auto cello = processor.getCurrentModelMetadata();
    EXPECT_EQ (cello.minPitchHz, 65.5f);
    EXPECT_EQ (cello.maxPitchHz, 987.75f);
    EXPECT_EQ (cello.minPowerDb, -66.0f);
    EXPECT_EQ (cello.maxPowerDb, -3.5f);
    EXPECT_EQ (cello.exportTime, "cello");

    processor.setModel (10);
    expectMetadataOf (10);
}

TEST_F (ProcessorModels, IndexOutsideTheLibraryIsIgnoredAndALostIndexReadsDefaults)
{
    klov::test::TimbreModelSpec spec;
    spec.metadataJson = klov::test::fixtureMetadata ("cello");
    const auto cello = home.addModelFile ("Cello.tflite", klov::test::makeTimbreModel (spec));
    KLOVAudioProcessor processor (Variant::Instrument);

    // 3 is taken; −1 and 12 (one past the last of twelve entries) are ignored, so the index stays
    // 3.
    processor.setModel (3);
    processor.setModel (-1);
    processor.setModel (12);
    EXPECT_EQ (processor.getCurrentModelIndex(), 3);

    // A rescan that drops the selected user entry leaves the index behind; the editor repairs
    // it, and meanwhile nothing reads past the list.
    processor.setModel (11);
    // After the rescan only the eleven built-ins remain, so index 11 is past the end. Metadata
    // then reads as defaults, and the saved state stores an empty timestamp.
    cello.deleteFile();
    processor.getModelLibrary().rescanUserModels();
    EXPECT_EQ (processor.getCurrentModelMetadata().exportTime, "");
    EXPECT_EQ (processor.getCurrentModelMetadata().maxPitchHz, 0.0f);
    juce::MemoryBlock state;
    processor.getStateInformation (state);
    const auto root = juce::AudioProcessor::getXmlFromBinary (state.getData(), static_cast<int> (state.getSize()));
    ASSERT_NE (root, nullptr);
    // The "missing" default tells an absent attribute apart from an empty one.
    EXPECT_EQ (root->getChildByName ("modelTimestamp")->getStringAttribute ("timestamp", "missing"), "");
}
} // namespace
