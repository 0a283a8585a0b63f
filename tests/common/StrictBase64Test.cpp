/*
 * Tests a Base64 codec with a standard and a web-safe alphabet. Encoding is checked for the chosen
 * padding, and empty input must give no result. Decoding runs a table of cases through both entry
 * points, then checks rejection of high bytes and the stop at a zero byte. A round trip over many
 * lengths covers every padding case, and the raw loops must write nothing when the output buffer
 * is too small.
 */
#include "common/StrictBase64.hpp"

#include <gtest/gtest.h>

namespace vx {
namespace {

// Copies the characters of a view into a byte vector, so text literals can be compared with
// encoder output.
Bytes base64Bytes(std::string_view text) {
    return Bytes(text.begin(), text.end());
}

TEST(StrictBase64, EncodesBothAlphabetsWithChosenPadding) {
    EXPECT_EQ(StrictBase64::encodeData(base64Bytes("abc")), base64Bytes("YWJj"));
    EXPECT_EQ(StrictBase64::encodeData(base64Bytes("ab")), base64Bytes("YWI="));
    EXPECT_EQ(StrictBase64::stringByEncodingData(base64Bytes("a")), "YQ==");
    EXPECT_EQ(StrictBase64::webSafeEncodeData(base64Bytes("ab"), false), base64Bytes("YWI"));
    EXPECT_EQ(StrictBase64::stringByWebSafeEncodingData(base64Bytes("a"), true), "YQ==");
    // The bits 111110 111111 111110 111111 give symbol indexes 62, 63, 62, 63, the alphabet's last
    // two characters: '+' and '/' in the standard one, '-' and '_' in the web-safe one.
    const Bytes high{0xFB, 0xFF, 0xBF};
    EXPECT_EQ(StrictBase64::stringByEncodingData(high), "+/+/");
    EXPECT_EQ(StrictBase64::stringByWebSafeEncodingData(high, false), "-_-_");
    // Empty input gives no value at all rather than an empty encoding, in both alphabets.
    EXPECT_FALSE(StrictBase64::encodeData({}));
    EXPECT_FALSE(StrictBase64::stringByWebSafeEncodingData({}, true));
}

TEST(StrictBase64, DecoderAcceptsOnlyWellFormedText) {
    struct Case {
        std::string text;
        bool webSafe;
        // nullopt means the decoder must reject the text; whitespace inside or after otherwise
        // valid text is accepted.
        std::optional<std::string> expected;
    } cases[] = {
        {"YWI=", false, "ab"},         {"YWI", false, std::nullopt},  // padding required
        {"YWI", true, "ab"},           {"YWJ=", false, std::nullopt}, // leftover bits
        {"YW=", false, std::nullopt},                                 // second "=" missing
        {"YQ==", false, "a"},          {"YQ = = ", false, "a"},
        {"YWI= \n", false, "ab"},      {"YWI=x", false, std::nullopt},
        {"Y===", false, std::nullopt}, {"Y", true, std::nullopt},
        {"-_-_", false, std::nullopt}, {"-_-_", true, "\xFB\xFF\xBF"},
        {"+/+/", true, std::nullopt},  {"YW\tJj", false, "abc"},
        {"", false, std::nullopt},     {"=", false, std::nullopt},
    };
    for (const auto& c : cases) {
        const auto decoded =
            c.webSafe ? StrictBase64::webSafeDecodeString(c.text) : StrictBase64::decodeString(c.text);
        if (c.expected) {
            ASSERT_TRUE(decoded) << c.text;
            EXPECT_EQ(std::string(decoded->begin(), decoded->end()), *c.expected) << c.text;
        } else {
            EXPECT_FALSE(decoded) << c.text;
        }
    }
    // A byte of 0x80 in the middle of valid text makes both decoders reject the whole input, and a
    // two-byte UTF-8 character is rejected the same way in the string form.
    const Bytes withHigh{'Y', 'W', 0x80, 'J', 'j'};
    EXPECT_FALSE(StrictBase64::decodeData(withHigh));
    EXPECT_FALSE(StrictBase64::webSafeDecodeData(withHigh));
    EXPECT_FALSE(StrictBase64::decodeString("YW\xC3\xA9Jj"));
}

TEST(StrictBase64, StopsAtAZeroByteAndRoundTrips) {
    // Decoding stops at the zero byte, so the trailing "!!" never reaches the alphabet check and
    // "YWJj" alone decodes to "abc".
    const Bytes withZero{'Y', 'W', 'J', 'j', 0, '!', '!'};
    EXPECT_EQ(StrictBase64::decodeData(withZero), base64Bytes("abc"));
    // Lengths 1 to 39 hit each remainder modulo 3 many times, so every padding case is
    // round-tripped; the web-safe decoder must accept the unpadded output of its encoder.
    for (std::size_t n = 1; n < 40; ++n) {
        Bytes data(n);
        for (std::size_t i = 0; i < n; ++i)
            data[i] = static_cast<std::uint8_t>(i * 37 + 11);
        EXPECT_EQ(StrictBase64::decodeData(*StrictBase64::encodeData(data)), data) << n;
        EXPECT_EQ(StrictBase64::webSafeDecodeData(*StrictBase64::webSafeEncodeData(data, false)), data) << n;
    }
}

TEST(StrictBase64, RawLoopsRespectTheOutputBuffer) {
    const std::uint8_t src[] = {'a', 'b', 'c'};
    // Three bytes need four output characters, so a three-character buffer must produce a zero
    // length.
    char small[3];
    EXPECT_EQ(StrictBase64::baseEncode(src, 3, small, sizeof small, StrictBase64::Charset::Standard, true),
              0u);
    // "YWJj" decodes to three bytes, one more than this buffer holds, so the decoder returns zero.
    std::uint8_t out[2];
    EXPECT_EQ(StrictBase64::baseDecode("YWJj", 4, out, sizeof out, StrictBase64::Charset::Standard, true),
              0u);
}

} // namespace
} // namespace vx
