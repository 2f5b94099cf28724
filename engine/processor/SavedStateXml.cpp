#include "engine/processor/SavedStateXml.h"

#include <vector>

namespace klov
{
namespace
{
// "VC2!" read as a little-endian 32-bit value: the magic of JUCE's binary XML wrapper.
constexpr juce::uint32 binaryXmlMagic = 0x21324356;

bool isSpace (char c) noexcept
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

/** The ASCII characters JUCE's parser takes into a tag or attribute name. Beyond ASCII it takes
    what the C library calls a letter or digit, which depends on the locale, and ends the tag
    silently at anything else: names here are ASCII only. */
bool isNameChar (char c) noexcept
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-'
           || c == ':' || c == '.';
}

/** True when the text is well-formed UTF-8 without a zero byte, where JUCE's parser stops. After a
    stray continuation byte, JUCE's reader of attribute values steps back over it and the
    character before it, and ends the value at its opening quote. */
bool isUtf8 (std::string_view text) noexcept
{
    return text.find ('\0') == std::string_view::npos
           && juce::CharPointer_UTF8::isValidString (text.data(), static_cast<int> (text.size()));
}

/** A cursor over the text; every step checks the end. */
class Scanner
{
public:
    explicit Scanner (std::string_view textToScan) noexcept : text (textToScan) {}

    bool atEnd() const noexcept { return pos >= text.size(); }
    bool startsWith (std::string_view prefix) const noexcept
    {
        return pos <= text.size() && text.substr (pos).starts_with (prefix);
    }

    void skipSpace() noexcept
    {
        while (! atEnd() && isSpace (text[pos]))
            ++pos;
    }

    /** Moves past the next `terminator`; false when the text ends first. */
    bool skipPast (std::string_view terminator) noexcept
    {
        const auto found = text.find (terminator, pos);
        if (found == std::string_view::npos)
            return false;
        pos = found + terminator.size();
        return true;
    }

    /** A comment or a processing instruction (the XML declaration among them) where one
        starts: moves past it and returns true, or false when none starts here. `complete`
        tells whether it ended before the text did. */
    bool skipCommentOrInstruction (bool& complete) noexcept
    {
        if (startsWith ("<!--"))
        {
            pos += 4;
            complete = skipPast ("-->");
            return true;
        }
        if (startsWith ("<?"))
        {
            pos += 2;
            complete = skipPast ("?>");
            return true;
        }
        return false;
    }

    /** White space, comments and processing instructions, as may stand before and after the
        root; false when one of them is cut short. */
    bool skipMisc() noexcept
    {
        for (;;)
        {
            skipSpace();
            bool complete = true;
            if (! skipCommentOrInstruction (complete))
                return true;
            if (! complete)
                return false;
        }
    }

    std::string_view readName() noexcept
    {
        const auto start = pos;
        while (! atEnd() && isNameChar (text[pos]))
            ++pos;
        return text.substr (start, pos - start);
    }

    char next() const noexcept { return atEnd() ? '\0' : text[pos]; }
    void advance (size_t n = 1) noexcept { pos += n; }

    /** After an '&': moves past a reference that JUCE's parser reads back as exactly one
        character and returns true, else false. These are the five named entities as JUCE writes
        them (lower case) and whole decimal ("&#" and 1 to 12 digits) and hexadecimal ("&#x" and
        1 to 8 digits) character references of a code point from 1 to 0x10FFFF, each up to its
        ';'. JUCE reads every other '&' its own way: a name runs to the next ';' wherever it is,
        and a bad digit swallows the character after it (a quote, a '<'), so that what follows
        is markup where this scan sees none, or the reverse. */
    bool skipReference() noexcept
    {
        for (const std::string_view named : { "amp;", "quot;", "apos;", "lt;", "gt;" })
        {
            if (startsWith (named))
            {
                advance (named.size());
                return true;
            }
        }

        if (next() != '#')
            return false;
        advance();
        const bool hex = next() == 'x';
        if (hex)
            advance();

        const size_t maxDigits = hex ? 8 : 12;
        juce::uint64 codePoint = 0;
        size_t digits = 0;
        for (; digits <= maxDigits && ! atEnd() && next() != ';'; ++digits, advance())
        {
            const auto c = static_cast<unsigned char> (next());
            const int value = hex ? juce::CharacterFunctions::getHexDigitValue (c)
                                  : (juce::CharacterFunctions::isDigit (next()) ? c - '0' : -1);
            if (value < 0)
                return false;
            codePoint = codePoint * (hex ? 16u : 10u) + static_cast<juce::uint64> (value);
        }
        if (digits == 0 || digits > maxDigits || next() != ';' || codePoint == 0 || codePoint > 0x10FFFF)
            return false;
        advance();
        return true;
    }

