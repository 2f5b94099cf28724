#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace klov::modelwriter
{
/** One file inside the archive appended to a model. */
struct ArchiveEntry
{
    std::string name;
    std::string content;
};

struct ArchiveOptions
{
    /** Offsets inside the archive count from the first byte of the whole file, as readers of
        model files expect. false counts them from the archive's own start instead, which is what
        a separately made archive appended unchanged looks like. */
    bool offsetsFromFileStart = true;
};

/** Appends a zip archive of stored (uncompressed) entries to the model bytes: local headers and
    data, the central directory, then the 22-byte end record without comment. Dates are fixed, so
    the same input always gives the same bytes. */
void appendArchive (std::vector<uint8_t>& file, const std::vector<ArchiveEntry>& entries,
                    ArchiveOptions options = {});

/** The usual case: one stored "metadata.json". */
void appendMetadata (std::vector<uint8_t>& file, const std::string& json);

/** CRC-32 as zip archives use it. */
uint32_t crc32 (const void* data, size_t size) noexcept;
} // namespace klov::modelwriter
