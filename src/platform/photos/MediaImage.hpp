#pragma once

#include "platform/graphics/Image.hpp"

#include <chrono>
#include <memory>
#include <optional>
#include <string>

namespace vx::platform::photos {

// Pictures whose pixel count in the header exceeds this are refused before any pixel is decoded.
inline constexpr long long kMaxImagePixels = 100LL * 1000 * 1000;

// The pixel size a picture file's header claims; none when the file is no picture libvips reads.
std::optional<std::pair<int, int>> imageHeaderSize(const std::string& path);

// The picture decoded no larger than `maxEdge` pixels on its longer side (shrunk while loading, never
// enlarged), turned upright by its EXIF orientation; with `cropSquare` it fills a `maxEdge` square
// instead, centre-cropped. Empty for undecodable, truncated or oversized files: a header's size is
// checked first and never trusted for allocation.
std::shared_ptr<graphics::Image> loadImage(const std::string& path, int maxEdge, bool cropSquare = false);

// EXIF facts of a picture file (libexif); each is none when the file carries no such tag.
struct PictureFacts {
    std::optional<graphics::Orientation> orientation;
    std::optional<std::chrono::system_clock::time_point> dateTaken; // DateTimeOriginal, read as UTC
};
PictureFacts readPictureFacts(const std::string& path);

} // namespace vx::platform::photos
