// The check that a model's "metadata.json" is one whole JSON document in the strict grammar,
// nested no deeper than a limit, made in one pass before JUCE's recursive parser sees the text.
#include "engine/library/JsonDocument.h"
#include "engine/library/ModelMetadata.h"

#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

namespace
{
struct ShapeCase
{
    const char* text;
    int depth; // as JUCE's parser builds it; -1 when refused
};

void PrintTo (const ShapeCase& c, std::ostream* os)
{
    *os << c.text;
}

/** Levels of arrays and objects in a parsed value: 0 for anything else. */
int depthOf (const juce::var& value)
{
    int deepest = 0;
    if (const auto* array = value.getArray())
        for (const auto& element : *array)
            deepest = std::max (deepest, depthOf (element));
    else if (const auto* object = value.getDynamicObject())
        for (const auto& property : object->getProperties())
            deepest = std::max (deepest, depthOf (property.value));
    else
        return 0;
    return deepest + 1;
}

const ShapeCase shapes[]{
    {"{}", 1},
    {"[]", 1},
    {" \t\r\n{ \"a\" : 1 } \n", 1},
    {R"({"a": [1, -2.5e+3, 0, -0, 0.5E-1, 10e2, true, false, null, "s"], "b": {"c": {}}})", 3},
    {R"(["\"\\\/\b\f\n\r\t\u00e9\u20AC\uD83D\uDE00"])", 1},
    {"[\"caf\xC3\xA9 \xF0\x9F\x98\x80\"]", 1},
    {R"([[[]], [[[]]]])", 4},
    {R"({"x": "[[[[{{{{", "y": "]]]}}}"})", 1},
    {R"([{}, {"a": [{}]}])", 4},
    // Refused: not one whole document.
    {"", -1},
    {"   ", -1},
    {"1", -1},
    {R"("s")", -1},
    {"null", -1},
    {"{", -1},
    {"[", -1},
    {"]", -1},
    {"{} x", -1},
    {"{}{}", -1},
    {"[]]", -1},
    {"[1 2]", -1},
    {R"({"a"})", -1},
    {R"({"a":})", -1},
    {R"({"a" 1})", -1},
    {R"({"a":1 "b":2})", -1},
    {R"({1:2})", -1},
    {R"({"a":1}})", -1},
    // Refused: what JUCE's parser reads beyond the strict grammar.
    {R"({"a":1,})", -1},
    {"[1,]", -1},
    {"[,]", -1},
    {"{'a':1}", -1},
    {"['a']", -1},
    {"[01]", -1},
    {"[-]", -1},
    {"[- 1]", -1},
    {"[1.]", -1},
    {"[.5]", -1},
    {"[1e]", -1},
    {"[1e+]", -1},
    {"[+1]", -1},
    {"[NaN]", -1},
    {"[Infinity]", -1},
    {"[tru]", -1},
    {"[truex]", -1},
    {"[nul]", -1},
    {R"(["\x"])", -1},
    {R"(["\a"])", -1},
    {R"(["\u12"])", -1},
    {R"(["\u12G4"])", -1},
    {R"(["\uD800"])", -1},
    {R"(["\uDC00"])", -1},
    {R"(["\uD800\u0041"])", -1},
    {"[\"a\x01\"]", -1},
    {"[\"a\tb\"]", -1},
    {"[\"unterminated]", -1},
    {"[\v1]", -1},
    {"[1]\f", -1},
    {"[\xC2\xA0]", -1},
    // A minus takes any next character as a digit in JUCE's parser: here a quote, and what
    // a scan that models strings would see as one string is deep nesting.
    {R"([-",[[[[[[["])", -1},
};

class WholeJsonDocument : public ::testing::TestWithParam<ShapeCase>
{
};

TEST_P (WholeJsonDocument, IsOneStrictDocumentAndJuceParsesItToTheSameDepth)
{
    const auto& c = GetParam();
    EXPECT_EQ (klov::isWholeJsonDocument (c.text, 16), c.depth >= 0);
    if (c.depth >= 0)
    {
        juce::var parsed;
        EXPECT_TRUE (juce::JSON::parse (juce::String::fromUTF8 (c.text), parsed).wasOk());
        EXPECT_EQ (depthOf (parsed), c.depth);
        EXPECT_TRUE (klov::isWholeJsonDocument (c.text, c.depth));
        EXPECT_FALSE (klov::isWholeJsonDocument (c.text, c.depth - 1));
    }
}

INSTANTIATE_TEST_SUITE_P (Shapes, WholeJsonDocument, ::testing::ValuesIn (shapes),
                          [] (const auto& testInfo) { return "case" + std::to_string (testInfo.index); });

TEST (WholeJsonDocumentDepth, ArraysAndObjectsCountAlikeUpToTheBound)
{
    for (int depth = 1; depth <= 20; ++depth)
    {
        std::string arrays, objects;
        for (int level = 1; level < depth; ++level)
        {
            arrays = "[1, " + arrays;
            objects = R"({"k": "v", "a": )" + objects;
        }
        arrays += "[]" + std::string (static_cast<size_t> (depth - 1), ']');
        objects += "{}" + std::string (static_cast<size_t> (depth - 1), '}');
        for (const auto& text : {arrays, objects})
        {
            SCOPED_TRACE (text);
            EXPECT_EQ (klov::isWholeJsonDocument (text, maxMetadataDepth), depth <= maxMetadataDepth);
            EXPECT_TRUE (klov::isWholeJsonDocument (text, depth));
            EXPECT_FALSE (klov::isWholeJsonDocument (text, depth - 1));
        }
    }
}

TEST (WholeJsonDocumentDepth, AMillionLevelsAreRefusedWithoutRecursion)
{
    const std::string arrays (1000000, '[');
    std::string objects;
    for (int i = 0; i < 200000; ++i)
        objects += R"({"a":)";
    for (const auto& text : {arrays, arrays + std::string (1000000, ']'), objects})
    {
        EXPECT_FALSE (klov::isWholeJsonDocument (text, maxMetadataDepth));
        EXPECT_FALSE (klov::isWholeJsonDocument (text, 100));
    }
    EXPECT_TRUE (klov::isWholeJsonDocument (arrays + std::string (1000000, ']'), 1000000))
        << "only the bound refuses it";
}
} // namespace
