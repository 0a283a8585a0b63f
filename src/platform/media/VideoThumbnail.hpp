#pragma once

#include "platform/graphics/Image.hpp"

#include <memory>
#include <string>

namespace vx::platform::media {

// The picture of a video file at the key frame nearest before `atSeconds` (the first frame when the
// video is shorter); empty when the file has no decodable video.
std::shared_ptr<graphics::Image> videoThumbnail(const std::string& path, double atSeconds);

} // namespace vx::platform::media
