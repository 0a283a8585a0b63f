#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vx {

using Bytes = std::vector<std::uint8_t>;

// gzip codecs of byte buffers over zlib. An empty buffer passes through unchanged (no header).

// A gzip stream at zlib's default level; none when zlib reports any failure.
std::optional<Bytes> gzipDeflate(const Bytes& data);

// Reads a gzip or zlib stream. None for a corrupt or truncated stream, or one that would inflate
// past `maxSize` bytes (a small input can expand enormously).
inline constexpr std::size_t kDefaultInflateLimit = std::size_t{1} << 30;
std::optional<Bytes> gzipInflate(const Bytes& data, std::size_t maxSize = kDefaultInflateLimit);

// The file's bytes, inflated when the path's extension is exactly "gz"; none when the file cannot
// be read or does not inflate.
std::optional<Bytes> dataWithUncompressedContentsOfFile(const std::string& path);

} // namespace vx
