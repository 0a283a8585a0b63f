/*
 * Loads an item's cached thumbnail and screen image from the paths FileManagerUtil gives, and asks
 * the registered ItemPictureMaker to make them when they are missing or stale. With no maker
 * registered, only existing files are returned.
 */
#include "framework/image/ItemPictures.hpp"

#include "common/CommonUtil.hpp"
#include "common/FileManagerUtil.hpp"
#include "common/PathPrimitives.hpp"
#include "platform/graphics/Image.hpp"

#include <atomic>

namespace vx::image {

namespace {

// Atomic so that setPictureMaker can run while pictures load on other threads; readers copy it
// once into a local.
std::atomic<ItemPictureMaker*> gPictureMaker{nullptr};

} // namespace

void ItemPictures::setPictureMaker(ItemPictureMaker* maker) {
    gPictureMaker = maker;
}

std::shared_ptr<platform::graphics::Image> ItemPictures::getThumbnailImage(std::string_view path) {
    std::string thumbnail = FileManagerUtil::localThumbnailPath(path, false);
    if (thumbnail.empty())
        return nullptr;
    bool remake = true;
    if (somethingAt(thumbnail)) {
        auto itemDate = CommonUtil::getFileModDate(std::string(path));
        auto thumbnailDate = CommonUtil::getFileModDate(thumbnail);
        // The thumbnail is remade when either date is unknown or the item is not older than the
        // thumbnail, so equal dates also remake it.
        remake = !itemDate || !thumbnailDate || !(*itemDate < *thumbnailDate);
    }
    if (remake)
        if (ItemPictureMaker* maker = gPictureMaker)
            maker->generateThumbnailAndScreen(std::string(path));
    // Checked again after the maker has run; when there is no maker, a stale file is still
    // returned.
    return somethingAt(thumbnail) ? platform::graphics::Image::fromFile(thumbnail) : nullptr;
}

std::shared_ptr<platform::graphics::Image> ItemPictures::getFullScreenImage(std::string_view path) {
    std::string screen = FileManagerUtil::localScreenImagePath(path, true);
    if (screen.empty())
        return nullptr;
    if (somethingAt(screen))
        return platform::graphics::Image::fromFile(screen);
    ItemPictureMaker* maker = gPictureMaker;
    return maker ? maker->createFullScreenItemPicture(std::string(path)) : nullptr;
}

} // namespace vx::image
