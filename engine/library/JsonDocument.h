#pragma once

#include <string_view>

namespace klov
{
/** True when the UTF-8 text is one whole JSON document in the strict grammar whose arrays and
    objects nest at most maxDepth deep (the top level counting as the first): an object or an
    array, white space (space, tab, line feed, carriage return) around its tokens and nothing
    else after it; strings in double quotes with the escapes \" \\ \/ \b \f \n \r \t and \u and
    four hexadecimal digits (a surrogate pair whole), no control character; numbers as
    -?(0|[1-9][0-9]*)(\.[0-9]+)?([eE][+-]?[0-9]+)?; true, false, null; no trailing comma.
    JUCE's JSON parser recurses once per level and reads more than this grammar, some of it
    otherwise than a loose scan would (after a '-' it takes any character as the first digit),
    but every text this accepts it reads along the same structure. One pass, no recursion; any
    thread. */
bool isWholeJsonDocument (std::string_view text, int maxDepth);
} // namespace klov
