/*
 * Writes a zip archive of uncompressed entries onto the end of an existing byte vector, storing
 * every number little-endian. Each entry's fixed fields come from one helper that both its local
 * header and its central directory entry use, so the two records cannot disagree. The central
 * directory records where each local header began. The end record gives where the directory began
 * and how long it is.
 */
#include "tools/modelwriter/MetadataArchive.h"

#include <array>
#include <stdexcept>

namespace klov::modelwriter
{
namespace
{
constexpr uint16_t versionNeeded = 20;
constexpr uint16_t fixedTime = 0;                              // 00:00:00
constexpr uint16_t fixedDate = (2024 - 1980) << 9 | 1 << 5 | 1; // 2024-01-01

void put16 (std::vector<uint8_t>& out, uint16_t value)
{
    out.push_back (static_cast<uint8_t> (value));
    out.push_back (static_cast<uint8_t> (value >> 8));
}

void put32 (std::vector<uint8_t>& out, uint32_t value)
{
    put16 (out, static_cast<uint16_t> (value));
    put16 (out, static_cast<uint16_t> (value >> 16));
}

void putBytes (std::vector<uint8_t>& out, const std::string& bytes)
{
    out.insert (out.end(), bytes.begin(), bytes.end());
}

// Zip's size and offset fields are 32 bits wide, so any larger value throws length_error instead
// of wrapping.
uint32_t narrow (size_t value)
{
    if (value > 0xffffffffu)
        throw std::length_error ("archive too large");
    return static_cast<uint32_t> (value);
}

// What a local header and a central directory entry both say of a stored entry: version
// needed, flags, method, time, date, CRC, both sizes, name length and (no) extra field.
void putEntryFields (std::vector<uint8_t>& out, const ArchiveEntry& entry)
{
    put16 (out, versionNeeded);
    put16 (out, 0); // flags
    put16 (out, 0); // stored
    put16 (out, fixedTime);
    put16 (out, fixedDate);
    put32 (out, crc32 (entry.content.data(), entry.content.size()));
    // The compressed and uncompressed sizes are equal because the data is stored as is.
    put32 (out, narrow (entry.content.size()));
    put32 (out, narrow (entry.content.size()));
    put16 (out, static_cast<uint16_t> (entry.name.size()));
    put16 (out, 0); // extra field
}
} // namespace

uint32_t crc32 (const void* data, size_t size) noexcept
{
    // The table is built once, on the first call, from the reflected polynomial. Each entry is the
    // CRC of one byte value after eight shift steps.
    static const auto table = [] {
        std::array<uint32_t, 256> t {};
        for (uint32_t i = 0; i < 256; ++i)
        {
            uint32_t c = i;
            for (int k = 0; k < 8; ++k)
                c = (c & 1) ? 0xedb88320u ^ (c >> 1) : c >> 1;
            t[i] = c;
        }
        return t;
    }();

    // The register starts as all ones and is inverted at the end, as the zip CRC-32 defines. Each
    // byte indexes the table together with the register's low byte.
    uint32_t crc = 0xffffffffu;
    const auto* bytes = static_cast<const uint8_t*> (data);
    for (size_t i = 0; i < size; ++i)
        crc = table[(crc ^ bytes[i]) & 0xffu] ^ (crc >> 8);
    return crc ^ 0xffffffffu;
}

void appendArchive (std::vector<uint8_t>& file, const std::vector<ArchiveEntry>& entries, ArchiveOptions options)
{
    const size_t archiveStart = file.size();
    // With offsets from the file start, an archive appended after 1000 model bytes records its
    // first local header at 1000; with offsets from the archive start, it records 0.
    const size_t base = options.offsetsFromFileStart ? 0 : archiveStart;

    std::vector<size_t> localHeaderOffsets;
    for (const auto& entry : entries)
    {
        // The offset is taken before the header is written, so it is the header's own position
        // relative to base.
        localHeaderOffsets.push_back (file.size() - base);
        put32 (file, 0x04034b50);
        putEntryFields (file, entry);
        putBytes (file, entry.name);
        putBytes (file, entry.content);
    }

    const size_t directoryStart = file.size();
    for (size_t i = 0; i < entries.size(); ++i)
    {
        const auto& entry = entries[i];
        put32 (file, 0x02014b50);
        put16 (file, versionNeeded); // made by
        putEntryFields (file, entry);
        put16 (file, 0); // comment
        put16 (file, 0); // disk
        put16 (file, 0); // internal attributes
        put32 (file, 0); // external attributes
        put32 (file, narrow (localHeaderOffsets[i]));
        putBytes (file, entry.name);
    }
    const size_t directorySize = file.size() - directoryStart;

    put32 (file, 0x06054b50);
    put16 (file, 0);
    put16 (file, 0);
    put16 (file, static_cast<uint16_t> (entries.size()));
    put16 (file, static_cast<uint16_t> (entries.size()));
    put32 (file, narrow (directorySize));
    put32 (file, narrow (directoryStart - base));
    put16 (file, 0); // no comment: the end record is the file's last 22 bytes
}

void appendMetadata (std::vector<uint8_t>& file, const std::string& json)
{
    appendArchive (file, { { "metadata.json", json } });
}
} // namespace klov::modelwriter
