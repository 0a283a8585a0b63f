#include "common/AlbumPicture.hpp"

#include <algorithm>
#include <fstream>
#include <initializer_list>

namespace vx {

namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr std::uint32_t kMaximumTag = 64u << 20;

bool looksLikePicture(std::span<const std::uint8_t> bytes) {
    const auto starts = [&](std::initializer_list<std::uint8_t> magic) {
        return bytes.size() >= magic.size() && std::equal(magic.begin(), magic.end(), bytes.begin());
    };
    return starts({0xFF, 0xD8, 0xFF}) || starts({0x89, 'P', 'N', 'G'}) || starts({'G', 'I', 'F', '8'}) ||
           starts({'B', 'M'});
}

std::uint32_t syncsafe(const std::uint8_t* p) {
    return (std::uint32_t(p[0] & 0x7F) << 21) | (std::uint32_t(p[1] & 0x7F) << 14) |
           (std::uint32_t(p[2] & 0x7F) << 7) | std::uint32_t(p[3] & 0x7F);
}

std::uint32_t bigEndian(const std::uint8_t* p, int count) {
    std::uint32_t value = 0;
    for (int i = 0; i < count; ++i)
        value = (value << 8) | p[i];
    return value;
}

// The picture bytes of one picture frame's body.
std::optional<Bytes> pictureOfFrame(std::span<const std::uint8_t> body, bool oldFrame) {
    if (body.size() < 2)
        return std::nullopt;
    const std::uint8_t encoding = body[0];
    std::size_t p = 1;
    if (oldFrame) {
        p += 3; // image format
    } else {
        while (p < body.size() && body[p] != 0)
            ++p;
        ++p; // the media type's terminator
    }
    ++p; // picture type
    const bool wide = encoding == 1 || encoding == 2;
    while (p < body.size()) { // description
        if (!wide && body[p] == 0) {
            ++p;
            break;
        }
        if (wide && p + 1 < body.size() && body[p] == 0 && body[p + 1] == 0) {
            p += 2;
            break;
        }
        p += wide ? 2 : 1;
    }
    if (p >= body.size())
        return std::nullopt;
    const auto picture = body.subspan(p);
    if (!looksLikePicture(picture))
        return std::nullopt;
    return Bytes(picture.begin(), picture.end());
}

} // namespace

std::optional<Bytes> albumPictureInTag(std::span<const std::uint8_t> bytes) {
    if (bytes.size() < 10 || bytes[0] != 'I' || bytes[1] != 'D' || bytes[2] != '3')
        return std::nullopt;
    const int version = bytes[3];
    const std::uint8_t flags = bytes[5];
    const std::uint32_t size = syncsafe(&bytes[6]);
    if (version < 2 || version > 4 || size > kMaximumTag || size > bytes.size() - 10)
        return std::nullopt;
    Bytes tag(bytes.begin() + 10, bytes.begin() + 10 + size);
    if (flags & 0x80) { // unsynchronised: every FF 00 stands for FF
        Bytes plain;
        plain.reserve(tag.size());
        for (std::size_t i = 0; i < tag.size(); ++i) {
            plain.push_back(tag[i]);
            if (tag[i] == 0xFF && i + 1 < tag.size() && tag[i + 1] == 0x00)
                ++i;
        }
        tag.swap(plain);
    }
    std::size_t at = 0;
    if ((flags & 0x40) && version >= 3 && tag.size() >= 4)
        at = version == 4 ? syncsafe(tag.data()) : std::size_t{bigEndian(tag.data(), 4)} + 4;
    const std::size_t frameHead = version == 2 ? 6 : 10;
    while (at <= tag.size() && frameHead <= tag.size() - at) {
        const std::uint8_t* frame = tag.data() + at;
        if (frame[0] == 0)
            break; // padding
        const std::string id(reinterpret_cast<const char*>(frame), version == 2 ? 3 : 4);
        const std::uint32_t length = version == 2   ? bigEndian(frame + 3, 3)
                                     : version == 4 ? syncsafe(frame + 4)
                                                    : bigEndian(frame + 4, 4);
        at += frameHead;
        if (length > tag.size() - at)
            break;
        if (id == "APIC" || id == "PIC")
            return pictureOfFrame(std::span<const std::uint8_t>(tag).subspan(at, length), id == "PIC");
        at += length;
    }
    return std::nullopt;
}

std::optional<Bytes> albumPictureOfFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    Bytes head(10);
    if (!in.read(reinterpret_cast<char*>(head.data()), 10))
        return std::nullopt;
    const std::uint32_t size = syncsafe(&head[6]);
    if (head[0] != 'I' || head[1] != 'D' || head[2] != '3' || size > kMaximumTag)
        return std::nullopt;
    head.resize(10 + size);
    if (!in.read(reinterpret_cast<char*>(head.data() + 10), size))
        return std::nullopt;
    return albumPictureInTag(head);
}

} // namespace vx
