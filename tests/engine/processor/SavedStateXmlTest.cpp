// The check that a saved state's text is one whole XML document, nested no deeper than a limit,
// made in one pass before JUCE's recursive parser sees the text.
#include "engine/processor/SavedStateXml.h"
#include "tests/support/StateBlock.h"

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
    { "<a b=\"1\" c='2'>text &amp; more<b/><![CDATA[<x><y><z>]]><!-- <x><y> --></a>", true },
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
    // References: the five named entities as JUCE writes them, and whole character references.
    { "<a>&amp;&quot;&apos;&lt;&gt;&#38;&#x26;&#xaBc;&#1114111;&#x10FFFF;&#000000000065;&#x0000004A;</a>", true },
    { "<a b=\"&amp;&quot;&lt;&gt;&#10;&#233;&#128512;\" c='&apos;&#x27;'/>", true },
    { "<a>&</a>", false },
    { "<a>& </a>", false },
    { "<a>&;</a>", false },
    { "<a>&amp</a>", false },
    { "<a>&AMP;</a>", false },
    { "<a>&Lt;</a>", false },
    { "<a>&z;</a>", false },
    { "<a>&nbsp;</a>", false },
    { "<a>&#;</a>", false },
    { "<a>&#</a>", false },
    { "<a>&#12a;</a>", false },
    { "<a>&#12</a>", false },
    { "<a>&#0000000000065;</a>", false },
    { "<a>&#0;</a>", false },
    { "<a>&#1114112;</a>", false },
    { "<a>&#x</a>", false },
    { "<a>&#x;</a>", false },
    { "<a>&#xZ;</a>", false },
    { "<a>&#X41;</a>", false },
    { "<a>&#x123456789;</a>", false },
    { "<a>&#x110000;</a>", false },
    { "<a>&#x0;</a>", false },
    { "<a b=\"&\"/>", false },
    { "<a b=\"&#x\"/>", false },
    { "<a b='&z;'/>", false },
    { "<a><b c=\"&#12\"/></a>", false },
    // Processing instructions: before and after the root, never inside it.
    { "<a><?pi?></a>", false },
    { "<a><b><?pi <x>?></b></a>", false },
    { "<a>text<?pi?></a>", false },
    // Names are ASCII: what JUCE takes into a name beyond it depends on the locale.
    { "<a><b>caf\xC3\xA9</b></a>", true },
    { "<caf\xC3\xA9/>", false },
    { "<a\xC2\xA0/>", false },
    { "<a b\xC2\xA0=\"1\"/>", false },
    { "<a \xC3\xA9=\"1\"/>", false },
    // Text is UTF-8 throughout: JUCE's reader steps back over a stray continuation byte.
    { "<a b=\"\xE2\x82\xAC\">\xF0\x9F\x98\x80</a>", true },
    { "<a b=\"\x80\"/>", false },
    { "<a>\x80</a>", false },
    { "<a>\xC3</a>", false },
    { "<a>\xE2\x82</a>", false },
    { "<a>\xF8\x80\x80\x80\x80</a>", false },
    { "<a/>\xFF", false },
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

TEST (WholeXmlDocumentHostile, DocumentsHidingDeepNestingFromAnotherReadingAreRefused)
{
    for (const auto& [description, text] : klov::test::hostileStateElements())
    {
        EXPECT_FALSE (klov::isWholeXmlDocument (text, klov::maxSavedStateDepth)) << description;
        EXPECT_FALSE (klov::isWholeXmlDocument (text, 1000000)) << description;
    }
}

/** Every character from 1 to 127 and a few beyond, in an attribute and in text: what JUCE's
    writer escapes, it escapes as references the check takes. */
juce::String everyCharacter (bool withCarriageReturn)
{
    juce::String text;
    for (juce::juce_wchar c = 1; c < 0x80; ++c)
        if (c != '\r' || withCarriageReturn)
            text += juce::String::charToString (c);
    return text + juce::String (juce::CharPointer_UTF8 (" caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80 \xEF\xBF\xBD"));
}

TEST (WholeXmlDocumentReferences, WhatJucesWriterEscapesInValuesAndTextIsTakenAndReadBack)
{
    juce::XmlElement root ("Parent");
    root.setAttribute ("value", everyCharacter (true));
    // JUCE's reader turns a carriage return in text into a line feed.
    root.createNewChildElement ("note")->addTextElement (everyCharacter (false));

    for (const auto& format : { juce::XmlElement::TextFormat().singleLine(), juce::XmlElement::TextFormat() })
    {
        const auto text = root.toString (format);
        EXPECT_TRUE (klov::isWholeXmlDocument (text.toRawUTF8(), 3)) << text;
        const auto parsed = juce::parseXML (text);
        ASSERT_NE (parsed, nullptr);
        EXPECT_EQ (parsed->getStringAttribute ("value"), everyCharacter (true));
        EXPECT_EQ (parsed->getChildByName ("note")->getAllSubText(), everyCharacter (false));
    }
}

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
