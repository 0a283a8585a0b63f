#pragma once

#include "platform/graphics/Geometry.hpp"
#include "platform/graphics/Image.hpp"
#include "platform/ui/ViewController.hpp"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace vx {

// The photo viewer as its pages see it: they know nothing of the item list but ask through this.
class ImageScrollViewProtocol {
public:
    virtual ~ImageScrollViewProtocol() = default;
    virtual bool isVideo(std::int32_t index) = 0;
    virtual platform::ui::Size currentScreen() = 0;
    virtual std::string getItemURL(std::int32_t index) = 0;
    // The item's full path (folder mode only).
    virtual std::string getFullItem(std::uint32_t index) = 0;
    // The file whose whole picture a zoomed-in page shows; "" when there is none.
    virtual std::string getPictureFile(std::uint32_t index) = 0;
    // Shows the movie player of a page's video over the viewer.
    virtual void presentModalViewController(const std::shared_ptr<platform::ui::ViewController>& screen,
                                            bool animated) = 0;
    virtual bool isAutoPlay() = 0;
    virtual void startAutoPlay() = 0;
    virtual void showHoverView() = 0;
    virtual void pausePhoto() = 0;
    // The full-screen image of a library item; null for the "no item" index.
    virtual std::shared_ptr<const platform::graphics::Image> CreateImageByIndex(std::uint32_t index) = 0;
    // What reads that image on another thread: it holds the item, never the viewer.
    virtual std::function<std::shared_ptr<const platform::graphics::Image>()>
    imageReaderByIndex(std::uint32_t index) = 0;
    // True in library mode (the viewer has no folder).
    virtual bool isSystem() = 0;
};

} // namespace vx
