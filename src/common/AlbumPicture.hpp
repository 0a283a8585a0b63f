#pragma once

#include <cstddef>
#include <cstdint>
#include <istream>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace vx {

// One terminated text of an ID3v2 frame, as UTF-8, and how many bytes it took (mark, text and
// terminator). `bytes` is the most the text may take: an unterminated text stops there.
struct Id3Text {
    std::optional<std::string> text; // none when there was nothing to read
    std::size_t consumed = 0;
    int mark = 0; // byte-order mark found: 0 none, 1 UTF-16 with mark, 2 UTF-16 big-endian, 3 UTF-8
};
// `encoding` is the frame's text-encoding byte (0 Latin-1, 1 UTF-16 with mark, 2 UTF-16BE, 3 UTF-8);
// with `detectMark` a leading byte-order mark decides instead. Two-byte texts end at a 00 00 pair.
Id3Text readId3Text(std::span<const std::uint8_t> bytes, int encoding, bool detectMark);

// The album picture frame of an ID3v2 tag.
struct AlbumPictureFrame {
    std::vector<std::uint8_t> picture;
    std::uint8_t textEncoding = 0;
    std::string mediaType; // "image/jpeg", or the three-letter format of a 2.2 tag
    std::string description;
    std::uint64_t offset = 0; // of the frame header, counted from the start of the tag's frames + 10
};

// The album picture of an ID3v2 tag (versions 2.2 to 2.4: frame "APIC", or "PIC" in 2.2, in any
// letter case) at the start of a song's bytes; none when there is no tag, no picture frame, or its
// bytes are not a JPEG, PNG, GIF or BMP picture. Damaged lengths end the search instead of reading
// past the tag.
std::optional<AlbumPictureFrame> albumPictureFrameInTag(std::span<const std::uint8_t> bytes);
// The same read from a stream at its start; only the tag is read.
std::optional<AlbumPictureFrame> albumPictureFrameOfStream(std::istream& in);

std::optional<std::vector<std::uint8_t>> albumPictureInTag(std::span<const std::uint8_t> bytes);
// The same for a song file; only the tag is read.
std::optional<std::vector<std::uint8_t>> albumPictureOfFile(const std::string& path);

} // namespace vx
