// The metadata text the tools append: valid JSON with the keys the engine reads, the
// informational keys, and numbers written the same way everywhere.
#include "tools/modelmaker/ModelMetadataJson.h"

#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

namespace
{
using namespace klov::tools;

TEST (ModelMetadataJson, CarriesTheRangesVersionAndExportTime)
{
    // Index 0 is the flute, in the order that the instruments test fixes.
    const auto& flute = builtInInstruments()[0];
    TrainedRanges ranges;
    ranges.minPitchHz = 261.625565;
    ranges.maxPitchHz = 2093.0;
    ranges.minPitchNote = 60.0;
    ranges.maxPitchNote = 96.0;
    ranges.minPowerDb = -24.02;
    ranges.maxPowerDb = -1.5;
    const auto text = timbreModelMetadata (flute, ranges);
    const auto json = juce::JSON::parse (juce::String (text));
    ASSERT_TRUE (json.isObject()) << text;
    // The pitch 261.625565 is written rounded and reads back as 261.6256, while −24.02 and −1.5
    // come back as given. Exact equality relies on the parser turning that text into the same
    // double as the literal.
    EXPECT_EQ (static_cast<double> (json["mean_min_pitch_note_hz"]), 261.6256);
    EXPECT_EQ (static_cast<double> (json["mean_max_pitch_note_hz"]), 2093.0);
    EXPECT_EQ (static_cast<double> (json["mean_min_power_note"]), -24.02);
    EXPECT_EQ (static_cast<double> (json["mean_max_power_note"]), -1.5);
    EXPECT_EQ (static_cast<double> (json["mean_min_pitch_note"]), 60.0);
    EXPECT_EQ (json["version"].toString(), juce::String (modelVersion));
    EXPECT_EQ (json["export_time"].toString(), juce::String (flute.exportTime));
    // The frame constants agree with each other: 16000 samples per second at 320 samples per frame
    // is 50 frames per second.
    EXPECT_EQ (static_cast<int> (json["sample_rate"]), 16000);
    EXPECT_EQ (static_cast<int> (json["frame_size"]), 320);
    EXPECT_EQ (static_cast<int> (json["frame_rate"]), 50);
    EXPECT_EQ (static_cast<int> (json["num_harmonics"]), 60);
    EXPECT_EQ (static_cast<int> (json["num_noise_amps"]), 65);
}
} // namespace
