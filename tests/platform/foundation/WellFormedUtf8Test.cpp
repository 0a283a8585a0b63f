#include "platform/foundation/WellFormedUtf8.hpp"

#include <gtest/gtest.h>

namespace {

using vx::platform::foundation::wellFormedUtf8;

// Each maximal ill-formed subsequence is one U+FFFD and what follows it is read anew; well-formed
// text is kept byte for byte.
TEST(WellFormedUtf8Test, BrokenSequencesBecomeOneReplacementEachAndTheRestIsKept) {
    const std::string r = "\uFFFD";
    const struct {
        const char* what;
        std::string text, wellFormed;
    } cases[] = {
        {"empty", "", ""},
        {"ASCII", "notes.txt", "notes.txt"},
        {"every width", "\u00e9\u4e2d\U0001F600\U0010FFFF.txt", "\u00e9\u4e2d\U0001F600\U0010FFFF.txt"},
        {"a replacement character already", "a\uFFFDb", "a\uFFFDb"},
        {"NUL inside", std::string("a\0b", 3), std::string("a\0b", 3)},
        {"a Latin-1 byte before the extension", "caf\xE9.txt", "caf" + r + ".txt"},
        {"a lone lead at the end", "caf\xE9", "caf" + r},
        {"three bytes cut after two", "\xE2\x82.txt", r + ".txt"},
        {"four bytes cut after three", "\xF0\x9F\x98x", r + "x"},
        {"a cut sequence before another lead", "\xE1\x80\xC3\xA9", r + "\u00e9"},
        {"stray continuations", "\x80\xBFx", r + r + "x"},
        {"overlong two bytes", "\xC0\xAF", r + r},
        {"overlong three bytes", "\xE0\x80\xAF", r + r + r},
        {"a surrogate", "\xED\xA0\x80", r + r + r},
        {"beyond U+10FFFF", "\xF4\x90\x80\x80", r + r + r + r},
        {"bytes that start nothing", "\xF5\xFF\xFE", r + r + r},
        // The example of the Unicode Standard's chapter 3 (U+FFFD substitution of maximal subparts).
        {"the standard's example", "\x61\xF1\x80\x80\xE1\x80\xC2\x62\x80\x63\x80\xBF\x64",
         "a" + r + r + r + "b" + r + "c" + r + r + "d"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(wellFormedUtf8(c.text), c.wellFormed) << c.what;
}

} // namespace
