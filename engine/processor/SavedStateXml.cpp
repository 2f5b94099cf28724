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

/** The characters JUCE's parser takes into a tag or attribute name (letters and digits beyond
    ASCII included). */
bool isNameChar (char c) noexcept
{
    const auto u = static_cast<unsigned char> (c);
    return u >= 0x80 || (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || c == '_'
           || c == '-' || c == ':' || c == '.';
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
        if (! in.skipPast (std::string_view (&quote, 1)))
            return Tag::bad;
    }
}
} // namespace

bool isWholeXmlDocument (std::string_view text, int maxDepth)
{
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
        if (! in.skipPast ("<"))
            return false;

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
        if (in.startsWith ("?"))
        {
            in.advance();
            if (! in.skipPast ("?>"))
                return false;
            continue;
        }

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

    // The text exactly as JUCE's own reader of these blocks takes it, up to a zero byte.
    const auto text = juce::String::fromUTF8 (static_cast<const char*> (data) + 8, juce::jmin (sizeInBytes - 8, length));
    if (! isWholeXmlDocument ({ text.toRawUTF8(), text.getNumBytesAsUTF8() }, maxSavedStateDepth))
        return {};

    return juce::parseXML (text);
}
} // namespace klov
