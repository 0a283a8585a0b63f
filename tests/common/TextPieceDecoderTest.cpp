#include "common/TextPieceDecoder.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vx {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes bytesOf(std::string_view text) {
    return Bytes(text.begin(), text.end());
}

// A text cut into two pieces anywhere, even inside a character, decodes as it does whole.
TEST(TextPieceDecoderTest, ACharacterCutBetweenPiecesIsFinishedByTheNext) {
    struct Case {
        std::string encoding;
        std::string bytes;
        std::string text;
    } cases[] = {
        {"UTF-8", "\xEF\xBB\xBFhar\xC3\xA9 \xE6\xB8\xAF\xF0\x9F\x9A\xA2\n", "haré 港🚢\n"},
        {"UTF-16LE",
         std::string("\xFF\xFE"
                     "h\0\xE9\0\x2F\x6E\x3D\xD8\xA2\xDE\n\0",
                     14),
         "hé港🚢\n"},
        {"GB18030", "\xD6\xD0\xCE\xC4\x81\x30\x81\x30x", "中文\xC2\x80x"},
        {"Shift_JIS", "\x93\xFA\x96\x7B\n", "日本\n"},
    };
    for (const auto& c : cases) {
        for (std::size_t cut = 0; cut <= c.bytes.size(); ++cut) {
            SCOPED_TRACE(c.encoding + " cut at " + std::to_string(cut));
            TextPieceDecoder decoder(c.encoding);
            ASSERT_TRUE(decoder.valid());
            std::string text = decoder.decode(bytesOf(c.bytes.substr(0, cut)), false);
            text += decoder.decode(bytesOf(c.bytes.substr(cut)), true);
            EXPECT_EQ(text, c.text);
        }
    }
}

TEST(TextPieceDecoderTest, BytesOfNoCharacterShowAsReplacementsAndAnUnknownEncodingDecodesNothing) {
    TextPieceDecoder utf8("UTF-8");
    EXPECT_EQ(utf8.decode(bytesOf("a\xFF"
                                  "b"),
                          false) +
                  utf8.decode(bytesOf("\xE6\xB8"), true),
              "a\xEF\xBF\xBD"
              "b\xEF\xBF\xBD");
    TextPieceDecoder unknown("no-such-encoding");
    EXPECT_FALSE(unknown.valid());
    EXPECT_EQ(unknown.decode(bytesOf("abc"), true), "");
}

} // namespace
} // namespace vx
