/*
 * Appends a one-entry ZIP archive to a model's bytes. The entry's data is deflated into memory
 * first. Then the local header, name and data, one central directory record and the end record are
 * written little-endian after the model's own bytes. putEntryFields writes the fields both headers
 * share, so their sizes always agree.
 */
#include "tests/support/DeflatedMetadata.h"

namespace klov::test
{
namespace
{
void put16 (std::vector<uint8_t>& out, unsigned value)
{
    out.push_back (static_cast<uint8_t> (value));
    out.push_back (static_cast<uint8_t> (value >> 8));
}

void put32 (std::vector<uint8_t>& out, juce::uint32 value)
{
    // Little-endian: 0x12345678 becomes bytes 78 56 34 12.
    put16 (out, value & 0xffff);
    put16 (out, value >> 16);
}

/** The headers' common part from "version needed" to the name length: deflated, no date, CRC 0. */
void putEntryFields (std::vector<uint8_t>& out, juce::uint32 compressedSize, juce::uint32 declaredSize, size_t nameLength)
{
    put16 (out, 20); // version needed to extract
    put16 (out, 0);  // flags
    put16 (out, 8);  // deflated
    put16 (out, 0);  // time
    put16 (out, 0);  // date
    put32 (out, 0);  // CRC-32
    put32 (out, compressedSize);
    put32 (out, declaredSize);
    put16 (out, static_cast<unsigned> (nameLength));
    put16 (out, 0); // extra field length
}
} // namespace

std::vector<uint8_t> withDeflatedMetadata (std::vector<uint8_t> model, const std::string& json, juce::int64 paddingBytes,
                                           juce::uint32 declaredSize)
{
    juce::MemoryOutputStream compressed;
    {
        // Level 1 and raw window bits give a bare deflate stream with no zlib or gzip wrapper. The
        // inner scope ends the deflater, so compressed holds the finished stream before its size
        // is read.
        juce::GZIPCompressorOutputStream deflater (compressed, 1, juce::GZIPCompressorOutputStream::windowBitsRaw);
        deflater.write (json.data(), json.size());
        const std::vector<char> spaces (1 << 20, ' ');
        // Spaces go in 1 MiB chunks, so 2.5 MiB of padding is written as 1, 1 and 0.5 MiB; zero or
        // negative padding writes none.
        for (juce::int64 left = paddingBytes; left > 0; left -= static_cast<juce::int64> (spaces.size()))
            deflater.write (spaces.data(), static_cast<size_t> (juce::jmin (left, static_cast<juce::int64> (spaces.size()))));
    }

    const std::string name = "metadata.json";
    const auto compressedSize = static_cast<juce::uint32> (compressed.getDataSize());
    // The local header's offset, counted from the start of the model file.
    const auto localHeader = static_cast<juce::uint32> (model.size());

    put32 (model, 0x04034b50);
    putEntryFields (model, compressedSize, declaredSize, name.size());
    model.insert (model.end(), name.begin(), name.end());
    const auto* data = static_cast<const uint8_t*> (compressed.getData());
    model.insert (model.end(), data, data + compressed.getDataSize());

    const auto directory = static_cast<juce::uint32> (model.size());
    put32 (model, 0x02014b50);
    put16 (model, 20); // made by
    putEntryFields (model, compressedSize, declaredSize, name.size());
    put16 (model, 0); // comment length
    put16 (model, 0); // disk
    put16 (model, 0); // internal attributes
    put32 (model, 0); // external attributes
    put32 (model, localHeader);
    model.insert (model.end(), name.begin(), name.end());
    // With the 13-byte name this record is 46 + 13 = 59 bytes.
    const auto directorySize = static_cast<juce::uint32> (model.size()) - directory;

    put32 (model, 0x06054b50);
    put16 (model, 0);
    put16 (model, 0);
    // One entry on this disk and one in total.
    put16 (model, 1);
    put16 (model, 1);
    put32 (model, directorySize);
    put32 (model, directory);
    put16 (model, 0);
    return model;
}
} // namespace klov::test
