#pragma once
// ID3v2 tags and frames built byte by byte, for the readers of album pictures.

#include <cstdint>
#include <string>
#include <vector>

namespace vx::testsupport {

using Id3Bytes = std::vector<std::uint8_t>;

// A tag header of the given major version (size synchsafe) followed by the frames.
inline Id3Bytes id3Tag(int version, std::uint8_t flags, const Id3Bytes& frames) {
    const auto n = static_cast<std::uint32_t>(frames.size());
    Id3Bytes tag = {'I',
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

// A frame as the version writes it: 2.2 three-byte sizes, 2.4 synchsafe sizes, 2.3 plain four bytes.
inline Id3Bytes id3Frame(int version, const std::string& id, const Id3Bytes& body) {
    const auto n = static_cast<std::uint32_t>(body.size());
    Id3Bytes frame(id.begin(), id.end());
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

} // namespace vx::testsupport
