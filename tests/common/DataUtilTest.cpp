/*
 * Tests DataUtil, which reads little-endian integers, single bytes, byte ranges and
 * zero-terminated strings from a byte buffer at a given offset, and writes integers back as bytes.
 * A read that needs more bytes than remain after the offset gives zero, an empty range or no
 * string, never partial data. A string read yields nothing unless its bytes decode cleanly. Hex
 * formatting and prefix and suffix tests on raw byte arrays are checked as well.
 */
#include "common/DataUtil.hpp"

#include <gtest/gtest.h>
#include <limits>

using vx::DataUtil;
using Bytes = DataUtil::Bytes;

// Each case is both encoded and decoded, fixing the byte order in both directions: 0x01020304
// becomes 04 03 02 01, low byte first.
TEST(DataUtilIntegers, LengthPrefixIsLittleEndian) {
    struct Case {
        std::int32_t value;
        Bytes bytes;
    };
    for (const Case& c : {Case{5, {0x05, 0, 0, 0}}, Case{-1, {0xFF, 0xFF, 0xFF, 0xFF}}, Case{0, {0, 0, 0, 0}},
                          Case{0x01020304, {0x04, 0x03, 0x02, 0x01}}}) {
        EXPECT_EQ(DataUtil::intToNSData(c.value), c.bytes) << c.value;
        EXPECT_EQ(DataUtil::readInt(c.bytes, 0), c.value);
    }
}

TEST(DataUtilIntegers, WidthsAndSignedness) {
    const Bytes shortBytes{0x01, 0x02};
    // 0x01 + 0x02 × 256 = 513.
    EXPECT_EQ(DataUtil::readShort(shortBytes, 0), 513);
    const Bytes ones{0xFF, 0xFF, 0xFF, 0xFF};
    // readLong is unsigned, so four 0xFF bytes give 4294967295 where readInt gives -1.
    EXPECT_EQ(DataUtil::readLong(ones, 0), std::numeric_limits<std::uint32_t>::max());
    EXPECT_EQ(DataUtil::readInt(ones, 0), -1);

    const Bytes eight = DataUtil::longlongToNSData(0x0102030405060708ull);
    EXPECT_EQ(eight, (Bytes{8, 7, 6, 5, 4, 3, 2, 1}));
    EXPECT_EQ(DataUtil::readLongLong(eight, 0), 0x0102030405060708ull);
    // Offset 6 of the eight bytes holds 02 01, which reads as 0x0102.
    EXPECT_EQ(DataUtil::readShort(eight, 6), 0x0102);
}

// readInt at offset 0 needs four bytes and only three exist, so it answers 0 instead of reading
// the three.
TEST(DataUtilIntegers, ReadsPastTheEndAnswerZero) {
    const Bytes three{1, 2, 3};
    EXPECT_EQ(DataUtil::readInt(three, 0), 0);
    EXPECT_EQ(DataUtil::readShort(three, 2), 0);
    // Offset 1 leaves exactly two bytes, 02 and 03, giving 0x0302.
    EXPECT_EQ(DataUtil::readShort(three, 1), 0x0302);
    EXPECT_EQ(DataUtil::readLongLong(three, 0), 0u);
    // An offset near the top of uint32 must not wrap around into the buffer.
    EXPECT_EQ(DataUtil::readLong(three, std::numeric_limits<std::uint32_t>::max()), 0u);
    EXPECT_EQ(DataUtil::readInt({}, 0), 0);
}

TEST(DataUtilBytes, RangesThatDoNotFitGiveNothing) {
    const Bytes data{10, 20, 30, 40, 50};
    EXPECT_EQ(DataUtil::readByte(data, 4), 50);
    EXPECT_EQ(DataUtil::readByte(data, 5), 0);
    EXPECT_EQ(DataUtil::readBytes(data, 1, 3), (Bytes{20, 30, 40}));
    EXPECT_EQ(DataUtil::readBytes(data, 3, 3), Bytes{});
    EXPECT_EQ(DataUtil::readBytes(data, 5, 0), Bytes{});
    // Same for a range: offset plus length would overflow 32 bits, and the answer is empty.
    EXPECT_EQ(DataUtil::readBytes(data, 0xFFFFFFFFu, 2), Bytes{});
    // Two bytes from offset 0 give 10 + 20 × 256 = 5130 = 0x140A; a length of 5 gives 0 even
    // though five bytes are there, and offset 4 with length 2 runs past the end.
    EXPECT_EQ(DataUtil::readChar(data, 0, 2), 0x140Au);
    EXPECT_EQ(DataUtil::readChar(data, 0, 5), 0u);
    EXPECT_EQ(DataUtil::readChar(data, 4, 2), 0u);
}

