#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>
#include <vector>

namespace klov::test
{
/** A model file with an archive appended whose one entry, "metadata.json", is deflated: `json`
    followed by `paddingBytes` spaces, while the entry's headers declare `declaredSize` bytes as
    its inflated size (its compressed size is the true one). Offsets count from the start of
    the file, as model files have them; the CRC is left 0, since readers of model files do not
    check it. Compressing a gigabyte takes a few seconds. */
std::vector<uint8_t> withDeflatedMetadata (std::vector<uint8_t> model, const std::string& json, juce::int64 paddingBytes,
                                           juce::uint32 declaredSize);
} // namespace klov::test
