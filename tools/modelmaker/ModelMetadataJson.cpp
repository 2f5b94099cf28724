/*
 * Turns analysed material into a timbre model's metadata text. trainedRanges scans the notes that
 * fitting may see and takes the extremes of their held-part mean pitch and power from summarise.
 * It then converts the pitch extremes to MIDI note numbers. timbreModelMetadata writes those
 * ranges, the frame layout constants and the identity strings as a JSON object in a fixed key
 * order.
 */
#include "tools/modelmaker/ModelMetadataJson.h"

#include "tools/modelmaker/DeterministicMath.h"
#include "tools/modelmaker/Framing.h"

#include <algorithm>
#include <cstdio>
#include <limits>

namespace klov::tools
{
namespace
{
std::string number (double value, int decimals)
{
    char text[64];
    // The precision is given by "%.*f", so number(440.0, 4) yields "440.0000".
    std::snprintf (text, sizeof (text), "%.*f", decimals, value);
    return text;
}
} // namespace

TrainedRanges trainedRanges (const AnalysedMaterial& material)
{
    TrainedRanges ranges;
    // Starting from the extremes lets the first counted note set both bounds. If no note counts,
    // the values stay at these extremes.
    ranges.minPitchHz = ranges.minPowerDb = std::numeric_limits<double>::max();
    ranges.maxPitchHz = ranges.maxPowerDb = -std::numeric_limits<double>::max();
    for (size_t n = 0; n < material.notes.size(); ++n)
    {
        if (material.notes[n].heldOut || material.silentNotes[n])
            continue;
        const auto summary = material.summarise (n);
        ranges.minPitchHz = std::min (ranges.minPitchHz, summary.f0Hz);
        ranges.maxPitchHz = std::max (ranges.maxPitchHz, summary.f0Hz);
        ranges.minPowerDb = std::min (ranges.minPowerDb, summary.powerDb);
        ranges.maxPowerDb = std::max (ranges.maxPowerDb, summary.powerDb);
    }
    // Equal temperament around A4 = 440 Hz as note 69. For example, 880 Hz gives 69 + 12 × 1 = 81.
    ranges.minPitchNote = 69.0 + 12.0 * dmath::log2 (ranges.minPitchHz / 440.0);
    ranges.maxPitchNote = 69.0 + 12.0 * dmath::log2 (ranges.maxPitchHz / 440.0);
    return ranges;
}

std::string timbreModelMetadata (const InstrumentSpec& instrument, const TrainedRanges& ranges)
{
    std::string json = "{\n";
    // Every entry except the last ends with a comma. The call marked last must therefore stay the
    // final one for the object to be valid JSON.
    const auto field = [&json] (const char* key, const std::string& value, bool last = false)
    { json += "  \"" + std::string (key) + "\": " + value + (last ? "\n" : ",\n"); };
    field ("mean_min_pitch_note", number (ranges.minPitchNote, 4));
    field ("mean_max_pitch_note", number (ranges.maxPitchNote, 4));
    field ("mean_min_pitch_note_hz", number (ranges.minPitchHz, 4));
    field ("mean_max_pitch_note_hz", number (ranges.maxPitchHz, 4));
    field ("mean_min_power_note", number (ranges.minPowerDb, 4));
    field ("mean_max_power_note", number (ranges.maxPowerDb, 4));
    field ("num_harmonics", std::to_string (numHarmonics));
    field ("num_noise_amps", std::to_string (numNoiseBands));
    // Frames per second, from integer division of the sample rate by the hop.
    field ("frame_rate", std::to_string (static_cast<int> (sampleRate) / hopSize));
    field ("frame_size", std::to_string (hopSize));
    field ("sample_rate", std::to_string (static_cast<int> (sampleRate)));
    // String values are wrapped in quotes, while numeric values are written bare.
    field ("version", "\"" + std::string (modelVersion) + "\"");
    field ("export_time", "\"" + std::string (instrument.exportTime) + "\"", true);
    return json + "}\n";
}
} // namespace klov::tools
