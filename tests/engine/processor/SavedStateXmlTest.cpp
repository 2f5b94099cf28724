// The check that a saved state's text is one whole XML document, nested no deeper than a limit,
// made in one pass before JUCE's recursive parser sees the text.
#include "engine/processor/SavedStateXml.h"

#include <gtest/gtest.h>

namespace
{
struct ShapeCase
{
    const char* text;
    bool whole;
};

void PrintTo (const ShapeCase& c, std::ostream* os)
{
    *os << c.text;
}

// At most two levels deep.
const ShapeCase shapes[] {
    { "<a/>", true },
    { "<?xml version=\"1.0\" encoding=\"UTF-8\"?><a/>", true },
    { "\n <!-- before --> <a></a> <!-- after --> <?pi after?>\r\n", true },
    { "<a b=\"1\" c='2'>text &amp; more<b/><![CDATA[<x><y><z>]]><!-- <x><y> --><?pi <x><y>?></a>", true },
    { "<a b=\">/<\"/>", true },
    { "<a>\n</a\t >", true },
    { "<a:b-c.d_e>caf\xC3\xA9</a:b-c.d_e>", true },
    { "<a><b/></a>", true },
    { "<a><b></b><b/></a>", true },
    { "<a><b><c/></b></a>", false },
    { "<a><b><c></c></b></a>", false },
    { "", false },
    { "   ", false },
    { "text", false },
    { "<a>", false },
    { "<a", false },
    { "<a/", false },
    { "<a b=\"1\"", false },
    { "<a></a", false },
    { "<a></b>", false },
    { "</a>", false },
    { "<a/><b/>", false },
    { "<a/>x", false },
    { "<a/><!-- cut", false },
    { "<a/><?pi cut", false },
    { "<a><!-- </a>", false },
    { "<a><![CDATA[ </a>", false },
    { "<!DOCTYPE a><a/>", false },
    { "<!DOCTYPE a [<!ENTITY e \"<b/>\">]><a>&e;</a>", false },
    { "<a><!DOCTYPE b></a>", false },
    { "< a/>", false },
    { "<a b=1/>", false },
    { "<a b/>", false },
    { "<a b=\"1/>", false },
    { "<a b=\"1\"c=\"2\"/>", false },
    { "<a / >", false },
};

class WholeXmlDocument : public ::testing::TestWithParam<ShapeCase>
{
};

TEST_P (WholeXmlDocument, IsOneWholeDocumentWithinTheDepth)
{
    EXPECT_EQ (klov::isWholeXmlDocument (GetParam().text, 2), GetParam().whole);
}

INSTANTIATE_TEST_SUITE_P (Shapes, WholeXmlDocument, ::testing::ValuesIn (shapes),
                          [] (const auto& testInfo) { return "case" + std::to_string (testInfo.index); });

TEST (WholeXmlDocumentDepth, EveryLevelCountsTheEmptyElementsToo)
{
    for (int depth = 1; depth <= 12; ++depth)
    {
        std::string open, close;
        for (int level = 1; level < depth; ++level)
        {
            open += "<w>";
            close = "</w>" + close;
        }
        const auto nested = open + "<e/>" + close;
        EXPECT_TRUE (klov::isWholeXmlDocument (nested, depth)) << depth;
        EXPECT_FALSE (klov::isWholeXmlDocument (nested, depth - 1)) << depth;
    }
}

TEST (WholeXmlDocumentDepth, AMillionLevelsAreRefusedWithoutRecursion)
{
    std::string text;
    for (int i = 0; i < 1000000; ++i)
        text += "<a>";
    EXPECT_FALSE (klov::isWholeXmlDocument (text, 1000000)) << "never closed";
    EXPECT_FALSE (klov::isWholeXmlDocument (text, klov::maxSavedStateDepth));
}
} // namespace
