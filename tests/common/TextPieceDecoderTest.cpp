/*
 * Tests a decoder that turns byte pieces of text in a named encoding into UTF-8, and a finder that
 * picks piece start offsets at line boundaries. decode takes a piece and a flag for the last
 * piece, and bytes of an unfinished character wait for the next call. pieceEncoding picks, from an
 * encoding name and the text's leading bytes, the name each piece is decoded with. The finder is
 * fed reads with a final flag and reports where pieces start. Pieces decoded alone between those
 * offsets, only the first allowed to drop the leading mark, must rebuild the text decoded whole.
 */
#include "common/TextPieceDecoder.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include <string>
#include <vector>

namespace vx {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Copies a string's characters into a byte vector.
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
    // The UTF-8 and UTF-16LE cases begin with a mark that the expected text lacks, so the decoder
    // drops it even when the cut splits it.
    for (const auto& c : cases) {
        // Every cut from 0 to the size is tried, empty first and empty second pieces included, so
        // each position inside every multi-byte character is covered.
        for (std::size_t cut = 0; cut <= c.bytes.size(); ++cut) {
            SCOPED_TRACE(c.encoding + " cut at " + std::to_string(cut));
            TextPieceDecoder decoder(c.encoding);
            ASSERT_TRUE(decoder.valid());
            // false says more bytes follow, so the bytes of a cut character are kept for the next
            // call rather than replaced.
            std::string text = decoder.decode(bytesOf(c.bytes.substr(0, cut)), false);
            text += decoder.decode(bytesOf(c.bytes.substr(cut)), true);
            EXPECT_EQ(text, c.text);
        }
    }
}

TEST(TextPieceDecoderTest, BytesOfNoCharacterShowAsReplacementsAndAnUnknownEncodingDecodesNothing) {
    TextPieceDecoder utf8("UTF-8");
    // An invalid byte becomes the replacement character, and so do the bytes of a character still
    // unfinished when the last piece ends.
    EXPECT_EQ(utf8.decode(bytesOf("a\xFF"
                                  "b"),
                          false) +
                  utf8.decode(bytesOf("\xE6\xB8"), true),
              "a\xEF\xBF\xBD"
              "b\xEF\xBF\xBD");
    TextPieceDecoder unknown("no-such-encoding");
    // An unknown encoding name leaves the decoder invalid, and it then decodes to empty text.
    EXPECT_FALSE(unknown.valid());
    EXPECT_EQ(unknown.decode(bytesOf("abc"), true), "");
}

} // namespace
} // namespace vx

