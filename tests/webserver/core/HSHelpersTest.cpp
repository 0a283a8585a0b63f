/*
 * Checks the small helpers the server builds on: digests shown as hex text, Base64 in both
 * directions, lenient and strict number parsing, and byte-range intersection and ordering. Each
 * test feeds fixed inputs and compares them with fixed outputs, and no test shares state with
 * another.
 */
#include "webserver/core/HSData.hpp"
#include "webserver/core/HSNumber.hpp"
#include "webserver/core/HSRange.hpp"

#include <gtest/gtest.h>

using namespace vx;

namespace {
// Copies the characters of the view into Bytes so that text literals can be passed to the
// byte-taking helpers; no terminator is added.
Bytes bytes(std::string_view s) {
    return Bytes(s.begin(), s.end());
}
} // namespace

TEST(HSDataTest, DigestsAndHex) {
    EXPECT_EQ(HSData::hexStringValue(HSData::md5Digest(bytes("abc"))), "900150983cd24fb0d6963f7d28e17f72");
    EXPECT_EQ(HSData::hexStringValue(HSData::sha1Digest(bytes("abc"))),
              "a9993e364706816aba3e25717850c26c9cd0d89d");
    // Hex text is lowercase with two digits for every byte, so 0x0A gives "0a" and keeps its
    // leading zero.
    EXPECT_EQ(HSData::hexStringValue(Bytes{0x0A, 0xFF}), "0aff");
}

TEST(HSDataTest, Base64RoundTripsAndSkipsForeignBytes) {
    // The cases cover each remainder of the length modulo 3: zero, one and two leftover bytes give
    // no padding, two '=' and one '='. "abcd" shows the remainder starting a new group of four.
    struct Case {
        std::string_view plain, encoded;
    } cases[] = {{"", ""}, {"a", "YQ=="}, {"ab", "YWI="}, {"abc", "YWJj"}, {"abcd", "YWJjZA=="}};
    for (const auto& c : cases) {
        EXPECT_EQ(HSData::base64Encoded(bytes(c.plain)), c.encoded);
        EXPECT_EQ(HSData::base64Decoded(c.encoded), bytes(c.plain)) << c.encoded;
    }
    // Decoding does not fail on foreign input: CR LF are skipped, everything from the first '=' on
    // is ignored (so "ZZZZ" adds nothing), and a last group missing its padding decodes as if it
    // were padded.
    EXPECT_EQ(HSData::base64Decoded("YW\r\nJj"), bytes("abc"));
    EXPECT_EQ(HSData::base64Decoded("YWJj=ZZZZ"), bytes("abc"));
    EXPECT_EQ(HSData::base64Decoded("YWI"), bytes("ab"));
}

// u starts at 7, so the first check shows that a failed parse still writes 0 into the output.
TEST(HSNumberTest, ParsesLikeTheCLibraryAndReportsOverflow) {
    std::uint64_t u = 7;
    EXPECT_FALSE(HSNumber::parseString(std::nullopt, u));
    EXPECT_EQ(u, 0u);
    // Like strtoull, leading digits are taken and the rest is ignored, and the result is true.
    EXPECT_TRUE(HSNumber::parseString("12abc", u));
    EXPECT_EQ(u, 12u);
    EXPECT_TRUE(HSNumber::parseString("18446744073709551615", u));
    EXPECT_EQ(u, UINT64_MAX);
    // One past UINT64_MAX overflows, and overflow is the failure reported.
    EXPECT_FALSE(HSNumber::parseString("18446744073709551616", u));
    // Text with no digits at all is not an error here: the result is true with value 0.
    EXPECT_TRUE(HSNumber::parseString("  nothing", u));
    EXPECT_EQ(u, 0u);

    std::int64_t s = 0;
    EXPECT_TRUE(HSNumber::parseString(" -42", s));
    EXPECT_EQ(s, -42);
    std::int32_t i = 0;
    // The range is checked against the target type: 2^31 overflows int32_t, while its negative is
    // exactly INT32_MIN and fits.
    EXPECT_FALSE(HSNumber::parseString("2147483648", i));
    EXPECT_TRUE(HSNumber::parseString("-2147483648", i));
    EXPECT_EQ(i, INT32_MIN);
}

TEST(HSNumberTest, DigitsOnlyForProtocolFields) {
    struct Case {
        std::string_view text;
        bool ok;
        std::uint64_t value;
    } cases[] = {{"0", true, 0},     {"123", true, 123},
                 {"", false, 0},     {"+1", false, 0},
                 {" 1", false, 0},   {"1 ", false, 0},
                 {"1,1", false, 0},  {"-1", false, 0},
                 {"0x10", false, 0}, {"18446744073709551616", false, 0}};
    // parseDigits accepts only a nonempty run of decimal digits, so a sign, a space, a separator
    // or a hex prefix each fails. A failure leaves 0 in the output, not the 99 set before.
    for (const auto& c : cases) {
        std::uint64_t value = 99;
        EXPECT_EQ(HSNumber::parseDigits(c.text, value), c.ok) << c.text;
        EXPECT_EQ(value, c.value) << c.text;
    }
}

TEST(HSRangeTest, IntersectionAndOrder) {
    // Ranges are {location, length}: {0,5} ends where {5,5} begins, so they share no byte, while
    // {0,6} shares the one byte at 5. A disjoint pair gives {0,0}.
    EXPECT_EQ(intersectionOfRanges({0, 5}, {5, 5}).length, 0u);
    EXPECT_EQ(intersectionOfRanges({0, 6}, {5, 5}), (HSRange{5, 1}));
    EXPECT_EQ(intersectionOfRanges({0, 2}, {5, 5}), (HSRange{0, 0}));
    // Ordering is by location first; equal locations are ordered by length.
    EXPECT_LT(hsrangeCompare({1, 9}, {2, 1}), 0);
    EXPECT_LT(hsrangeCompare({1, 1}, {1, 2}), 0);
    EXPECT_EQ(hsrangeCompare({3, 3}, {3, 3}), 0);
    EXPECT_GT(hsrangeCompare({4, 0}, {3, 3}), 0);
}
