/*
 * Tests the percent decoder and the UTF-8 checker. Decoding must fail on any truncated or non-hex
 * escape, must leave '+' as it is, must accept either hex case and may yield a zero byte.
 * percentDecodeInto must report the same success and replace whatever its output string held.
 */
#include "platform/foundation/PercentCoding.hpp"

#include <gtest/gtest.h>

namespace {

TEST(PercentCoding, DecodesStrictly) {
    struct Case {
        const char* in;
        std::optional<std::string> out;
    };
    // One bad escape fails the whole text, even after good escapes, as the last row shows.
    const Case cases[] = {
        {"a%20b", "a b"},
        {"%E4%BD%A0", "\xE4\xBD\xA0"},
        {"%2e%2E", ".."},
        {"plus+stays", "plus+stays"},
        {"%00", std::string(1, '\0')},
        {"50%", std::nullopt},
        {"%4", std::nullopt},
        {"%zz", std::nullopt},
        {"", ""},
        {"plain%41run%42", "plainArunB"},
        {"plain run%4", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(vx::percentDecode(c.in), c.out) << c.in;
    // Into a string reused from one text to the next: nothing of the one before stays.
    std::string reused = "left over from before";
    // For failing texts only the returned flag is checked, so the contents of reused after a
    // failure are left open.
    for (const auto& c : cases) {
        EXPECT_EQ(vx::percentDecodeInto(c.in, reused), c.out.has_value()) << c.in;
        if (c.out) {
            EXPECT_EQ(reused, *c.out) << c.in;
        }
    }
}

TEST(PercentCoding, RecognisesWellFormedUtf8Only) {
    EXPECT_TRUE(vx::isValidUtf8("plain"));
    EXPECT_TRUE(vx::isValidUtf8("\xE4\xBD\xA0\xF0\x9F\x91\x8B"));
    EXPECT_FALSE(vx::isValidUtf8("\xC0\xAF"));         // overlong "/"
    EXPECT_FALSE(vx::isValidUtf8("\xED\xA0\x80"));     // surrogate
    EXPECT_FALSE(vx::isValidUtf8("\xF4\x90\x80\x80")); // past U+10FFFF
    EXPECT_FALSE(vx::isValidUtf8("\xE4\xBD"));         // cut short
}

} // namespace
