/*
 * Checks that albumPictureInTag finds the picture bytes in ID3 tags built by the test fixtures,
 * for each tag version and layout. It must give nothing when the tag is missing, malformed or
 * holds no picture.
 */
#include "common/AlbumPicture.hpp"

#include "support/Id3Fixtures.hpp"

#include <gtest/gtest.h>

using vx::albumPictureInTag;
using Bytes = std::vector<std::uint8_t>;

using vx::testsupport::id3Frame;
using vx::testsupport::id3Tag;

namespace {

const Bytes kJpeg = {0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x10, 'J', 'F', 'I', 'F'};

// Builds the picture frame body used with versions 3 and 4: encoding byte 0, the MIME type ending
// in a zero, a type byte, an empty description ending in a zero, then the picture bytes.
Bytes pictureBody(const Bytes& picture) {
    Bytes body = {0, 'i', 'm', 'a', 'g', 'e', '/', 'j', 'p', 'e', 'g', 0, 3, 'd', 0};
    body.insert(body.end(), picture.begin(), picture.end());
    return body;
}

} // namespace

TEST(AlbumPicture, FindsThePictureFrameOfEachTagVersion) {
    // The version 2 frame body names its format with three letters instead of a MIME type.
    Bytes oldBody = {0, 'J', 'P', 'G', 3, 0};
    oldBody.insert(oldBody.end(), kJpeg.begin(), kJpeg.end());
    const Bytes title = id3Frame(3, "TIT2", {0, 'S', 'o', 'n', 'g'});
    Bytes titleThenPicture = title;
    const Bytes picture = id3Frame(3, "APIC", pictureBody(kJpeg));
    titleThenPicture.insert(titleThenPicture.end(), picture.begin(), picture.end());
    // Unsynchronised: each FF is followed by 00; the frame's length counts the body without them.
    Bytes unsync = id3Frame(3, "APIC", pictureBody(kJpeg));
    // The bound i + 1 < size leaves a final FF alone, and ++i steps over the inserted zero so it
    // is not checked again.
    for (std::size_t i = 0; i + 1 < unsync.size(); ++i)
        if (unsync[i] == 0xFF) {
            unsync.insert(unsync.begin() + static_cast<std::ptrdiff_t>(i) + 1, 0x00);
            ++i;
        }
    const struct {
        const char* name;
        Bytes song;
        std::optional<Bytes> picture;
    } cases[] = {
        {"2.2", id3Tag(2, 0, id3Frame(2, "PIC", oldBody)), kJpeg},
        {"2.3 after another frame", id3Tag(3, 0, titleThenPicture), kJpeg},
        {"2.4", id3Tag(4, 0, id3Frame(4, "APIC", pictureBody(kJpeg))), kJpeg},
        {"lower-case id", id3Tag(3, 0, id3Frame(3, "apic", pictureBody(kJpeg))), kJpeg},
        {"text encoding out of range", id3Tag(3, 0, id3Frame(3, "APIC", {7, 'i', 0, 3, 0, 0xFF, 0xD8, 0xFF})),
         std::nullopt},
        {"unsynchronised", id3Tag(3, 0x80, unsync), kJpeg},
        {"only text", id3Tag(3, 0, title), std::nullopt},
        {"empty picture frame", id3Tag(3, 0, id3Frame(3, "APIC", {})), std::nullopt},
        {"not a picture", id3Tag(3, 0, id3Frame(3, "APIC", pictureBody({'t', 'e', 'x', 't'}))), std::nullopt},
        {"no tag", Bytes{0xFF, 0xFB, 0x90, 0x00, 0, 0, 0, 0, 0, 0, 0}, std::nullopt},
        {"unknown version", id3Tag(5, 0, id3Frame(3, "APIC", pictureBody(kJpeg))), std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(albumPictureInTag(c.song), c.picture) << c.name;

    // Cutting 3 bytes leaves the length in the header larger than the bytes given.
    Bytes cut = id3Tag(3, 0, picture);
    cut.resize(cut.size() - 3);
    EXPECT_FALSE(albumPictureInTag(cut)) << "tag longer than the bytes";
}
