#include "engine/library/ModelMetadata.h"

#include "engine/library/JsonDocument.h"

#include <optional>

namespace
{
// JUCE's zip reader copies the bytes from the central directory that the end record names to
// the end of the file, and all of them when it finds no end record: for a large file without an
// archive, a second copy of the whole file. A directory must lie this near the end.
constexpr size_t maxDirectoryBytes = 1 << 20;

juce::uint32 readLittleEndian32 (const juce::uint8* bytes) noexcept
{
    return juce::ByteOrder::littleEndianInt (bytes);
}

/** True when every end-of-central-directory record that JUCE's search could pick (it looks back
    1 MiB from the end) names a directory no more than maxDirectoryBytes from the end, so that
    the zip reader copies little; false too when there is no end record, and so no archive. */
bool centralDirectoryIsNearTheEnd (const void* data, size_t numBytes) noexcept
{
    constexpr size_t searched = (size_t (1) << 20) + 64;
    const auto* bytes = static_cast<const juce::uint8*> (data);
    bool found = false;
    for (size_t at = numBytes > searched ? numBytes - searched : 0; at + 4 <= numBytes; ++at)
    {
        if (readLittleEndian32 (bytes + at) != 0x06054b50)
            continue;
        if (at + 20 > numBytes)
            return false; // the record's offset is cut off: what JUCE would read is unknown

        // JUCE steps back 4 bytes where the offset points just past the directory's signature.
        const size_t offset = readLittleEndian32 (bytes + at + 16);
        const size_t start = offset >= 4 ? offset - 4 : 0;
        if (start < numBytes && numBytes - start > maxDirectoryBytes)
            return false;
        found = true;
    }
    return found;
}

/** The entry's whole content, or nothing when it holds more than maxMetadataBytes. Reads at
    most one block past the limit, whatever the entry declares. */
std::optional<juce::MemoryBlock> readBoundedEntry (juce::InputStream& entry)
{
    juce::MemoryOutputStream content;
    char block[16384];
    for (;;)
    {
        const auto numRead = entry.read (block, static_cast<int> (sizeof (block)));
        if (numRead <= 0)
            break;
        content.write (block, static_cast<size_t> (numRead));
        if (static_cast<juce::int64> (content.getDataSize()) > maxMetadataBytes)
            return std::nullopt;
    }
    return content.getMemoryBlock();
}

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
    if (data == nullptr || numBytes == 0 || ! centralDirectoryIsNearTheEnd (data, numBytes))
        return {};

    juce::MemoryInputStream bytes (data, numBytes, false);
    juce::ZipFile archive (bytes);

    const auto index = archive.getIndexOfFileName ("metadata.json", true);
    if (index < 0)
        return {};

    // What an entry declares is not to be trusted: JUCE reserves a declared size before reading,
    // and a declared 0 limits nothing. Neither what it declares nor what it holds may pass the
    // limit.
    std::unique_ptr<juce::InputStream> entry (archive.createStreamForEntry (index));
    if (entry == nullptr || entry->getTotalLength() > maxMetadataBytes)
        return {};

    const auto content = readBoundedEntry (*entry);
    if (! content.has_value())
        return {};

    // As readEntireStreamAsString decodes: UTF-8, or UTF-16 after its byte-order mark. Its bytes
    // up to the first zero, where JUCE's parser stops, are what is checked.
    const auto text = juce::String::createStringFromData (content->getData(), static_cast<int> (content->getSize()));
    if (! klov::isWholeJsonDocument (text.toRawUTF8(), maxMetadataDepth))
        return {};
    return juce::JSON::parse (text);
}

juce::String readExportTime (const juce::var& metadataJson)
{
    return metadataJson.getProperty ("export_time", {}).toString();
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
    result.exportTime = readExportTime (metadata).toStdString();
    return result;
}
