#pragma once

#include "framework/image/ItemPictures.hpp"

namespace vx {

// Lets the browser's cache getters make pictures through UAudioCommonUtil; the application hands
// shared() to image::ItemPictures::setPictureMaker at start-up.
class MediaPictureMaker : public image::ItemPictureMaker {
public:
    static MediaPictureMaker& shared();
    void generateThumbnailAndScreen(const std::string& path) override;
    std::shared_ptr<platform::graphics::Image> createFullScreenItemPicture(const std::string& path) override;
};

} // namespace vx
