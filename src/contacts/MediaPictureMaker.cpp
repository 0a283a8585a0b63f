#include "contacts/MediaPictureMaker.hpp"

#include "contacts/UAudioCommonUtil.hpp"

namespace vx {

MediaPictureMaker& MediaPictureMaker::shared() {
    static MediaPictureMaker maker;
    return maker;
}

void MediaPictureMaker::generateThumbnailAndScreen(const std::string& path) {
    UAudioCommonUtil::generateThumbnailAndScreen(path);
}

std::shared_ptr<platform::graphics::Image>
MediaPictureMaker::createFullScreenItemPicture(const std::string& path) {
    // Pictures are never changed once made; the interface predates the const form.
    return std::const_pointer_cast<platform::graphics::Image>(
        UAudioCommonUtil::createFullScreenItemPicture(path));
}

} // namespace vx
