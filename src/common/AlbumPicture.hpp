#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace vx {

// The album picture of an ID3v2 tag (versions 2.2 to 2.4: frame "APIC", or "PIC" in 2.2) at the start
// of a song's bytes; none when there is no tag, no picture frame, or its bytes are not a JPEG, PNG,
// GIF or BMP picture. Damaged lengths end the search instead of reading past the tag.
std::optional<std::vector<std::uint8_t>> albumPictureInTag(std::span<const std::uint8_t> bytes);
// The same for a song file; only the tag is read.
std::optional<std::vector<std::uint8_t>> albumPictureOfFile(const std::string& path);

} // namespace vx