    /** Character data or an attribute value up to `end`, every '&' in it a reference as
        skipReference takes it; leaves the cursor on `end`. False when the text ends first or an
        '&' is none of those references. */
    bool skipCharactersUpTo (char end) noexcept
    {
        while (! atEnd() && next() != end)
        {
            const bool reference = next() == '&';
            advance();
            if (reference && ! skipReference())
                return false;
        }
        return ! atEnd();
    }

private:
    std::string_view text;
    size_t pos = 0;
};

enum class Tag
{
    opened,
    empty,
    bad
};

/** After a start tag's "<": its name, attributes in quotes, then ">" or "/>". */
Tag readStartTag (Scanner& in, std::string_view& name) noexcept
{
    name = in.readName();
    if (name.empty())
        return Tag::bad;

    for (;;)
    {
        const bool spaced = isSpace (in.next());
        in.skipSpace();
        if (in.startsWith ("/>"))
        {
            in.advance (2);
            return Tag::empty;
        }
        if (in.next() == '>')
        {
            in.advance();
            return Tag::opened;
        }

        // An attribute: after white space, a name, '=' and a quoted value.
        if (! spaced || in.readName().empty())
            return Tag::bad;
        in.skipSpace();
        if (in.next() != '=')
            return Tag::bad;
        in.advance();
        in.skipSpace();
        const char quote = in.next();
        if (quote != '"' && quote != '\'')
            return Tag::bad;
        in.advance();
        if (! in.skipCharactersUpTo (quote))
            return Tag::bad;
        in.advance();
    }
}
} // namespace

bool isWholeXmlDocument (std::string_view text, int maxDepth)
{
    if (! isUtf8 (text))
        return false;

    Scanner in (text);

    // Prolog: declaration, comments, processing instructions. A document type declaration
    // ("<!DOCTYPE") has no name after its '<' and is refused as the root's start tag.
    if (! in.skipMisc() || in.next() != '<')
        return false;

    if (maxDepth < 1)
        return false;

    // Element names of the open elements, innermost last: the only memory of the nesting.
    std::vector<std::string_view> open;
    open.reserve (static_cast<size_t> (juce::jmin (maxDepth, 64)));

    in.advance(); // the root's '<'
    std::string_view name;
    switch (readStartTag (in, name))
    {
        case Tag::bad:
            return false;
        case Tag::empty:
            return in.skipMisc() && in.atEnd();
        case Tag::opened:
            open.push_back (name);
            break;
    }

    while (! open.empty())
    {
        // Character data up to the next markup.
        if (! in.skipCharactersUpTo ('<'))
            return false;
        in.advance();

        if (in.startsWith ("/"))
        {
            in.advance();
            if (in.readName() != open.back())
                return false;
            in.skipSpace();
            if (in.next() != '>')
                return false;
            in.advance();
            open.pop_back();
            continue;
        }
        if (in.startsWith ("!--"))
        {
            in.advance (3);
            if (! in.skipPast ("-->"))
                return false;
            continue;
        }
        if (in.startsWith ("![CDATA["))
        {
            in.advance (8);
            if (! in.skipPast ("]]>"))
                return false;
            continue;
        }
        // A processing instruction: the plug-ins write none inside the root.
        if (in.startsWith ("?"))
            return false;

        // A child element, empty or not, one level below the innermost open one.
        if (static_cast<int> (open.size()) >= maxDepth)
            return false;
        switch (readStartTag (in, name))
        {
            case Tag::bad:
                return false;
            case Tag::empty:
                continue;
            case Tag::opened:
                open.push_back (name);
                continue;
        }
    }

    return in.skipMisc() && in.atEnd();
}

std::unique_ptr<juce::XmlElement> readSavedStateXml (const void* data, int sizeInBytes)
{
    if (data == nullptr || sizeInBytes <= 8 || juce::ByteOrder::littleEndianInt (data) != binaryXmlMagic)
        return {};

    const auto length = static_cast<int> (juce::ByteOrder::littleEndianInt (juce::addBytesToPointer (data, 4)));
    if (length <= 0)
        return {};

    // The text exactly as JUCE's own reader of these blocks takes it, up to a zero byte. Its
    // bytes are counted as they are: getNumBytesAsUTF8 counts a byte that is no UTF-8 as the
    // three of a replacement character, past the end of the text.
    const auto text = juce::String::fromUTF8 (static_cast<const char*> (data) + 8, juce::jmin (sizeInBytes - 8, length));
    if (! isWholeXmlDocument (text.toRawUTF8(), maxSavedStateDepth))
        return {};

    return juce::parseXML (text);
}
} // namespace klov
