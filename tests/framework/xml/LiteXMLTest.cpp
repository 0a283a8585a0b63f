/*
 * Tests a small XML reader that is built from a string or read from a file, exposes a root
 * element, and is walked by static helpers that find children and next siblings by name and read
 * element text and attribute values. The tests pin its rules: leaf text is trimmed and an element
 * with children has no text, entities are left undecoded, names end only at a space, CDATA becomes
 * raw text, comments and processing instructions are skipped, and unterminated input stops the
 * parse without reading past the buffer. The lookups tested with null return empty results.
 */
#include "framework/xml/LiteXML.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace vx {
namespace {

// Reads the text of the root's first child with the given name; a missing child becomes a null
// element, which textForElement turns into an empty string.
std::string text(const LiteXML& xml, std::string_view child) {
    return LiteXML::textForElement(LiteXML::childElementNamed(child, xml.rootXMLElement()));
}

TEST(LiteXMLTest, TextsAreTrimmedAndElementsWithChildrenHaveNone) {
    // b mixes text with child elements, so its own text is empty; only leaves such as a and c
    // carry text.
    LiteXML xml("<r><a>  word  </a><b>before<c>x</c>between<d/>after</b></r>");
    EXPECT_EQ(LiteXML::elementName(xml.rootXMLElement()), "r");
    EXPECT_EQ(text(xml, "a"), "word");
    auto* b = LiteXML::childElementNamed("b", xml.rootXMLElement());
    EXPECT_EQ(LiteXML::textForElement(b), "");
    EXPECT_EQ(LiteXML::textForElement(LiteXML::childElementNamed("c", b)), "x");
    EXPECT_EQ(LiteXML::textForElement(xml.rootXMLElement()), "");
}

TEST(LiteXMLTest, AttributesByQuoteKindCdataAndEntities) {
    // Single quotes let a value hold double quotes, a CDATA section inside an attribute is
    // unwrapped, &lt; is kept as written, spaces around = are allowed, and bare has no value and
    // is not recorded.
    LiteXML xml("<r q='say \"hi\"' d=\"a<![CDATA[<b>&]]>c\" e=\"&lt;\" x = \"spaced\" bare>&lt;tag&gt;</r>");
    auto* r = xml.rootXMLElement();
    EXPECT_EQ(LiteXML::valueOfAttributeNamed("q", r), "say \"hi\"");
    EXPECT_EQ(LiteXML::valueOfAttributeNamed("d", r), "a<b>&c");
    EXPECT_EQ(LiteXML::valueOfAttributeNamed("e", r), "&lt;");
    EXPECT_EQ(LiteXML::valueOfAttributeNamed("x", r), "spaced");
    EXPECT_FALSE(LiteXML::valueOfAttributeNamed("bare", r).has_value());
    // Attribute names are matched case-sensitively.
    EXPECT_FALSE(LiteXML::valueOfAttributeNamed("Q", r).has_value());
    EXPECT_EQ(LiteXML::textForElement(r), "&lt;tag&gt;");
}

TEST(LiteXMLTest, CdataBetweenTagsStaysRawTextAndLaterTagsStillParse) {
    LiteXML xml("<r><p>one <![CDATA[<i>raw</i>]]><![CDATA[ & more]]> two</p><q>next</q></r>");
    auto* p = LiteXML::childElementNamed("p", xml.rootXMLElement());
    // Compares only the first 25 characters, the length of the expected text: adjacent CDATA
    // sections join with the text around them and their markup stays text, so no i element
    // appears.
    EXPECT_EQ(LiteXML::textForElement(p).substr(0, 25), "one <i>raw</i> & more two");
    EXPECT_EQ(LiteXML::childElementNamed("i", p), nullptr);
    EXPECT_EQ(text(xml, "q"), "next");
}

TEST(LiteXMLTest, SelfClosingSiblingsCommentsAndInstructions) {
    LiteXML xml(
        "<?xml version=\"1.0\"?><!-- head --><r><a/><!-- <x/> --><?pi data?><b>t</b><b>u</b></r><second/>");
    auto* r = xml.rootXMLElement();
    auto* a = LiteXML::childElementNamed("a", r);
    ASSERT_NE(a, nullptr);
    // A self-closing element has neither children nor text.
    EXPECT_EQ(a->firstChild, nullptr);
    EXPECT_EQ(a->text, nullptr);
    EXPECT_EQ(LiteXML::elementName(a->nextSibling), "b");
    // Tags inside a comment are not parsed.
    EXPECT_EQ(LiteXML::childElementNamed("x", r), nullptr);
    auto* b = LiteXML::childElementNamed("b", r);
    EXPECT_EQ(LiteXML::textForElement(LiteXML::nextSiblingNamed("b", b)), "u");
    EXPECT_EQ(LiteXML::nextSiblingNamed("second", r), nullptr); // a later top-level element is unreachable
}

TEST(LiteXMLTest, NameEndsOnlyAtASpace) {
    // Tab and newline do not end a name, so the first tag's name runs on to its closing bracket,
    // and no child is named a.
    LiteXML xml("<r><a\tk=\"v\">x</a\t><b\nk=\"v\"/></r>");
    auto* first = xml.rootXMLElement()->firstChild;
    EXPECT_EQ(LiteXML::elementName(first), "a\tk=\"v\"");
    EXPECT_EQ(LiteXML::childElementNamed("a", xml.rootXMLElement()), nullptr);
}

TEST(LiteXMLTest, ManyElementsFillSeveralBlocksAndStayReachable) {
    std::string doc = "<r>";
    // 249 siblings, each numbered by its attribute, so the walk below checks both that none is
    // lost and that order is kept.
    for (int i = 0; i < 249; ++i)
        doc += "<e n=\"" + std::to_string(i) + "\"/>";
    doc += "</r>";
    LiteXML xml(doc);
    int count = 0;
    for (auto* e = LiteXML::childElementNamed("e", xml.rootXMLElement()); e;
         e = LiteXML::nextSiblingNamed("e", e)) {
        EXPECT_EQ(LiteXML::valueOfAttributeNamed("n", e), std::to_string(count));
        ++count;
    }
    EXPECT_EQ(count, 249);
}

TEST(LiteXMLTest, UnterminatedInputEndsTheParseInsideTheBuffer) {
    struct Case {
        std::string input;
        std::string rootName;
    };
    // Each input stops mid-construct; the expected name shows whether the root was recorded before
    // input ran out. The explicit length 16 keeps the NUL and what follows inside the string, yet
    // only r is recorded.
    const std::vector<Case> cases = {
        {"", ""},
        {"no markup at all", ""},
        {"<r><!-- never closed", "r"},
        {"<r><![CDATA[ never closed", "r"},
        {"<r a=\"<![CDATA[ never closed\">", ""},
        {"<r a=\"never closed>", "r"},
        {"<r", ""},
        {"<r><", "r"},
        {std::string("<r>\0<a>x</a></r>", 16), "r"},
    };
    for (const auto& c : cases) {
        LiteXML xml(c.input);
        EXPECT_EQ(LiteXML::elementName(xml.rootXMLElement()), c.rootName) << c.input;
    }
    // An unclosed quote leaves the attribute without a value even though the root is recorded.
    LiteXML attr("<r a=\"never closed>x</r>");
    EXPECT_FALSE(LiteXML::valueOfAttributeNamed("a", attr.rootXMLElement()).has_value());
}

TEST(LiteXMLTest, NoElementGivesEmptyLookups) {
    // A default-constructed reader has no root.
    LiteXML empty;
    EXPECT_EQ(empty.rootXMLElement(), nullptr);
    EXPECT_EQ(LiteXML::childElementNamed("a", nullptr), nullptr);
    EXPECT_EQ(LiteXML::textForElement(nullptr), "");
    EXPECT_FALSE(LiteXML::valueOfAttributeNamed("a", nullptr).has_value());
    EXPECT_EQ(LiteXML::attributeName(nullptr), "");
}

TEST(LiteXMLTest, ReadsFilesAndGzippedFiles) {
    const auto dir = std::filesystem::temp_directory_path() / "vx-litexml-test";
    std::filesystem::create_directories(dir);
    const auto plain = dir / "c.xml";
    std::ofstream(plain) << "<container><rootfile full-path=\"OPS/p.opf\"/></container>";
    // -k keeps the plain file beside the .gz copy, and -f overwrites a copy left by an earlier
    // run.
    ASSERT_EQ(std::system(("gzip -kf '" + plain.string() + "'").c_str()), 0);
    for (const auto& path : {plain.string(), "file://" + plain.string()}) {
        auto xml = LiteXML::litexmlWithURL(path);
        auto* rootfile = LiteXML::childElementNamed("rootfile", xml->rootXMLElement());
        EXPECT_EQ(LiteXML::valueOfAttributeNamed("full-path", rootfile), "OPS/p.opf");
    }
    // A missing file still returns a reader, one with no root.
    EXPECT_EQ(LiteXML::litexmlWithURL((dir / "missing.xml").string())->rootXMLElement(), nullptr);
    std::filesystem::remove_all(dir);
}

} // namespace
} // namespace vx
