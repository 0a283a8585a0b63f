#include "common/FileManagerUtil.hpp"

#include "common/CommonUtil.hpp"
#include "platform/graphics/Image.hpp"
#include "common/PathPrimitives.hpp"

#include <atomic>
#include <filesystem>

// The cached pictures have a file of their own, so that programs using only the password and
// cache-path helpers do not load the image libraries.

namespace vx {

namespace {

std::atomic<ItemPictureMaker*> gPictureMaker{nullptr};

// Also true for a dangling link: the cache entry is there, whatever it points at.
} // namespace

void FileManagerUtil::setPictureMaker(ItemPictureMaker* maker) {
    gPictureMaker = maker;
}

std::shared_ptr<platform::graphics::Image> FileManagerUtil::getThumbnailImage(std::string_view path) {
    std::string thumbnail = localThumbnailPath(path, false);
    if (thumbnail.empty())
        return nullptr;
    bool remake = true;
    if (somethingAt(thumbnail)) {
        auto itemDate = CommonUtil::getFileModDate(std::string(path));
        auto thumbnailDate = CommonUtil::getFileModDate(thumbnail);
        remake = !itemDate || !thumbnailDate || !(*itemDate < *thumbnailDate);
    }
    if (remake)
        if (ItemPictureMaker* maker = gPictureMaker)
            maker->generateThumbnailAndScreen(std::string(path));
    return somethingAt(thumbnail) ? platform::graphics::Image::fromFile(thumbnail) : nullptr;
}

std::shared_ptr<platform::graphics::Image> FileManagerUtil::getFullScreenImage(std::string_view path) {
    std::string screen = localScreenImagePath(path, true);
    if (screen.empty())
        return nullptr;
    if (somethingAt(screen))
        return platform::graphics::Image::fromFile(screen);
    ItemPictureMaker* maker = gPictureMaker;
    return maker ? maker->createFullScreenItemPicture(std::string(path)) : nullptr;
}

} // namespace vx