namespace vx {
namespace {

// One decoder over all bytes as the last piece gives the reference that the pieces must reproduce.
std::string decodedWhole(const std::string& encoding, const Bytes& bytes) {
    TextPieceDecoder decoder(encoding);
    return decoder.decode(bytes, true);
}

// A long text in many encodings, read in reads of odd sizes: its pieces start lines (or, in a line
// longer than two pieces, characters), each decodes alone, and together they are the whole text.
TEST(TextPieceFinderTest, EachPieceDecodesAloneAndThePiecesMakeTheWholeText) {
    std::string line = "harbour 港 🚢 café\n";
    std::string lines;
    // The repeated line mixes one-, two-, three- and four-byte characters; the 2500-character line
    // with no line end until "é\n" is longer than two 1000-byte pieces.
    while (lines.size() < 3000)
        lines += line;
    const std::string longLine(2500, 'x');
    const std::string text = lines + longLine + "é\n" + lines;
    struct Case {
        std::string encoding;
        std::string mark;
    } cases[] = {{"UTF-8", "\xEF\xBB\xBF"}, {"UTF-16", "\xFF\xFE"},
                 {"UTF-16", "\xFE\xFF"},    {"UTF-16LE", ""},
                 {"GB18030", ""},           {"UTF-32", std::string("\xFF\xFE\0\0", 4)},
                 {"Big5-HKSCS", ""}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.encoding + " marked " + std::to_string(c.mark.size()));
        // The text in the encoding, by ICU itself.
        std::string target = c.encoding;
        // With a mark, ICU writes the body in the encoding pieceEncoding picks for that mark, and
        // the mark is prefixed by hand below.
        if (!c.mark.empty())
            target = TextPieceDecoder::pieceEncoding(c.encoding, Bytes(c.mark.begin(), c.mark.end()));
        UErrorCode status = U_ZERO_ERROR;
        // UTF-32 needs four bytes for each one-byte character, so four times the input length plus
        // a margin holds the largest of these outputs.
        std::vector<char> out(text.size() * 4 + 16);
        const auto length =
            ucnv_convert(target.c_str(), "UTF-8", out.data(), static_cast<std::int32_t>(out.size()),
                         text.data(), static_cast<std::int32_t>(text.size()), &status);
        ASSERT_TRUE(U_SUCCESS(status)) << u_errorName(status);
        Bytes bytes(c.mark.begin(), c.mark.end());
        bytes.insert(bytes.end(), out.begin(), out.begin() + length);
        const std::string kept = decodedWhole(c.encoding, bytes);
        ASSERT_FALSE(kept.empty());

        const std::string each = TextPieceDecoder::pieceEncoding(c.encoding, bytes);
        // 1000 is the target piece length in bytes, and the 333-byte reads do not line up with it.
        TextPieceFinder finder(each, 1000);
        ASSERT_TRUE(finder.valid());
        for (std::size_t at = 0; at < bytes.size(); at += 333) {
            const auto end = std::min(bytes.size(), at + 333);
            finder.read(Bytes(bytes.begin() + static_cast<long>(at), bytes.begin() + static_cast<long>(end)),
                        end == bytes.size());
        }
        auto starts = finder.starts();
        ASSERT_GE(starts.size(), 6u);
        // Appending the total length makes the last piece end at the text's end.
        starts.push_back(bytes.size());
        std::string joined;
        std::size_t cutInLines = 0;
        for (std::size_t i = 0; i + 1 < starts.size(); ++i) {
            ASSERT_LT(starts[i], starts[i + 1]);
            // Only the first piece's decoder may drop a leading mark, since later pieces start in
            // mid-text.
            TextPieceDecoder decoder(each, i == 0);
            const std::string piece = decoder.decode(Bytes(bytes.begin() + static_cast<long>(starts[i]),
                                                           bytes.begin() + static_cast<long>(starts[i + 1])),
                                                     true);
            EXPECT_EQ(piece.find("\xEF\xBF\xBD"), std::string::npos) << "piece " << i << " decodes whole";
            // A piece that does not follow a line end must lie inside the long line, whose bytes
            // come after the first block.
            if (i > 0 && !joined.ends_with('\n')) { // only in the line longer than two pieces
                ++cutInLines;
                EXPECT_GT(joined.size(), lines.size()) << "piece " << i;
                EXPECT_LT(joined.size(), lines.size() + longLine.size() + 2) << "piece " << i;
            }
            joined += piece;
        }
        // The pieces rebuild exactly what one whole decode produces, and in every other encoding
        // that also equals the source text.
        EXPECT_EQ(joined, kept);
        if (c.encoding != "Big5-HKSCS") { // which has no ship
            EXPECT_EQ(joined, text);
        }
        EXPECT_GE(cutInLines, 1u) << "the line longer than two pieces is cut";
    }
}

// Lines end at LF, at CRLF and at a CR alone: pieces start lines whichever end a text's lines have,
// and never between a CR and its LF, however the reads cut the text.
TEST(TextPieceFinderTest, PiecesStartLinesWhateverTheirEnds) {
    // A CR alone must count as a line end too, and a CRLF split across reads must not start a
    // piece after its CR.
    for (const std::string end : {"\n", "\r\n", "\r"}) {
        SCOPED_TRACE(end == "\n" ? "LF" : end == "\r" ? "CR" : "CRLF");
        std::string text;
        for (int line = 1; text.size() < 20000; ++line)
            text += "line " + std::to_string(line) + end;
        // Reads of 7 bytes cut many lines and CRLF pairs.
        for (const std::size_t read : {1000u, 333u, 7u}) {
            SCOPED_TRACE(read);
            TextPieceFinder finder("UTF-8", 1000);
            for (std::size_t at = 0; at < text.size(); at += read) {
                const auto piece = text.substr(at, read);
                // The final flag is set on the read that reaches the end of the text.
                finder.read(bytesOf(piece), at + read >= text.size());
            }
            const auto& starts = finder.starts();
            ASSERT_GE(starts.size(), 15u);
            for (std::size_t i = 1; i < starts.size(); ++i) {
                // Each start must follow a full line end and begin with "line"; for CRLF both
                // bytes are compared, so a start between CR and LF fails.
                EXPECT_EQ(text.compare(starts[i] - end.size(), end.size(), end), 0) << "piece " << i;
                EXPECT_EQ(text.compare(starts[i], 4, "line"), 0) << "piece " << i;
                // Lines here are under 20 bytes, so a piece that starts lines stays within 20
                // bytes of the 1000 target.
                EXPECT_LT(starts[i] - starts[i - 1], 1000u + 20u) << "piece " << i;
            }
        }
    }
}

TEST(TextPieceDecoderTest, ANulShowsAsAReplacementAndOnlyTheTextsFirstMarkIsDropped) {
    // A zero byte decodes to a replacement character, not to NUL.
    EXPECT_EQ(decodedWhole("UTF-8", bytesOf(std::string("a\0b\n", 4))), "a\xEF\xBF\xBD"
                                                                        "b\n");
    // false marks a decoder for a later piece, so a mark at its start is kept as text.
    TextPieceDecoder later("UTF-8", false);
    EXPECT_EQ(later.decode(bytesOf("\xEF\xBB\xBFx"), true), "\xEF\xBB\xBFx");
}

} // namespace
} // namespace vx
