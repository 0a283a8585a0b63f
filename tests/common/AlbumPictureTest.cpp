#include "common/AlbumPicture.hpp"

#include <gtest/gtest.h>

using vx::albumPictureInTag;
using Bytes = std::vector<std::uint8_t>;

namespace {

const Bytes kJpeg = {0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x10, 'J', 'F', 'I', 'F'};

Bytes tagOf(int version, std::uint8_t flags, const Bytes& frames) {
    const auto n = static_cast<std::uint32_t>(frames.size());
    Bytes tag = {'I',
                 'D',
                 '3',
                 static_cast<std::uint8_t>(version),
                 0,
                 flags,
                 std::uint8_t((n >> 21) & 0x7F),
                 std::uint8_t((n >> 14) & 0x7F),
                 std::uint8_t((n >> 7) & 0x7F),
                 std::uint8_t(n & 0x7F)};
    tag.insert(tag.end(), frames.begin(), frames.end());
    return tag;
}

Bytes frameOf(int version, const std::string& id, const Bytes& body) {
    const auto n = static_cast<std::uint32_t>(body.size());
    Bytes frame(id.begin(), id.end());
    if (version == 2)
        frame.insert(frame.end(), {std::uint8_t(n >> 16), std::uint8_t(n >> 8), std::uint8_t(n)});
    else if (version == 4)
        frame.insert(frame.end(), {std::uint8_t((n >> 21) & 0x7F), std::uint8_t((n >> 14) & 0x7F),
                                   std::uint8_t((n >> 7) & 0x7F), std::uint8_t(n & 0x7F), 0, 0});
    else
        frame.insert(frame.end(), {std::uint8_t(n >> 24), std::uint8_t(n >> 16), std::uint8_t(n >> 8),
                                   std::uint8_t(n), 0, 0});
    frame.insert(frame.end(), body.begin(), body.end());
    return frame;
}

Bytes pictureBody(const Bytes& picture) {
    Bytes body = {0, 'i', 'm', 'a', 'g', 'e', '/', 'j', 'p', 'e', 'g', 0, 3, 'd', 0};
    body.insert(body.end(), picture.begin(), picture.end());
    return body;
}

} // namespace

TEST(AlbumPicture, FindsThePictureFrameOfEachTagVersion) {
    Bytes oldBody = {0, 'J', 'P', 'G', 3, 0};
    oldBody.insert(oldBody.end(), kJpeg.begin(), kJpeg.end());
    const Bytes title = frameOf(3, "TIT2", {0, 'S', 'o', 'n', 'g'});
    Bytes titleThenPicture = title;
    const Bytes picture = frameOf(3, "APIC", pictureBody(kJpeg));
    titleThenPicture.insert(titleThenPicture.end(), picture.begin(), picture.end());
    // Unsynchronised: each FF is followed by 00; the frame's length counts the body without them.
    Bytes unsync = frameOf(3, "APIC", pictureBody(kJpeg));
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
        {"2.2", tagOf(2, 0, frameOf(2, "PIC", oldBody)), kJpeg},
        {"2.3 after another frame", tagOf(3, 0, titleThenPicture), kJpeg},
        {"2.4", tagOf(4, 0, frameOf(4, "APIC", pictureBody(kJpeg))), kJpeg},
        {"lower-case id", tagOf(3, 0, frameOf(3, "apic", pictureBody(kJpeg))), kJpeg},
        {"text encoding out of range", tagOf(3, 0, frameOf(3, "APIC", {7, 'i', 0, 3, 0, 0xFF, 0xD8, 0xFF})),
         std::nullopt},
        {"unsynchronised", tagOf(3, 0x80, unsync), kJpeg},
        {"only text", tagOf(3, 0, title), std::nullopt},
        {"empty picture frame", tagOf(3, 0, frameOf(3, "APIC", {})), std::nullopt},
        {"not a picture", tagOf(3, 0, frameOf(3, "APIC", pictureBody({'t', 'e', 'x', 't'}))), std::nullopt},
        {"no tag", Bytes{0xFF, 0xFB, 0x90, 0x00, 0, 0, 0, 0, 0, 0, 0}, std::nullopt},
        {"unknown version", tagOf(5, 0, frameOf(3, "APIC", pictureBody(kJpeg))), std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(albumPictureInTag(c.song), c.picture) << c.name;

    Bytes cut = tagOf(3, 0, picture);
    cut.resize(cut.size() - 3);
    EXPECT_FALSE(albumPictureInTag(cut)) << "tag longer than the bytes";
}
