#pragma once

#include "platform/graphics/Image.hpp"

#include <memory>
#include <string>

namespace vx {

class UAudioUtil {
public:
    // The video's picture at half a second (nearest key frame before it); writes the video's
    // duration to `duration` when the file opens as media and leaves it untouched otherwise.
    static std::shared_ptr<platform::graphics::Image>
    getGenerateThumbNailDataWithVideo(const std::string& path, double* duration);
    // "m:ss" below an hour, "h:mm:ss" from one hour, of the whole seconds.
    static std::string getDurationText(double seconds);
};

} // namespace vx
