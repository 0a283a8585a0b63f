#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace vx {

namespace platform::graphics {
class Image;
}

namespace image {

// Makes an item's cached pictures (thumbnail and screen image in the local thumbnail tree). The photo
// subsystem provides it at start-up; until then no pictures are made.
class ItemPictureMaker {
public:
    virtual ~ItemPictureMaker() = default;
    // Writes the item's thumbnail and screen image files.
    virtual void generateThumbnailAndScreen(const std::string& path) = 0;
    // Makes, writes and answers the item's screen image.
    virtual std::shared_ptr<platform::graphics::Image>
    createFullScreenItemPicture(const std::string& path) = 0;
};

// An item's cached pictures, at the paths FileManagerUtil gives them. Apart from the storage helpers,
// so that programs doing plain file work do not link the image libraries.
class ItemPictures {
public:
    // The item's cached thumbnail, remade when it is missing or not newer than the item (creation
    // dates); nullptr when none could be made.
    static std::shared_ptr<platform::graphics::Image> getThumbnailImage(std::string_view path);
    // The item's cached screen image, made when missing.
    static std::shared_ptr<platform::graphics::Image> getFullScreenImage(std::string_view path);

    // Not owned; null withdraws it.
    static void setPictureMaker(ItemPictureMaker* maker);
};

} // namespace image
} // namespace vx
