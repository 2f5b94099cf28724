#include "engine/library/JsonDocument.h"

#include <juce_core/juce_core.h>

#include <string>

namespace klov
{
namespace
{
bool isJsonSpace (char c) noexcept
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

bool isDigit (char c) noexcept
{
    return juce::CharacterFunctions::isDigit (c);
}

/** One pass over the text; every read checks the end and gives '\0' past it. */
class JsonScan
{
public:
    explicit JsonScan (std::string_view textToScan) noexcept
        : text (textToScan)
    {
    }

    bool atEnd() const noexcept { return pos >= text.size(); }
    char next() const noexcept { return atEnd() ? '\0' : text[pos]; }
    bool take (char c) noexcept
    {
        if (next() != c)
            return false;
        ++pos;
        return true;
    }

    void skipSpace() noexcept
    {
        while (isJsonSpace (next()))
            ++pos;
    }

    /** After the opening quote: moves past the string's closing quote. */
    bool skipStringRest() noexcept
    {
        for (;;)
        {
            const auto c = static_cast<unsigned char> (next());
            if (atEnd() || c < 0x20)
                return false;
            ++pos;
            if (c == '"')
                return true;
            if (c != '\\')
                continue; // bytes beyond ASCII are taken as they are, quotes never inside them

            const char escaped = next();
            ++pos;
            if (escaped == 'u')
            {
                const int unit = readCodeUnit();
                if (unit < 0 || (unit >= 0xdc00 && unit <= 0xdfff))
                    return false;
                if (unit >= 0xd800 && unit <= 0xdbff)
                {
                    // JUCE's parser wants the low half of the pair right after the high one.
                    if (!take ('\\') || !take ('u'))
                        return false;
                    const int low = readCodeUnit();
                    if (low < 0xdc00 || low > 0xdfff)
                        return false;
                }
            }
            else if (std::string_view ("\"\\/bfnrt").find (escaped) == std::string_view::npos)
            {
                return false;
            }
        }
    }

    /** -?(0|[1-9][0-9]*)(\.[0-9]+)?([eE][+-]?[0-9]+)? */
    bool skipNumber() noexcept
    {
        take ('-');
        if (!take ('0'))
        {
            if (!isDigit (next()))
                return false;
            skipDigits();
        }
        if (take ('.') && !skipDigits())
            return false;
        if (take ('e') || take ('E'))
        {
            if (!take ('+'))
                take ('-');
            if (!skipDigits())
                return false;
        }
        return true;
    }

    bool skipWord (std::string_view word) noexcept
    {
        if (text.substr (pos).substr (0, word.size()) != word)
            return false;
        pos += word.size();
        return true;
    }

    /** A string, number, true, false or null. */
    bool skipScalar() noexcept
    {
        if (take ('"'))
            return skipStringRest();
        if (next() == '-' || isDigit (next()))
            return skipNumber();
        return skipWord ("true") || skipWord ("false") || skipWord ("null");
    }

    /** A member's key and its ':', from the white space before the key. */
    bool skipKey() noexcept
    {
        skipSpace();
        if (!take ('"') || !skipStringRest())
            return false;
        skipSpace();
        return take (':');
    }

private:
    /** At least one digit; false when there is none. */
    bool skipDigits() noexcept
    {
        const auto start = pos;
        while (isDigit (next()))
            ++pos;
        return pos > start;
    }

    /** Four hexadecimal digits after "\u"; -1 when they are not. */
    int readCodeUnit() noexcept
    {
        int unit = 0;
        for (int i = 0; i < 4; ++i)
        {
            const int value = juce::CharacterFunctions::getHexDigitValue (static_cast<unsigned char> (next()));
            if (value < 0)
                return -1;
            unit = unit * 16 + value;
            ++pos;
        }
        return unit;
    }

    std::string_view text;
    size_t pos = 0;
};
} // namespace

bool isWholeJsonDocument (std::string_view text, int maxDepth)
{
    JsonScan in (text);
    in.skipSpace();
    // JUCE's parser reads an object or an array at the top, nothing else.
    if (maxDepth < 1 || (in.next() != '{' && in.next() != '['))
        return false;

    // '{' or '[' for every open container, innermost last: the only memory of the nesting.
    std::string open;

    for (;;)
    {
        // A value is due.
        in.skipSpace();
        const char first = in.next();
        bool complete = true;
        if (first == '{' || first == '[')
        {
            if (static_cast<int> (open.size()) >= maxDepth)
                return false;
            in.take (first);
            open.push_back (first);
            in.skipSpace();
            if (!in.take (first == '{' ? '}' : ']'))
            {
                if (first == '{' && !in.skipKey())
                    return false;
                complete = false; // its first value is due
            }
            else
            {
                open.pop_back();
            }
        }
        else if (!in.skipScalar())
        {
            return false;
        }

        // After a whole value: close what it ends, or go on to the next member.
        while (complete)
        {
            in.skipSpace();
            if (open.empty())
                return in.atEnd();
            if (in.take (open.back() == '{' ? '}' : ']'))
            {
                open.pop_back();
                continue;
            }
            if (!in.take (','))
                return false;
            if (open.back() == '{' && !in.skipKey())
                return false;
            complete = false;
        }
    }
}
} // namespace klov
