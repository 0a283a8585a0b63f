/*
 * Tests the ID3 tag reader. Each case writes bytes into a per-test folder, builds an ID3Tag over
 * that file, and asks for the embedded picture, one text field, or the encoding of a kind byte.
 * Frames and tags come from the id3Frame and id3Tag fixtures, given a version and a body. A real
 * JPEG is encoded so that a picture only counts when it decodes.
 */
#include "viewers/ID3Tag.hpp"

#include "platform/graphics/Image.hpp"

#include "support/Id3Fixtures.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

using vx::ID3Tag;
using Bytes = std::vector<std::uint8_t>;
namespace fs = std::filesystem;

using vx::testsupport::id3Frame;
using vx::testsupport::id3Tag;

namespace {

// A 4x4 grey picture encoded as JPEG, so a found picture can be compared byte for byte with what
// was embedded.
Bytes realJpeg() {
    const Bytes pixels(4 * 4 * 3, 200);
    return vx::platform::graphics::Image::fromPixels(4, 4, pixels, false)->encodeJPEG();
}

// Concatenates the parts in order; used to build frame bodies and whole files.
Bytes joined(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const auto& part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

class ID3TagTest : public ::testing::Test {
protected:
    fs::path dir;
    void SetUp() override {
        // One folder per test: tests run as parallel processes.
        dir = fs::path(VX_BINARY_DIR) /
              ("id3tag-test-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        // Removing first clears whatever an interrupted earlier run of the same test left behind.
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }
    std::string write(const std::string& name, const Bytes& bytes) {
        const auto path = (dir / name).string();
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        return path;
    }
};

} // namespace

TEST_F(ID3TagTest, AnswersTheDecodablePictureOfEachTagVersion) {
    const Bytes jpeg = realJpeg();
    // A few bytes after the tag, so the file goes on past it.
    const Bytes audio = {0xFF, 0xFB, 0x90, 0x64, 0, 0, 0, 0};
    // Text frames start with an encoding byte. They come before the picture in one case to check
    // that the reader walks past other frames.
    const Bytes title = id3Frame(3, "TIT2", joined({{0}, Bytes{'S', 'o', 'n', 'g', 0}}));
    const Bytes artist = id3Frame(3, "TPE1", {0, 'B', 'a', 'n', 'd'});
    // Media type, picture type 3 and a description in the frame's own encoding.
    const Bytes latinBody =
        joined({{0}, Bytes{'i', 'm', 'a', 'g', 'e', '/', 'j', 'p', 'e', 'g', 0, 3, 'c', 0}, jpeg});
    const Bytes utf16Body = joined(
        {{1}, Bytes{'i', 'm', 'a', 'g', 'e', '/', 'j', 'p', 'e', 'g', 0, 3, 0xFF, 0xFE, 'c', 0, 0, 0}, jpeg});
    // UTF-16 big-endian without a mark: the description's zero high bytes must not end it.
    const Bytes beBody =
        joined({{2}, Bytes{'i', 'm', 'a', 'g', 'e', '/', 'p', 'n', 'g', 0, 3, 0, 'c', 0, 'd', 0, 0}, jpeg});
    // The 2.2 PIC body: an encoding byte, a three-letter format where later versions have a media
    // type, picture type 3, and a one-letter description, then the JPEG.
    const Bytes oldBody = joined({Bytes{0, 'J', 'P', 'G', 3, 'c', 0}, jpeg});
    // It starts like a JPEG but stops after a few bytes, so a picture frame is found yet no
    // picture is returned.
    Bytes notImage = joined({{0},
                             Bytes{'i', 'm', 'a', 'g', 'e', '/', 'j', 'p', 'e', 'g', 0, 3, 0},
                             Bytes{0xFF, 0xD8, 0xFF, 1, 2, 3}});
    const struct {
        const char* name;
        Bytes file;
        std::optional<Bytes> picture;
    } cases[] = {
        {"2.2", joined({id3Tag(2, 0, id3Frame(2, "PIC", oldBody)), audio}), jpeg},
        {"2.3 first frame", joined({id3Tag(3, 0, id3Frame(3, "APIC", latinBody)), audio}), jpeg},
        {"2.3 after text frames",
         joined({id3Tag(3, 0, joined({title, artist, id3Frame(3, "APIC", utf16Body)})), audio}), jpeg},
        {"2.4 big frame", joined({id3Tag(4, 0, id3Frame(4, "APIC", beBody)), audio}), jpeg},
        {"lower-case id", joined({id3Tag(3, 0, id3Frame(3, "apic", latinBody)), audio}), jpeg},
        {"no picture", joined({id3Tag(3, 0, joined({title, artist})), audio}), std::nullopt},
        {"bytes that do not decode", joined({id3Tag(3, 0, id3Frame(3, "APIC", notImage)), audio}), std::nullopt},
        {"bad text encoding",
         joined({id3Tag(3, 0, id3Frame(3, "APIC", joined({{4}, Bytes(latinBody.begin() + 1, latinBody.end())}))),
                 audio}),
         std::nullopt},
        {"20 bytes", Bytes(20, 'I'), std::nullopt},
        {"not audio", Bytes(500, 'x'), std::nullopt},
    };
    // In 2.4 frame sizes are synchsafe, seven bits per byte. For example, 200 is written as 0x00
    // 0xC8 in 2.3 but as 0x01 0x48 in 2.4, so only a size above 127 tells the two rules apart.
    ASSERT_GT(jpeg.size(), 127u) << "the 2.4 case needs a frame size that differs when synchsafe";
    // The same file is rewritten for each case. The bad-encoding case swaps the leading 0 for 4,
    // which isValidEncoding rejects. The 20-byte and 500-byte files carry no tag header and answer
    // nothing.
    for (const auto& c : cases) {
        ID3Tag tag(write("song.mp3", c.file));
        EXPECT_EQ(tag.getMp3AlbumWorkImage(), c.picture) << c.name;
    }

    ID3Tag found(
        write("song.mp3", joined({id3Tag(3, 0, joined({title, id3Frame(3, "APIC", utf16Body)})), audio})));
    ASSERT_TRUE(found.getMp3AlbumWorkImage());
    // The picture frame starts after the 10-byte tag header and the whole title frame.
    EXPECT_EQ(found.iStart(), 10 + title.size());
    // Kind 1 is the first byte of utf16Body.
    EXPECT_EQ(found.iTextEncoding(), 1);

    ID3Tag missing((dir / "none.mp3").string());
    // A missing file reads as length 0 and has no picture.
    EXPECT_EQ(missing.iLength(), 0u);
    EXPECT_FALSE(missing.getMp3AlbumWorkImage());
}

TEST_F(ID3TagTest, ReadsOneTextAndLowersTheRemainingCount) {
    const struct {
        const char* name;
        Bytes bytes;
        std::int64_t count;
        int encoding;
        bool detect;
        std::optional<std::string> text;
        std::uint64_t consumed;
    } cases[] = {
        {"latin-1", {'a', 0xE9, 0, 'z'}, 4, 0, true, "a\xC3\xA9", 3},
        {"utf-8 mark", {0xEF, 0xBB, 0xBF, 0xC3, 0xA9, 0, 'z'}, 7, 0, true, "\xC3\xA9", 6},
        {"utf-16 little-endian mark", {0xFF, 0xFE, 'h', 0, 'i', 0, 0, 0, 'z'}, 9, 0, true, "hi", 8},
        {"utf-16 big-endian mark", {0xFE, 0xFF, 0, 'h', 0x00, 0xE9, 0, 0}, 8, 0, true, "h\xC3\xA9", 8},
        {"mark ignored without detection", {0xFF, 0xFE, 'h', 0}, 4, 0, false, "\xC3\xBF\xC3\xBEh", 4},
        {"stops at the count", {'a', 'b', 'c', 'd', 0}, 3, 0, true, "abc", 3},
        {"odd byte past the count", {0xFF, 0xFE, 'h', 0, 'i'}, 5, 0, true, "h", 4},
        {"nothing to read", {'a', 0}, 0, 0, true, std::nullopt, 0},
    };
    // Each case's bytes are followed by '!', so a second read finds text where the first one
    // stopped. For example, latin-1 'a', 0xE9, 0 gives 'a' plus the two UTF-8 bytes of é, consumes
    // 3 bytes including the terminator, and leaves remaining at 97.
    for (const auto& c : cases) {
        ID3Tag tag(write("text.bin", joined({c.bytes, Bytes{'!'}})));
        std::uint64_t remaining = 100;
        // The arguments are the byte count allowed, the encoding kind, the remaining count to
        // lower, and whether a byte-order mark picks the encoding. With a UTF-16 mark and a count
        // of 5, only 'h' fits in whole units, so 4 bytes are consumed.
        EXPECT_EQ(tag.readText(c.count, c.encoding, &remaining, c.detect), c.text) << c.name;
        EXPECT_EQ(remaining, 100 - c.consumed) << c.name;
        // The next text starts right after what was consumed.
        EXPECT_TRUE(tag.readText(100, 0, &remaining, false).has_value()) << c.name;
    }
}

// Unknown kinds such as 9 map to ASCII rather than failing; isValidEncoding is the check that
// rejects them.
TEST(ID3TagEncoding, NamesTheEncodingOfEachKind) {
    using E = vx::Id3StringEncoding;
    const std::pair<int, E> kinds[] = {
        {0, E::ASCII}, {1, E::UTF16}, {2, E::UTF16BigEndian}, {3, E::UTF8}, {9, E::ASCII}};
    for (const auto& [kind, encoding] : kinds)
        EXPECT_EQ(ID3Tag::getEncoding(kind), encoding) << kind;
    EXPECT_TRUE(ID3Tag::isValidEncoding(3));
    EXPECT_FALSE(ID3Tag::isValidEncoding(4));
}
