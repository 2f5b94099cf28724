#pragma once

#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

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

/** Checks that a saved-state block is laid out as that wrapper: magic, length of what follows
    the 8-byte header less the final zero, final zero. */
inline void expectBinaryXmlLayout (const juce::MemoryBlock& block)
{
    ASSERT_GT (block.getSize(), 9u);
    const auto* bytes = static_cast<const uint8_t*> (block.getData());
    EXPECT_EQ (std::string (reinterpret_cast<const char*> (bytes), 4), "VC2!");
    const uint32_t length = uint32_t (bytes[4]) | uint32_t (bytes[5]) << 8 | uint32_t (bytes[6]) << 16 | uint32_t (bytes[7]) << 24;
    EXPECT_EQ (length, block.getSize() - 9);
    EXPECT_EQ (bytes[block.getSize() - 1], 0);
}
} // namespace klov::test
