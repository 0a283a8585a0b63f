/*
 * Finds the album picture in an ID3v2 tag at the start of a song. The tag header is checked and
 * its size read, unsynchronisation is undone, an extended header skipped, and frames are walked
 * until the first picture frame. That frame's body is split into text encoding, media type,
 * picture type, description and picture bytes, with the texts decoded to UTF-8 by readId3Text. The
 * stream and file forms read only the ten-byte header and the tag size it states, then hand those
 * bytes to the same walk.
 */
#include "common/AlbumPicture.hpp"

#include "platform/foundation/FileStream.hpp"

#include <algorithm>
#include <initializer_list>

namespace vx {

namespace {

using Bytes = std::vector<std::uint8_t>;

// Tags claiming more than 64 MiB (67,108,864 bytes) are refused before any buffer is sized from
// them.
constexpr std::uint32_t kMaximumTag = 64u << 20;

// Accepts only bytes that begin with the JPEG, PNG, GIF or BMP signature; inputs shorter than a
// signature never match it.
bool looksLikePicture(std::span<const std::uint8_t> bytes) {
    const auto starts = [&](std::initializer_list<std::uint8_t> magic) {
        return bytes.size() >= magic.size() && std::equal(magic.begin(), magic.end(), bytes.begin());
    };
    return starts({0xFF, 0xD8, 0xFF}) || starts({0x89, 'P', 'N', 'G'}) || starts({'G', 'I', 'F', '8'}) ||
           starts({'B', 'M'});
}

// Reads a 28-bit size stored as four bytes of seven bits each, ignoring each top bit; e.g. 00 00
// 02 01 gives 2×128 + 1 = 257.
std::uint32_t syncsafe(const std::uint8_t* p) {
    return (std::uint32_t(p[0] & 0x7F) << 21) | (std::uint32_t(p[1] & 0x7F) << 14) |
           (std::uint32_t(p[2] & 0x7F) << 7) | std::uint32_t(p[3] & 0x7F);
}

// Reads count bytes, most significant first; count is 3 or 4 here.
std::uint32_t bigEndian(const std::uint8_t* p, int count) {
    std::uint32_t value = 0;
    for (int i = 0; i < count; ++i)
        value = (value << 8) | p[i];
    return value;
}

// Encodes one code point as one to four UTF-8 bytes, chosen by its range; e.g. 0xE9 becomes C3 A9.
void appendUtf8(std::string& out, std::uint32_t c) {
    if (c < 0x80) {
        out += char(c);
    } else if (c < 0x800) {
        out += char(0xC0 | (c >> 6));
        out += char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += char(0xE0 | (c >> 12));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    } else {
        out += char(0xF0 | (c >> 18));
        out += char(0x80 | ((c >> 12) & 0x3F));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    }
}

// Pairs bytes into code units in the given order; a high surrogate followed by a low one joins
// into one code point, e.g. D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
std::string utf16ToUtf8(const Bytes& units, bool bigEndianOrder) {
    std::string out;
    for (std::size_t i = 0; i + 1 < units.size(); i += 2) {
        std::uint32_t c = bigEndianOrder ? (units[i] << 8 | units[i + 1]) : (units[i + 1] << 8 | units[i]);
        if (c >= 0xD800 && c < 0xDC00 && i + 3 < units.size()) {
            const std::uint32_t low =
                bigEndianOrder ? (units[i + 2] << 8 | units[i + 3]) : (units[i + 3] << 8 | units[i + 2]);
            if (low >= 0xDC00 && low < 0xE000) {
                c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
                i += 2;
            }
        }
        if (c >= 0xD800 && c < 0xE000)
            c = 0xFFFD; // a lone surrogate
        appendUtf8(out, c);
    }
    return out;
}

// Upper-cases only the id's ASCII letters, so wanted must already be upper-case; "apic" matches
// "APIC".
bool sameIdIgnoringCase(const std::string& id, const char* wanted) {
    const std::string w(wanted);
    return id.size() == w.size() && std::equal(id.begin(), id.end(), w.begin(), [](char a, char b) {
               return (a >= 'a' && a <= 'z' ? char(a - 32) : a) == b;
           });
}

// The picture bytes of one picture frame's body.
std::optional<AlbumPictureFrame> pictureOfFrame(std::span<const std::uint8_t> body, bool oldFrame) {
    // The first byte is the text encoding, which must be 0 to 3.
    if (body.size() < 2 || body[0] > 3)
        return std::nullopt;
    AlbumPictureFrame frame;
    frame.textEncoding = body[0];
    std::size_t p = 1;
    // A 2.2 frame has a fixed three-letter format; later versions have a terminated single-byte
    // type, read with any byte-order mark honoured.
    if (oldFrame) {
        if (body.size() - p < 3)
            return std::nullopt;
        frame.mediaType.assign(body.begin() + 1, body.begin() + 4);
        p += 3;
    } else {
        const Id3Text type = readId3Text(body.subspan(p), 0, true);
        frame.mediaType = type.text.value_or("");
        p += type.consumed;
    }
    // The picture-type byte is skipped unread; the checks after it drop a body that ends before
    // the description or the picture.
    ++p; // picture type
    if (p >= body.size())
        return std::nullopt;
    const Id3Text description = readId3Text(body.subspan(p), frame.textEncoding, true);
    frame.description = description.text.value_or("");
    p += description.consumed;
    if (p >= body.size())
        return std::nullopt;
    // Whatever follows the description is the picture; it is kept only if its first bytes match a
    // known picture format.
    const auto picture = body.subspan(p);
    if (!looksLikePicture(picture))
        return std::nullopt;
    frame.picture.assign(picture.begin(), picture.end());
    return frame;
}

} // namespace

// Reads up to a terminator or the end of bytes, choosing single-byte, UTF-8 or UTF-16 by encoding,
// then by a mark if asked; e.g. Latin-1 "ab", 0, "c" gives "ab" with consumed 3. Empty bytes give
// no text and consume nothing.
Id3Text readId3Text(std::span<const std::uint8_t> bytes, int encoding, bool detectMark) {
    Id3Text result;
    if (bytes.empty())
        return result;
    enum class Mode { Single, Utf8, Utf16Little, Utf16Big } mode = Mode::Single;
    if (encoding == 3)
        mode = Mode::Utf8;
    else if (encoding == 1 || encoding == 2)
        mode = Mode::Utf16Big; // a UTF-16 text without a mark is big-endian
    std::size_t p = 0;
    // A mark is looked for only when at least three bytes are there, so a lone two-byte FF FE is
    // read as text in the chosen encoding.
    if (detectMark && bytes.size() >= 3) {
        if (bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF) {
            mode = Mode::Utf8, p = 3, result.mark = 3;
        } else if (bytes[0] == 0xFF && bytes[1] == 0xFE) {
            mode = Mode::Utf16Little, p = 2, result.mark = 1;
        } else if (bytes[0] == 0xFE && bytes[1] == 0xFF) {
            mode = Mode::Utf16Big, p = 2, result.mark = 2;
        }
    }
    Bytes collected;
    if (mode == Mode::Utf16Little || mode == Mode::Utf16Big) {
        // Whole code units only: a last odd byte is left unread.
        while (p + 1 < bytes.size()) {
            const std::uint8_t a = bytes[p], b = bytes[p + 1];
            p += 2;
            if (a == 0 && b == 0)
                break;
            collected.insert(collected.end(), {a, b});
        }
        result.text = utf16ToUtf8(collected, mode == Mode::Utf16Big);
    } else {
        while (p < bytes.size()) {
            const std::uint8_t c = bytes[p++];
            if (c == 0)
                break;
            collected.push_back(c);
        }
        std::string text;
        if (mode == Mode::Utf8)
            text.assign(collected.begin(), collected.end());
        else
            for (const std::uint8_t c : collected)
                appendUtf8(text, c); // Latin-1
        result.text = std::move(text);
    }
    // The position includes the terminator, so the caller's next field starts right after it.
    result.consumed = p;
    return result;
}

std::optional<AlbumPictureFrame> albumPictureFrameInTag(std::span<const std::uint8_t> bytes) {
    // Needs the ten-byte header beginning "ID3".
    if (bytes.size() < 10 || bytes[0] != 'I' || bytes[1] != 'D' || bytes[2] != '3')
        return std::nullopt;
    const int version = bytes[3];
    const std::uint8_t flags = bytes[5];
    const std::uint32_t size = syncsafe(&bytes[6]);
    // Only versions 2.2 to 2.4, and the tag must fit both the limit and the bytes given;
    // bytes.size() is at least 10 here, so the subtraction cannot wrap.
    if (version < 2 || version > 4 || size > kMaximumTag || size > bytes.size() - 10)
        return std::nullopt;
    Bytes tag(bytes.begin() + 10, bytes.begin() + 10 + size);
    if (flags & 0x80) { // unsynchronised: every FF 00 stands for FF
        Bytes plain;
        plain.reserve(tag.size());
        // Undoing unsynchronisation shrinks the tag, so every later length and offset counts in
        // the restored bytes.
        for (std::size_t i = 0; i < tag.size(); ++i) {
            plain.push_back(tag[i]);
            if (tag[i] == 0xFF && i + 1 < tag.size() && tag[i + 1] == 0x00)
                ++i;
        }
        tag.swap(plain);
    }
    std::size_t at = 0;
    // With an extended header (flag 0x40, versions 3 and 4) the walk starts past it: in 2.4 its
    // syncsafe size is skipped as read, in 2.3 its size plus the four size bytes.
    if ((flags & 0x40) && version >= 3 && tag.size() >= 4)
        at = version == 4 ? syncsafe(tag.data()) : std::size_t{bigEndian(tag.data(), 4)} + 4;
    const std::size_t frameHead = version == 2 ? 6 : 10;
    // at <= tag.size() is tested first so tag.size() - at cannot wrap; a frame header takes 6
    // bytes in 2.2 and 10 later.
    while (at <= tag.size() && frameHead <= tag.size() - at) {
        const std::uint8_t* frame = tag.data() + at;
        if (frame[0] == 0)
            break; // padding
        const std::string id(reinterpret_cast<const char*>(frame), version == 2 ? 3 : 4);
        // A 2.2 length is three plain bytes, a 2.4 length syncsafe, a 2.3 length four plain bytes.
        const std::uint32_t length = version == 2   ? bigEndian(frame + 3, 3)
                                     : version == 4 ? syncsafe(frame + 4)
                                                    : bigEndian(frame + 4, 4);
        at += frameHead;
        // A length running past the tag ends the walk instead of reading beyond it.
        if (length > tag.size() - at)
            break;
        // The first picture frame decides: if its body is not a usable picture, no later frame is
        // tried.
        if (sameIdIgnoringCase(id, version == 2 ? "PIC" : "APIC")) {
            auto frame = pictureOfFrame(std::span<const std::uint8_t>(tag).subspan(at, length), version == 2);
            if (frame)
                frame->offset = 10 + at - frameHead;
            return frame;
        }
        at += length;
    }
    return std::nullopt;
}

std::optional<Bytes> albumPictureInTag(std::span<const std::uint8_t> bytes) {
    auto frame = albumPictureFrameInTag(bytes);
    if (!frame)
        return std::nullopt;
    return std::move(frame->picture);
}

// Rewinds the stream and clears its error state, so it reads from the start however it was left.
std::optional<AlbumPictureFrame> albumPictureFrameOfStream(std::istream& in) {
    in.clear();
    in.seekg(0);
    Bytes head(10);
    if (!in.read(reinterpret_cast<char*>(head.data()), 10))
        return std::nullopt;
    const std::uint32_t size = syncsafe(&head[6]);
    // The version is not checked here; albumPictureFrameInTag checks it once the whole tag is
    // read.
    if (head[0] != 'I' || head[1] != 'D' || head[2] != '3' || size > kMaximumTag)
        return std::nullopt;
    head.resize(10 + size);
    // A stream shorter than the stated tag size gives nothing.
    if (!in.read(reinterpret_cast<char*>(head.data() + 10), size))
        return std::nullopt;
    return albumPictureFrameInTag(head);
}

std::optional<Bytes> albumPictureOfFile(const std::string& path) {
    platform::foundation::InputFile in(path, std::ios::binary);
    auto frame = albumPictureFrameOfStream(in);
    if (!frame)
        return std::nullopt;
    return std::move(frame->picture);
}

} // namespace vx
