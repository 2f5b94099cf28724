#include "engine/ModelMetadata.h"

namespace
{
// "metadata.json" is a few hundred bytes. JUCE reserves an entry's declared size before reading
// it, so a damaged or hostile archive could otherwise make it reserve gigabytes.
constexpr juce::int64 maxMetadataBytes = 1 << 20;

float readRange (const juce::var& metadata, const char* key)
{
    // var's own conversion: void gives 0, numbers keep their value, a string gives its leading
    // number; then narrowed to float.
    return static_cast<float> (static_cast<double> (metadata.getProperty (key, {})));
}

std::string readText (const juce::var& metadata, const char* key)
{
    return metadata.getProperty (key, {}).toString().toStdString();
}
} // namespace

juce::var readModelMetadataJson (const void* data, size_t numBytes)
{
    if (data == nullptr || numBytes == 0)
        return {};

    juce::MemoryInputStream bytes (data, numBytes, false);
    juce::ZipFile archive (bytes);

    const auto index = archive.getIndexOfFileName ("metadata.json", true);
    if (index < 0)
        return {};

    std::unique_ptr<juce::InputStream> entry (archive.createStreamForEntry (index));
    if (entry == nullptr || entry->getTotalLength() > maxMetadataBytes)
        return {};

    return juce::JSON::parse (entry->readEntireStreamAsString());
}

ModelMetadata readModelMetadata (const ModelEntry& entry)
{
    const auto metadata = readModelMetadataJson (entry.data.getData(), entry.data.getSize());

    ModelMetadata result;
    result.minPitchHz = readRange (metadata, "mean_min_pitch_note_hz");
    result.maxPitchHz = readRange (metadata, "mean_max_pitch_note_hz");
    result.minPowerDb = readRange (metadata, "mean_min_power_note");
    result.maxPowerDb = readRange (metadata, "mean_max_power_note");
    result.version = readText (metadata, "version");
    result.exportTime = readText (metadata, "export_time");
    return result;
}