TEST(DataUtilStrings, ZeroTerminated) {
    const Bytes data{0x61, 0x62, 0x63, 0x00, 0x64, 0x65, 0x66, 0x00};
    EXPECT_EQ(DataUtil::readString(data, 0), "abc");
    EXPECT_EQ(DataUtil::readString(data, 4), "def");
    // An offset on a zero byte gives an empty string; an offset at or past the end also gives an
    // empty string, not none.
    EXPECT_EQ(DataUtil::readString(data, 3), "");
    EXPECT_EQ(DataUtil::readString(data, 8), "");
    EXPECT_EQ(DataUtil::readString(data, 100), "");
    const Bytes spaced{0x20, 0x61, 0x20, 0x62, 0x20, 0x0A, 0x00};
    // Spaces and the newline around the text are removed, the inner space stays.
    EXPECT_EQ(DataUtil::readTrimmedString(spaced, 0), "a b");
}

TEST(DataUtilStrings, EndAtBufferEndWithoutZeroByte) {
    const Bytes data{'x', 'y', 'z'};
    // With no zero byte the string ends at the end of the buffer.
    EXPECT_EQ(DataUtil::readString(data, 1), "yz");
    EXPECT_EQ(DataUtil::readTrimmedString(data, 0), "xyz");
}

TEST(DataUtilStrings, InvalidBytesGiveNoString) {
    const Bytes bad{0x61, 0xC3, 0x00};
    // 0xC3 starts a two-byte sequence that is cut by the zero byte, so both readers give none
    // rather than a partial string.
    EXPECT_EQ(DataUtil::readString(bad, 0), std::nullopt);
    EXPECT_EQ(DataUtil::readTrimmedString(bad, 0), std::nullopt);
    const Bytes surrogate{0xED, 0xA0, 0x80, 0x00};
    // The three-byte form of a surrogate is rejected as invalid UTF-8.
    EXPECT_EQ(DataUtil::readString(surrogate, 0), std::nullopt);
}

TEST(DataUtilStrings, NamedEncodings) {
    const Bytes gbk{0xC4, 0xE3, 0xBA, 0xC3, 0x00, 0x41};
    // The string stops at the zero byte; offset 5 starts after it and reads just "A".
    EXPECT_EQ(DataUtil::readStringUsingEncoding(gbk, 0, "GBK"), "你好");
    EXPECT_EQ(DataUtil::readStringUsingEncoding(gbk, 5, "ISO-8859-1"), "A");
    const Bytes latin{0xE9, 0x00};
    EXPECT_EQ(DataUtil::readStringUsingEncoding(latin, 0, "ISO-8859-1"), "é");
    // A lone 0xE9 is not valid UTF-8, and an unknown charset name gives none instead of a
    // fallback.
    EXPECT_EQ(DataUtil::readStringUsingEncoding(latin, 0, "UTF-8"), std::nullopt);
    EXPECT_EQ(DataUtil::readStringUsingEncoding(latin, 0, "no-such-charset"), std::nullopt);
}

TEST(DataUtilHex, UpperCaseDigits) {
    const Bytes bom{0xEF, 0xBB, 0xBF};
    const Bytes mixed{0x00, 0x0A, 0xF0, 0x7F};
    // Both hex functions must agree: two upper-case digits per byte, a leading zero kept ("00",
    // "0A"), and an empty text for no bytes.
    for (auto hex : {DataUtil::stringWithHexBytes, DataUtil::stringWithHexBytes2}) {
        EXPECT_EQ(hex(bom), "EFBBBF");
        EXPECT_EQ(hex(mixed), "000AF07F");
        EXPECT_EQ(hex({}), "");
    }
}

TEST(DataUtilHex, PrefixAndSuffix) {
    const Bytes data{1, 2, 3, 4};
    const std::uint8_t head[] = {1, 2};
    const std::uint8_t tail[] = {3, 4};
    const std::uint8_t longer[] = {1, 2, 3, 4, 5};
    EXPECT_TRUE(DataUtil::hasPrefixBytes(data, head, 2));
    EXPECT_FALSE(DataUtil::hasPrefixBytes(data, tail, 2));
    EXPECT_TRUE(DataUtil::hasSuffixBytes(data, tail, 2));
    EXPECT_FALSE(DataUtil::hasSuffixBytes(data, head, 2));
    // A zero length or a null pointer never matches, so an empty pattern is not a prefix.
    EXPECT_FALSE(DataUtil::hasPrefixBytes(data, head, 0));
    EXPECT_FALSE(DataUtil::hasPrefixBytes(data, nullptr, 2));
    EXPECT_FALSE(DataUtil::hasPrefixBytes(data, longer, 5));
    EXPECT_FALSE(DataUtil::hasSuffixBytes(data, longer, 5));
    // Only the first four bytes of longer are compared, and they equal data, so it counts as a
    // suffix; five bytes are more than data holds and fail.
    EXPECT_TRUE(DataUtil::hasSuffixBytes(data, longer, 4));
}
