#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>
#include <string>

namespace klov::test
{
/** A saved-state block holding this XML text, laid out as JUCE's binary XML wrapper lays it out
    (magic "VC2!", 32-bit little-endian length, text, zero byte), without parsing the text on the
    way: states that JUCE itself would never write. */
inline juce::MemoryBlock binaryBlock (const std::string& text)
{
    juce::MemoryBlock block ("VC2!", 4);
    const auto length = static_cast<uint32_t> (text.size());
    const uint8_t littleEndian[] { static_cast<uint8_t> (length), static_cast<uint8_t> (length >> 8),
                                   static_cast<uint8_t> (length >> 16), static_cast<uint8_t> (length >> 24) };
    block.append (littleEndian, 4);
    block.append (text.data(), text.size());
    block.append ("", 1);
    return block;
}
} // namespace klov::test
