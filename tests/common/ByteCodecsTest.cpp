/*
 * Exercises the Base64 and gzip byte codecs through their free functions: encoding with optional
 * line breaks, lenient decoding, round trips, and gzip deflate and inflate with a size cap and
 * reading from files. Two helpers turn strings into Bytes and back so that cases can be written as
 * text. A zlib helper builds zlib-wrapped streams to show that inflate accepts that header as well
 * as gzip's. Each test builds its own data and shares no state with the others.
 */
#include "TempFolder.hpp"
#include "common/Base64.hpp"
#include "common/Gzip.hpp"

#include <gtest/gtest.h>
#include <zlib.h>

#include <random>

namespace vx {
namespace {

// Copies each char into one byte, so the bytes are exactly the string's own encoding, UTF-8
// sequences included.
Bytes bytesOf(std::string_view text) {
    return Bytes(text.begin(), text.end());
}
std::string textOf(const Bytes& bytes) {
    return std::string(bytes.begin(), bytes.end());
}

// A line length of 0 means no breaks. The expected strings fit a newline after each 4-character
// group that brings the line to at least lineLength characters. For "abcdefg" at 8, the lines run
// 4, then 8 (break), then "Zw==" at 4 with no break. At 9 the lines run 4, 8, then 12 (break), so
// the output ends in a newline.
TEST(Base64, EncodesWithPaddingAndLineBreaks) {
    struct Case {
        std::string input;
        unsigned lineLength;
        std::string expected;
    } cases[] = {
        {"abc", 0, "YWJj"},
        {"ab", 0, "YWI="},
        {"a", 0, "YQ=="},
        {"", 0, ""},
        {"abcdef", 4, "YWJj\nZGVm\n"},
        {"abcdef", 6, "YWJjZGVm\n"},
        {"abcdefg", 8, "YWJjZGVm\nZw=="},
        {"abcdefg", 9, "YWJjZGVmZw==\n"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(base64EncodingWithLineLength(bytesOf(c.input), c.lineLength), c.expected) << c.input;
    }
    EXPECT_EQ(base64Encoding(bytesOf("abcdef")), "YWJjZGVm");
}

// Characters outside the alphabet are skipped: space, '-', '_', CR and tab in "Y W-J_j\r\t".
// Reading stops at the first '='. A trailing group too short to be padded is dropped.
TEST(Base64, DecodesLenientlyAndNeverInventsBits) {
    struct Case {
        std::string text;
        std::string expected;
    } cases[] = {
        {"YW\nJj", "abc"},
        {"YWI=", "ab"},
        {"YQ==", "a"},
        {"YWI", ""},       // unpadded partial group dropped
        {"YWJjZA", "abc"}, // likewise after a whole group
        {"=", ""},
        {"YWJj=ZGVm", "abc"}, // nothing after the first "=" is read
        {"Y W-J_j\r\t", "abc"},
        {"YWJjZ===", "abc"}, // one value before "=" holds no whole byte
        {"Z===", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(textOf(dataWithBase64EncodedString(c.text)), c.expected) << c.text;
    }
    // Bytes above 0x7F make the whole result empty, even though the valid "YWJj" comes before
    // them.
    EXPECT_TRUE(dataWithBase64EncodedString("YWJj\xC3\xA9").empty());
}

// The slices have sizes 0, 37, 74 … 222; the next step, 259, ends the loop. A line length of 76
// makes the decoder skip the newlines the encoder inserted.
TEST(Base64, RoundTripsEveryByteValue) {
    Bytes all(256);
    for (int i = 0; i < 256; ++i)
        all[i] = static_cast<std::uint8_t>(i);
    for (std::size_t n = 0; n <= all.size(); n += 37) {
        const Bytes part(all.begin(), all.begin() + static_cast<long>(n));
        EXPECT_EQ(dataWithBase64EncodedString(base64EncodingWithLineLength(part, 76)), part);
    }
}

// compress writes a zlib header, not a gzip one. compressBound gives the worst-case size, compress
// lowers size to the real length, and resize trims the buffer to it.
Bytes zlibWrapped(const Bytes& data) {
    uLongf size = compressBound(data.size());
    Bytes out(size);
    compress(out.data(), &size, data.data(), data.size());
    out.resize(size);
    return out;
}

TEST(Gzip, RoundTripsAndReadsZlibStreams) {
    // A fixed seed makes the data the same on every run.
    std::mt19937 random(7);
    Bytes data(300000);
    for (auto& b : data)
        b = static_cast<std::uint8_t>(random() % 7); // compressible, larger than one chunk
    const auto packed = gzipDeflate(data);
    ASSERT_TRUE(packed);
    ASSERT_GE(packed->size(), 2u);
    // 0x1f 0x8b are the gzip magic bytes, so deflate writes a gzip header rather than a zlib one.
    EXPECT_EQ((*packed)[0], 0x1f);
    EXPECT_EQ((*packed)[1], 0x8b);
    EXPECT_EQ(gzipInflate(*packed), data);
    EXPECT_EQ(gzipInflate(zlibWrapped(data)), data);

    // Random bytes do not compress, so the round trip must cope with a packed stream larger than
    // its input.
    Bytes noise(100000);
    for (auto& b : noise)
        b = static_cast<std::uint8_t>(random()); // grows when deflated
    EXPECT_EQ(gzipInflate(*gzipDeflate(noise)), noise);
}

// Empty input gives an engaged optional holding empty bytes, not nullopt. A single stray byte, a
// truncated stream and flipped bytes each give nullopt.
TEST(Gzip, EmptyPassesThroughAndBadStreamsGiveNothing) {
    EXPECT_EQ(gzipDeflate({}), Bytes{});
    EXPECT_EQ(gzipInflate({}), Bytes{});
    EXPECT_FALSE(gzipInflate(bytesOf("x")));
    const auto packed = gzipDeflate(bytesOf(std::string(5000, 'q') + "tail"));
    ASSERT_TRUE(packed);
    // Dropping 12 bytes removes the 8-byte gzip trailer (CRC-32 and length) and part of the
    // compressed data.
    EXPECT_FALSE(gzipInflate(Bytes(packed->begin(), packed->end() - 12))); // cut short
    Bytes corrupt = *packed;
    corrupt[corrupt.size() / 2] ^= 0xFF;
    corrupt[corrupt.size() / 2 + 1] ^= 0x5A;
    EXPECT_FALSE(gzipInflate(corrupt));
}

// One MiB of zeros packs into less than 5000 bytes. The second argument caps the inflated size
// inclusively: one byte under the real size fails, and exactly the real size succeeds.
TEST(Gzip, InflateStopsAtTheSizeCap) {
    const Bytes zeros(1 << 20, 0);
    const auto bomb = gzipDeflate(zeros);
    ASSERT_TRUE(bomb);
    EXPECT_LT(bomb->size(), 5000u);
    EXPECT_FALSE(gzipInflate(*bomb, zeros.size() - 1));
    EXPECT_EQ(gzipInflate(*bomb, zeros.size()), zeros);
}

// Only a lowercase ".gz" suffix makes the reader inflate. "b.GZ" comes back as the raw packed
// bytes, and a plain file comes back as it was read. A ".gz" file that fails to inflate, or a
// missing file, gives nullopt.
TEST(Gzip, ReadsFilesInflatingOnlyLowerCaseGz) {
    tests::TempFolder folder;
    const Bytes content = bytesOf("some text of a page");
    const auto packed = *gzipDeflate(content);
    const std::string packedText = textOf(packed);
    const auto gz = folder.write("a.xml.gz", packedText);
    const auto upper = folder.write("b.GZ", packedText);
    const auto plain = folder.write("c.xml", "plain");
    const auto broken = folder.write("d.gz", "not a stream");
    EXPECT_EQ(dataWithUncompressedContentsOfFile(gz), content);
    EXPECT_EQ(dataWithUncompressedContentsOfFile(upper), packed);
    EXPECT_EQ(dataWithUncompressedContentsOfFile(plain), bytesOf("plain"));
    EXPECT_FALSE(dataWithUncompressedContentsOfFile(broken));
    EXPECT_FALSE(dataWithUncompressedContentsOfFile(folder.path("missing.gz")));
}

} // namespace
} // namespace vx
