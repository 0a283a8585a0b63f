#pragma once

#include "common/FileManagerUtil.hpp"

namespace vx {

// Lets the browser's cache getters make pictures through UAudioCommonUtil; the application hands
// shared() to FileManagerUtil::setPictureMaker at start-up.
class MediaPictureMaker : public ItemPictureMaker {
public:
    static MediaPictureMaker& shared();
    void generateThumbnailAndScreen(const std::string& path) override;
    std::shared_ptr<platform::graphics::Image> createFullScreenItemPicture(const std::string& path) override;
};

} // namespace vx
