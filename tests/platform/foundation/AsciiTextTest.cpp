/*
 * Table-driven checks of lowerAscii and trimAscii: lowering changes only the letters A to Z, and
 * trimming cuts the given characters from both ends while inner ones and bytes outside the set
 * stay.
 */
#include "platform/foundation/AsciiText.hpp"

#include <gtest/gtest.h>

namespace {

using vx::platform::foundation::lowerAscii;
using vx::platform::foundation::trimAscii;

TEST(AsciiText, LowerTouchesAsciiLettersOnly) {
    const struct {
        std::string_view text, lowered;
    } cases[] = {
        {"Content-Type", "content-type"},
        {"", ""},
        {"@[`{ 09", "@[`{ 09"},                   // the neighbours of A-Z and a-z stay
        {"\xC3\x84RGER.JPG", "\xC3\x84rger.jpg"}, // "Ä" keeps both UTF-8 bytes
    };
    for (const auto& c : cases)
        EXPECT_EQ(lowerAscii(c.text), c.lowered) << c.text;
}

TEST(AsciiText, TrimCutsTheGivenCharactersAtBothEndsOnly) {
    const struct {
        // Each row gives the text, the characters to cut and the expected result; a text made only
        // of cut characters, such as "///", becomes empty.
        std::string_view text, characters, trimmed;
    } cases[] = {
        {" \t\r\n\v\fa b\f\v\n\r\t ", vx::platform::foundation::kAsciiWhitespace, "a b"},
        {"   ", vx::platform::foundation::kAsciiWhitespace, ""},
        {"", vx::platform::foundation::kAsciiWhitespace, ""},
        {"\ttext/html \r", " \t", "text/html \r"}, // header padding is spaces and tabs
        {"//a//b//", "/", "a//b"},
        {"///", "/", ""},
        {"\xC2\xA0x\xC2\xA0", vx::platform::foundation::kAsciiWhitespace, "\xC2\xA0x\xC2\xA0"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(trimAscii(c.text, c.characters), c.trimmed) << c.text;
    // Called with no character set, trimAscii still cuts the spaces around x.
    EXPECT_EQ(trimAscii("  x "), "x");
}

} // namespace
