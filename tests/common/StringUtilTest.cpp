/*
 * Tests string helpers: marker-based substring extraction with ranges counted in UTF-16 units,
 * backwards and case-insensitive search, fixed replacement tables for entity and JSON escaping,
 * decimal and hex escape parsing, trimming of whitespace, chosen characters and unassigned code
 * points, case-insensitive array lookup and UUID generation. Each expectation pairs a literal
 * input with its output, so a change in behaviour shows as one failing line carrying the input.
 */
#include "common/StringUtil.hpp"

#include <gtest/gtest.h>
#include <regex>

using vx::BackwardsSearch;
using vx::CaseInsensitiveSearch;
using vx::StringRange;
using vx::StringUtil;

TEST(StringUtilSubString, AfterMarker) {
    // The result is the text after the marker; a missing marker or an empty input gives an empty
    // string, not the whole text.
    EXPECT_EQ(StringUtil::subString("/docs/a.txt", "/docs", 0), "/a.txt");
    EXPECT_EQ(StringUtil::subString("/docs/a.txt", "/nope", 0), "");
    EXPECT_EQ(StringUtil::subString("", "/docs", 0), "");
    // BackwardsSearch takes the last "-", so only the final segment remains; without
    // CaseInsensitiveSearch "/DOCS" does not match "/docs".
    EXPECT_EQ(StringUtil::subString("a-b-c", "-", BackwardsSearch), "c");
    EXPECT_EQ(StringUtil::subString("/DOCS/a.txt", "/docs", 0), "");
    EXPECT_EQ(StringUtil::subString("/DOCS/a.txt", "/docs", CaseInsensitiveSearch), "/a.txt");
}

TEST(StringUtilSubString, RangeLimitsTheMarkerSearchOnly) {
    // Ranges count UTF-16 units: "é" is one unit, "😀" two.
    EXPECT_EQ(StringUtil::subString("x=1;x=2", "x=", 0, StringRange{1, 6}), "2");
    // "😀" takes units 0 and 1, "é" unit 2 and the first "=" unit 3, so the range {4,3} covers
    // units 4 to 6 and finds only the second "=", leaving "b".
    EXPECT_EQ(StringUtil::subString("😀é=a;=b", "=", 0, StringRange{4, 3}), "b");
    // A zero-length range still finds the marker here, while {0,1} covers only "a", so the marker
    // is missed and the result is empty.
    EXPECT_EQ(StringUtil::subString("a=b", "=", 0, StringRange{0, 0}), "b");
    EXPECT_EQ(StringUtil::subString("a=b", "=", 0, StringRange{0, 1}), "");
}

TEST(StringUtilSubString, BetweenMarkers) {
    struct Case {
        const char* text;
        const char* prev;
        const char* end;
        const char* expected;
    };
    // The start marker needs an end marker after it: "xyza" and "abd" give empty, "ac" gives the
    // empty text between, and only the first pair of tags is used; "Ä" does not match "ä" without
    // CaseInsensitiveSearch.
    for (const Case& c : {Case{"abc", "a", "c", "b"}, Case{"ac", "a", "c", ""}, Case{"xyza", "a", "c", ""},
                          Case{"abd", "a", "c", ""}, Case{"<t>one</t><t>two</t>", "<t>", "</t>", "one"},
                          Case{"ÄbÖcÄ", "ä", "ö", ""}}) {
        EXPECT_EQ(StringUtil::subString(c.text, c.prev, c.end, 0), c.expected) << c.text;
    }
    EXPECT_EQ(StringUtil::subString("<T>x</t>", "<t>", "</T>", CaseInsensitiveSearch), "x");
    // The range narrows the start marker; the end marker is sought up to the end of the text.
    EXPECT_EQ(StringUtil::subString("[a][b]", "[", "]", 0, StringRange{3, 1}), "b");
}

TEST(StringUtilSubString, RangeOfTextBetweenMarkersInUtf16Units) {
    // "😀" is two units and "<b>" three, so the text between the markers starts at unit 5, and "é"
    // is one unit long.
    EXPECT_EQ(StringUtil::subStringRange("😀<b>é</b>", "<b>", "</b>", 0), (StringRange{5, 1}));
    // Markers with nothing between them yield a default-constructed range.
    EXPECT_EQ(StringUtil::subStringRange("<b></b>", "<b>", "</b>", 0), StringRange{});
    EXPECT_FALSE(StringUtil::subStringRange("<b>x", "<b>", "</b>", 0).found());
    EXPECT_FALSE(StringUtil::subStringRange("<b>x", "<b>", 0).found());
}

