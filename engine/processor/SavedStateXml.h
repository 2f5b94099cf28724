#pragma once

#include <juce_core/juce_core.h>

#include <memory>
#include <string_view>

namespace klov
{
/** Deepest element nesting a saved state may have. The plug-in writes three levels ("Parent",
    "PARAMETERS", "PARAM"); JUCE's parser and value trees recurse once per level, so a state
    nested thousands deep, from a damaged or hostile project, would overflow the host's stack. */
inline constexpr int maxSavedStateDepth = 8;

/** The XML document of a saved state block in JUCE's binary XML wrapper ("VC2!", a 32-bit
    little-endian length L greater than 0, then the text: its first min (L, size − 8) bytes), or
    null when the block holds none: too short, another magic, a length of 0 or with its top bit
    set, or a text that is not one whole XML document nesting at most maxSavedStateDepth deep,
    as isWholeXmlDocument checks it.
    The text is checked before JUCE parses it, since JUCE's parser recurses per level and also
    accepts a text cut short inside its root's tags. Message thread; allocates. */
std::unique_ptr<juce::XmlElement> readSavedStateXml (const void* data, int sizeInBytes);

/** True when the text is one whole XML document, well-formed UTF-8, whose elements nest at most
    maxDepth deep: optional XML declaration, comments and processing instructions, one root
    element whose start and end tags pair up by name, ASCII names, attribute values in quotes,
    and after the root nothing but white space, comments and processing instructions. Inside the
    root: elements, character data, comments and CDATA sections, no processing instruction.
    Every '&' is one of "&amp;", "&quot;", "&apos;", "&lt;", "&gt;" or a whole character
    reference ("&#" and 1 to 12 decimal digits, or "&#x" and 1 to 8 hexadecimal digits, then
    ';', of a code point from 1 to 0x10FFFF), as JUCE writes them: JUCE's parser reads any
    other '&' so that what follows it is markup where this check sees none. A document type
    declaration is refused: its entities could bring elements of any depth into the text
    unseen. One pass, no recursion; any thread. */
bool isWholeXmlDocument (std::string_view text, int maxDepth);
} // namespace klov
