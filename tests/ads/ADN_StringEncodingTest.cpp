/*
 * Tests ADN_StringEncoding's ready-made encoders (RFC 4648 base64 and its websafe form, base32,
 * base32hex, Crockford base32, hex and binary) and encoders built from a custom alphabet, then
 * ADNNumberUtilities::stringWithFloat. Each table-driven test makes a fresh encoder from a
 * Factory. It checks encode and encodeString against known text, and checks that decode gives back
 * the bytes, or an empty optional when input is rejected. Further tests cover the padding setting,
 * skipped characters, description, the alphabet rules and UTF-8 round trips.
 */
#include "ads/ADN_StringEncoding.hpp"
#include "ads/ADNNumberUtilities.hpp"

#include <gtest/gtest.h>

#include <functional>

namespace vx {
namespace {

using Factory = std::function<std::unique_ptr<ADN_StringEncoding>()>;

// Copies each char of the text into Bytes so expectations compare as raw bytes, including values
// above 0x7F such as "\xFB".
ADN_StringEncoding::Bytes bytesOf(std::string_view text) {
    return ADN_StringEncoding::Bytes(text.begin(), text.end());
}

TEST(ADN_StringEncoding, EncodesStandardVectors) {
    struct Case {
        Factory make;
        std::string plain;
        std::string encoded;
    } cases[] = {
        {ADN_StringEncoding::rfc4648Base64StringEncoding, "", ""},
        {ADN_StringEncoding::rfc4648Base64StringEncoding, "f", "Zg=="},
        {ADN_StringEncoding::rfc4648Base64StringEncoding, "fo", "Zm8="},
        {ADN_StringEncoding::rfc4648Base64StringEncoding, "foo", "Zm9v"},
        {ADN_StringEncoding::rfc4648Base64StringEncoding, "foob", "Zm9vYg=="},
        {ADN_StringEncoding::rfc4648Base64StringEncoding, "fooba", "Zm9vYmE="},
        {ADN_StringEncoding::rfc4648Base64StringEncoding, "foobar", "Zm9vYmFy"},
        {ADN_StringEncoding::rfc4648Base64StringEncoding, "\xFB\xFF\xBF", "+/+/"},
        {ADN_StringEncoding::rfc4648Base64WebsafeStringEncoding, "\xFB\xFF\xBF", "-_-_"},
        {ADN_StringEncoding::rfc4648Base64WebsafeStringEncoding, "\xFB\xFF", "-_8="},
        {ADN_StringEncoding::rfc4648Base32StringEncoding, "f", "MY======"},
        {ADN_StringEncoding::rfc4648Base32StringEncoding, "fo", "MZXQ===="},
        {ADN_StringEncoding::rfc4648Base32StringEncoding, "foo", "MZXW6==="},
        {ADN_StringEncoding::rfc4648Base32StringEncoding, "foob", "MZXW6YQ="},
        {ADN_StringEncoding::rfc4648Base32StringEncoding, "fooba", "MZXW6YTB"},
        {ADN_StringEncoding::rfc4648Base32StringEncoding, "foobar", "MZXW6YTBOI======"},
        {ADN_StringEncoding::rfc4648Base32HexStringEncoding, "f", "CO======"},
        {ADN_StringEncoding::rfc4648Base32HexStringEncoding, "foobar", "CPNMUOJ1E8======"},
        {ADN_StringEncoding::hexStringEncoding, "foobar", "666F6F626172"},
        {ADN_StringEncoding::hexStringEncoding, std::string("\x00\xFF", 2), "00FF"},
        {ADN_StringEncoding::binaryStringEncoding, "\xA5", "10100101"},
        {ADN_StringEncoding::crockfordBase32StringEncoding, "f", "CR"},
        {ADN_StringEncoding::crockfordBase32StringEncoding, "foobar", "CSQPYRK1E8"},
    };
    // Each vector is checked four ways: bytes encoded, text encoded, text decoded, and text
    // decoded with its padding stripped.
    for (const auto& c : cases) {
        const auto encoding = c.make();
        ASSERT_TRUE(encoding);
        EXPECT_EQ(encoding->encode(bytesOf(c.plain)), c.encoded) << c.encoded;
        EXPECT_EQ(encoding->encodeString(c.plain), c.encoded);
        EXPECT_EQ(encoding->decode(c.encoded), bytesOf(c.plain)) << c.encoded;
        // Padding is accepted, not required.
        std::string bare = c.encoded;
        // Removes every '=', so "Zg==" becomes "Zg" and must still decode to "f".
        std::erase(bare, '=');
        EXPECT_EQ(encoding->decode(bare), bytesOf(c.plain)) << bare;
    }
}

// Decoding accepts either case, Crockford's look-alike letters and missing padding. It rejects
// characters outside the alphabet, data after padding, unskipped spaces and leftover bits that are
// not zero. For example, "Zg" is 011001 100000: eight bits give 0x66 ('f') and 0000 is left over,
// but "Zh" leaves 0001 and fails.
TEST(ADN_StringEncoding, DecodesLeniently) {
    struct Case {
        Factory make;
        std::string text;
        std::optional<std::string> plain;
    } cases[] = {
        {ADN_StringEncoding::hexStringEncoding, "ff", "\xFF"},
        {ADN_StringEncoding::hexStringEncoding, "fF", "\xFF"},
        {ADN_StringEncoding::hexStringEncoding, "FF", "\xFF"},
        {ADN_StringEncoding::hexStringEncoding, "fg", std::nullopt},
        {ADN_StringEncoding::hexStringEncoding, "F", std::nullopt}, // four bits left over, not zero
        {ADN_StringEncoding::crockfordBase32StringEncoding, "O0", std::string(1, '\0')},
        {ADN_StringEncoding::crockfordBase32StringEncoding, "csqpyrk1e8", "foobar"},
        {ADN_StringEncoding::crockfordBase32StringEncoding, "CSQPYRKlE8", "foobar"}, // l reads as 1
        {ADN_StringEncoding::crockfordBase32StringEncoding, "CSQPYRKIE8", "foobar"}, // I reads as 1
        {ADN_StringEncoding::crockfordBase32StringEncoding, "U0", std::nullopt}, // U is not in the alphabet
        {ADN_StringEncoding::rfc4648Base64StringEncoding, "Zg==Zg==", std::nullopt}, // data after padding
        {ADN_StringEncoding::rfc4648Base64StringEncoding, "Zh==", std::nullopt},     // non-zero bits over
        {ADN_StringEncoding::rfc4648Base64StringEncoding, "Zm9v YmFy", std::nullopt},
        {ADN_StringEncoding::rfc4648Base64StringEncoding, "Zm-v", std::nullopt},
        {ADN_StringEncoding::rfc4648Base64WebsafeStringEncoding, "+/+/", std::nullopt},
        {ADN_StringEncoding::rfc4648Base64StringEncoding, "Zm9\xC3\xA9", std::nullopt}, // not ASCII
        {ADN_StringEncoding::rfc4648Base64StringEncoding, "Zg=", "f"},
    };
    for (const auto& c : cases) {
        const auto decoded = c.make()->decode(c.text);
        if (c.plain) {
            EXPECT_EQ(decoded, bytesOf(*c.plain)) << c.text;
        } else {
            // A case with no expected text means decode must return an empty optional.
            EXPECT_FALSE(decoded) << c.text;
        }
    }
}

// Base64 pads by default, so with padding off "f" encodes to "Zg" instead of "Zg==". Crockford
// starts unpadded, and "fooba" is 40 bits, exactly eight characters.
TEST(ADN_StringEncoding, PaddingFollowsTheSetting) {
    auto base64 = ADN_StringEncoding::rfc4648Base64StringEncoding();
    EXPECT_TRUE(base64->doPad());
    base64->setDoPad(false);
    EXPECT_EQ(base64->encodeString("f"), "Zg");
    const auto crockford = ADN_StringEncoding::crockfordBase32StringEncoding();
    EXPECT_FALSE(crockford->doPad());
    EXPECT_EQ(crockford->encodeString("fooba"), "CSQPYRK1");
}

TEST(ADN_StringEncoding, CustomAlphabetsAndSkippedCharacters) {
    struct Case {
        std::string alphabet;
        bool valid;
    } cases[] = {
        {"01", true},   {"abc", false},  {"0", false},          {"", false},
        {"0123", true}, {"0120", false}, {"ab\xC3\xA9", false},
    };
    // The cases accept alphabets of 2 and 4 distinct ASCII characters and reject lengths 0, 1 and
    // 3, a repeated character and a non-ASCII one.
    for (const auto& c : cases) {
        EXPECT_EQ(ADN_StringEncoding::stringEncodingWithString(c.alphabet) != nullptr, c.valid) << c.alphabet;
    }
    std::string all;
    for (int i = 0; i < 128; ++i) {
        all += static_cast<char>(i);
    }
    // All 128 ASCII characters form a 7-bit alphabet. The seven bytes below are 56 bits, eight
    // characters, and must survive a round trip. Adding "x" makes 129 characters with a repeat,
    // which is refused.
    const auto base128 = ADN_StringEncoding::stringEncodingWithString(all);
    ASSERT_TRUE(base128);
    const ADN_StringEncoding::Bytes binary{0x00, 0xFF, 0x80, 0x7F, 0x01, 0xFE, 0x42};
    EXPECT_EQ(base128->decode(base128->encode(binary)), binary);
    EXPECT_FALSE(ADN_StringEncoding::stringEncodingWithString(all + "x"));

    auto base4 = ADN_StringEncoding::stringEncodingWithString("ACGT");
    // Each ACGT letter is two bits, so 0x1B = 00 01 10 11 encodes to A, C, G, T.
    EXPECT_EQ(base4->encodeString("\x1B"), "ACGT");
    base4->ignoreCharacters(" -\n");
    // Characters passed to ignoreCharacters are skipped when decoding, so the space, dash and
    // newline drop out and ACGT is left.
    EXPECT_EQ(base4->decode("AC-G T\n"), bytesOf("\x1B"));
    EXPECT_EQ(base4->description(), "<Base4 StringEncoder: ACGT>");
    EXPECT_EQ(ADN_StringEncoding::hexStringEncoding()->description(),
              "<Base16 StringEncoder: 0123456789ABCDEF>");
    // A mapped character cannot be turned into one that is skipped.
    EXPECT_DEBUG_DEATH(base4->ignoreCharacters("A"), "Character already mapped");
    // After the refused call, A still decodes as digit 0: four A's give the byte 0x00.
    EXPECT_EQ(base4->decode("AAAA"), bytesOf(std::string(1, '\0')));
}

TEST(ADN_StringEncoding, StringRoundTrips) {
    // The texts include multi-byte UTF-8, a four-byte emoji and an embedded NUL, which every
    // encoder must carry through.
    const std::string texts[] = {"", "a", "h\xC3\xA9llo \xF0\x9F\x98\x80", std::string("\0\x01", 2),
                                 "lat=1.5;lon=-2"};
    for (const Factory& make :
         {Factory(ADN_StringEncoding::binaryStringEncoding), Factory(ADN_StringEncoding::hexStringEncoding),
          Factory(ADN_StringEncoding::rfc4648Base32StringEncoding),
          Factory(ADN_StringEncoding::rfc4648Base32HexStringEncoding),
          Factory(ADN_StringEncoding::crockfordBase32StringEncoding),
          Factory(ADN_StringEncoding::rfc4648Base64StringEncoding),
          Factory(ADN_StringEncoding::rfc4648Base64WebsafeStringEncoding)}) {
        const auto encoding = make();
        for (const auto& text : texts) {
            EXPECT_EQ(encoding->stringByDecoding(encoding->encodeString(text)), text)
                << encoding->description();
        }
        // Bytes that are not UTF-8 decode as bytes, not as text.
        const auto notText = encoding->encode({0xFF, 0xFE});
        EXPECT_TRUE(encoding->decode(notText));
        // 0xFF 0xFE is not valid UTF-8, so decoding as bytes succeeds while stringByDecoding
        // returns empty.
        EXPECT_FALSE(encoding->stringByDecoding(notText));
    }
}

TEST(ADNNumberUtilities, WritesShortDecimalTexts) {
    struct Case {
        float value;
        std::string text;
    } cases[] = {
        {2.0f, "2"},   {1.5f, "1.5"},       {320.0f, "320"}, {1.0f / 3.0f, "0.333333"},
        {0.0f, "0"},   {-12.25f, "-12.25"}, {100.0f, "100"}, {1e-7f, "0"},
        {0.1f, "0.1"},
    };
    // Every case fits at most six decimals with trailing zeros and any bare point dropped: 1/3
    // gives "0.333333", 1e-7 rounds to "0", and 320 keeps the zeros before the point.
    for (const auto& c : cases) {
        EXPECT_EQ(ADNNumberUtilities::stringWithFloat(c.value), c.text) << c.value;
    }
}

} // namespace
} // namespace vx