TEST(StringUtilSubString, BeforeMarker) {
    // A forward search cuts at the first ".", a backwards one at the last; with no marker the
    // result is empty.
    EXPECT_EQ(StringUtil::subStringPrev("a.tar.gz", ".", 0), "a");
    EXPECT_EQ(StringUtil::subStringPrev("a.tar.gz", ".", BackwardsSearch), "a.tar");
    EXPECT_EQ(StringUtil::subStringPrev("abc", ".", 0), "");
}

TEST(StringUtilSubString, DataBetween) {
    // Without the end marker the rest of the text is taken, but without the start marker the
    // result is empty.
    EXPECT_EQ(StringUtil::getDataBetweenFromString("name=x;y", "name=", ";"), "x");
    EXPECT_EQ(StringUtil::getDataBetweenFromString("name=xy", "name=", ";"), "xy");
    EXPECT_EQ(StringUtil::getDataBetweenFromString("id=xy", "name=", ";"), "");
}

TEST(StringUtilCodecs, ReplacementTables) {
    struct Case {
        // A pointer to a one-argument helper lets one loop check every table entry.
        std::string (*op)(std::string_view);
        std::string input;
        std::string expected;
    };
    // encodeUrl turns spaces into &nbsp; and newlines into <br/> but leaves "&" alone;
    // jsonCharFilter escapes single quotes and control characters but not double quotes.
    const Case cases[] = {
        // Each replacement runs once over the whole text, in order: &amp;lt; becomes "<".
        {StringUtil::decodeUrl, "&amp;lt;", "<"},
        {StringUtil::decodeUrl, "&quot;a&quot;&nbsp;&apos;&gt;", "\"a\" '>"},
        {StringUtil::encodeUrl, "a < b\nc&d", "a&nbsp;&lt;&nbsp;b<br/>c&d"},
        {StringUtil::jsonCharFilter, "a\tb'c\"d", "a\\tb\\'c\"d"},
        {StringUtil::jsonCharFilter, "\b\n\f\r", "\\b\\n\\f\\r"},
        {StringUtil::trimLine, "a\r\n\tb", "ab"},
        {StringUtil::specialURL, "a\\b\\", "ab"},
        {StringUtil::specialURL, "", ""},
        {StringUtil::urlencode, "a/b?c", "a%2Fb%3Fc"},
        {StringUtil::urlencode, ";/?:@&=+$,[]#!'()*%é",
         "%3B%2F%3F%3A%40%26%3D%2B%24%2C%5B%5D%23%21%27%28%29%2A%é"},
        {StringUtil::trimHtml, "no tags &amp;", "no tags &amp;"},
        {StringUtil::trimHtml, "<p>a &lt;<b>b</b></p>c", "a <bc"},
        {StringUtil::trimHtml, "a<b>c< d", "ac< d"},
    };
    // urlencode leaves "%" and non-ASCII bytes as they are; trimHtml decodes entities only when it
    // found tags, and a "<" followed by a space is not taken as a tag.
    for (const Case& c : cases)
        EXPECT_EQ(c.op(c.input), c.expected) << c.input;
}

TEST(StringUtilCodecs, JsonFilterEscapesBackslashSoNamesCannotEndTheLiteral) {
    // A name ending in a backslash would otherwise escape the closing quote of the answer's literal.
    EXPECT_EQ(StringUtil::jsonCharFilter("evil\\"), "evil\\\\");
    // The backslash becomes two backslashes and the quote becomes backslash-quote, so the input's
    // backslash-quote pair turns into three backslashes and a quote.
    EXPECT_EQ(StringUtil::jsonCharFilter("x\\'+alert(1)+'"), "x\\\\\\'+alert(1)+\\'");
}

