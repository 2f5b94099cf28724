#pragma once

#include "tests/support/StateDocuments.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace klov::test
{
/** Checks that a saved-state block is laid out as JUCE's binary XML wrapper (see binaryBlock):
    magic, length of what follows the 8-byte header less the final zero, final zero. */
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
