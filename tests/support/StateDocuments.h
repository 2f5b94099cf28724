#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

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

/** Documents that a reader of saved states must refuse before JUCE's parser sees them. Most hide
    50 000 levels of nesting from a reader that takes '&', names, processing instructions or
    stray bytes otherwise than JUCE's parser does: where such a reader sees a comment or an
    attribute value, JUCE's parser, which recurses once per level, sees "<b>" 50 000 deep. The
    last is a megabyte of bytes that are no UTF-8, each of which JUCE's String counts as the
    three bytes of a replacement character. Each is a document on its own, or an element
    within one; a state ignores them whole. */
inline std::vector<std::pair<std::string, std::string>> hostileStateElements()
{
    std::string deep;
    for (int level = 0; level < 50000; ++level)
        deep += "<b>";
    return {
        { "'&#x' swallows the '<' of a comment", "<a>&#x<!--" + deep + "--></a>" },
        { "an entity name runs to a ';' inside a comment", "<a>&z<!--;" + deep + "--></a>" },
        { "'&#x' swallows an attribute's closing quote", "<a x=\"&#x\" y=\">" + deep + "\"/>" },
        { "an unfinished '&#' runs its digits into a comment", "<a>&#1<!--" + deep + "--></a>" },
        { "an unfinished '&#' before a comment", "<a>&#<!--" + deep + "--></a>" },
        { "an '&' without a ';' anywhere after it", "<a>&<!--" + deep + "--></a>" },
        { "'&;'", "<a>&;<!--" + deep + "--></a>" },
        { "a processing instruction inside the root", "<a><?pi " + deep + "?></a>" },
        { "a tag name ending in a character JUCE takes into no name", "<a><c\xC2\xA0 x=\"" + deep + "\"/></a>" },
        { "a stray UTF-8 continuation byte after an attribute's opening quote",
          "<a><c x=\"\x80" + deep + "\"/></a>" },
        { "an attribute value left open after a megabyte that is no UTF-8", "<a b=\"" + std::string (1 << 20, '\x80') },
    };
}
} // namespace klov::test