TEST(StringUtilCodecs, DecimalReferences) {
    // Each &#N; with decimal N becomes that code point in UTF-8, including ones beyond the 16-bit
    // range; one with non-digits, no digits or no closing ";" stays as written.
    EXPECT_EQ(StringUtil::parseUnicode("&#20320;&#22909;!"), "你好!");
    EXPECT_EQ(StringUtil::parseUnicode("a&#128512;b"), "a😀b");
    EXPECT_EQ(StringUtil::parseUnicode("x&#12a;y"), "x&#12a;y");
    EXPECT_EQ(StringUtil::parseUnicode("x&#;y"), "x&#;y");
    EXPECT_EQ(StringUtil::parseUnicode("x&#65;y&#66"), "xAy&#66");
    // Codes that are no character stay as written.
    EXPECT_EQ(StringUtil::parseUnicode("&#0;&#55296;&#1114112;"), "&#0;&#55296;&#1114112;");
}

TEST(StringUtilCodecs, HexEscapes) {
    // By default both "%" and "\\x" prefixes are read with two hex digits; "%zz" and the trailing
    // "%4" lack them and stay.
    EXPECT_EQ(StringUtil::parseHexUrl("a%41\\x42%zz%4"), "aAB%zz%4");
    EXPECT_EQ(StringUtil::parseHexUrl("%e9", "%", 1), "é");
    EXPECT_EQ(StringUtil::parseHexUrl("##41", "##", 2), "A");
    EXPECT_EQ(StringUtil::parseHexUrl("plain", "%", 1), "plain");
}

TEST(StringUtilMisc, EmptyWhenNullAndUuid) {
    // An empty optional and a null pointer both map to the empty string.
    EXPECT_EQ(StringUtil::isEmptyWhenNull(std::optional<std::string>{}), "");
    EXPECT_EQ(StringUtil::isEmptyWhenNull(static_cast<const char*>(nullptr)), "");
    EXPECT_EQ(StringUtil::isEmptyWhenNull("x"), "x");
    std::string a = StringUtil::stringWithUUID();
    // The pattern asks for uppercase hex, version digit 4 and a variant digit of 8, 9, A or B; two
    // calls must differ.
    EXPECT_TRUE(std::regex_match(
        a, std::regex("[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}")))
        << a;
    EXPECT_NE(a, StringUtil::stringWithUUID());
}

TEST(StringUtilTrim, BothEnds) {
    // The default trim also strips U+2028 and line ends, while trimNewLine strips only newlines at
    // the ends.
    EXPECT_EQ(StringUtil::trim(" \t a b\r\n\u2028"), "a b");
    EXPECT_EQ(StringUtil::trimNewLine("\n\nx\n"), "x");
    // The given set is stripped character by character at both ends, in any order, so the inner
    // "+-" stays; a multi-byte emoji counts as one character.
    EXPECT_EQ(StringUtil::trim("/a/b/", "/"), "a/b");
    EXPECT_EQ(StringUtil::trim("-+a+-b-+", "+-"), "a+-b");
    EXPECT_EQ(StringUtil::trim("😀a😀", "😀"), "a");
    EXPECT_EQ(StringUtil::trim(""), "");
}

TEST(StringUtilTrim, IllegalCharacters) {
    // U+0378 is unassigned: the platform calls such characters illegal.
    EXPECT_EQ(StringUtil::trimWhiteAndIllegal("\u0378 a b\t\u0378"), "a b");
    // Newlines are not stripped here; the All variant drops spaces and unassigned characters
    // inside the text too, but keeps the tab.
    EXPECT_EQ(StringUtil::trimWhiteAndIllegal("\na\n"), "\na\n");
    EXPECT_EQ(StringUtil::trimWhiteAndIllegalAll("\u0378 a b \tc\u0378"), "ab\tc");
}

TEST(StringUtilArrays, CaseInsensitiveMembership) {
    std::vector<std::string> array{"1", "A", "Straße"};
    // Lookup ignores case, non-ASCII letters included, and returns the match's index; an empty
    // array holds nothing, not even "".
    EXPECT_EQ(StringUtil::containsStringIndex(array, "a"), 1u);
    EXPECT_EQ(StringUtil::containsStringIndex(array, "straße"), 2u);
    EXPECT_TRUE(StringUtil::containsString(array, "a"));
    EXPECT_FALSE(StringUtil::containsString(array, "b"));
    EXPECT_FALSE(StringUtil::containsString({}, ""));
}
