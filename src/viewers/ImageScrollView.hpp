#pragma once

#include "platform/graphics/Image.hpp"
#include "platform/ui/Button.hpp"
#include "platform/ui/ImageView.hpp"
#include "platform/ui/ScrollView.hpp"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>

namespace vx {

class ImageScrollViewProtocol;

// One page of the photo viewer: the image of one item of the viewer's list, or a video's still with
// a play button. A view of the main thread: pictures are read on other threads by work that holds
// none of the page or its viewer, and come back to the page only while it lives. It shows the
// screen-size picture first; zooming in on a photo file swaps in the whole picture.
class ImageScrollView : public platform::ui::ScrollView, private platform::ui::ScrollViewDelegate {
public:
    using ImagePtr = std::shared_ptr<const platform::graphics::Image>;
    static constexpr std::uint32_t NSNotFound = 0x7FFFFFFF;

    explicit ImageScrollView(platform::ui::Rect frame);
    ~ImageScrollView() override;

    platform::ui::ImageView* imageView() const { return imageView_.get(); }
    platform::ui::Button* playButton() const { return playButton_.get(); }
    ImageScrollViewProtocol* parentdelegate() const { return parent_; }
    void setParentdelegate(ImageScrollViewProtocol* parent) { parent_ = parent; }
    std::uint32_t imageIndex() const { return imageIndex_; }
    void setImageIndex(std::uint32_t index) { imageIndex_ = index; }

    // How the picture of item `index` is read: `read` runs on any thread and holds nothing of the
    // page or its viewer; `index` is the item it shows (NSNotFound asks for the page's current one).
    struct PictureRead {
        std::uint32_t index = NSNotFound;
        std::function<ImagePtr()> read;
    };
    // None when the page has moved on from `index`. A given image is read as it is; a picture that
    // cannot be made reads as the placeholder.
    std::optional<PictureRead> pictureRead(std::uint32_t index, ImagePtr image);
    // Shows a picture read for item `index` unless the page has meanwhile moved to another item.
    void showReadPicture(std::uint32_t index, const ImagePtr& image);
    // Reads the item's image off the main thread and shows it (as showReadPicture) if the page
    // still lives, unless the page has already moved to another item.
    void loadImage(std::uint32_t index, ImagePtr image);
    void displayImage(const ImagePtr& image);
    void removePlayButton();
    // The play button: the page's video in the movie player over the viewer; when it ends during a
    // slideshow, the show goes on with the next item.
    void playVideo();

    // The content mode an image gets: on the phone a tall image fills a portrait page and a wide
    // one a landscape page; everything else is fitted.
    static platform::ui::ContentMode getContentMode(const platform::graphics::Image* image, bool pad,
                                                    platform::ui::InterfaceOrientation orientation);
    void layoutSubviews() override;
    // While the picture fits the page, a sideways drag pages the viewer instead of moving the page.
    bool interceptTouch(platform::ui::Touch& touch) override;

    // The picture's left and right swipes, which stop a running slideshow; and their removal.
    void addGestures();
    void removeGestures();

    // Zoom limits for the current bounds: at most 10, at least what fits the image view in the page.
    void setMaxMinZoomScalesForCurrentBounds();
    // A double tap at `point` (image view coordinates): in when at the minimum, else back out.
    void handleDoubleTap(platform::ui::Point point);
    // A single tap anywhere on the page (once no second tap has followed): the viewer's bars come or
    // go, and a running slideshow stops. A tap in a touch sequence of more than one finger is none.
    void handleSingleTap();
    static constexpr double kDoubleTapWait = 0.3;
    // True once the whole picture has replaced the screen-size one.
    bool showsFullPicture() const { return fullShown_; }
    // Rotation: the visible centre (image view coordinates) and scale taken before, restored after.
    platform::ui::Point pointToCenterAfterRotation() const;
    double scaleToRestoreAfterRotation() const;
    void restoreCenterPoint(platform::ui::Point point, double scale);

    // The photo placeholder (the application sets the shared one; a plain grey square otherwise).
    // Main thread.
    static void setPlaceholderImage(std::function<ImagePtr()> maker);
    static ImagePtr placeholderImage();

private:
    platform::ui::View* viewForZoomingInScrollView(platform::ui::ScrollView&) override;
    void scrollViewDidEndZooming(platform::ui::ScrollView&, platform::ui::View*, double scale) override;
    void loadFullPicture();
    void trackTap(const platform::ui::Touch& touch);
    void handleSwipe();
    bool isCurrent(std::uint32_t index) const { return index == NSNotFound || index == imageIndex(); }
    platform::ui::ContentMode contentModeFor(const platform::graphics::Image* image) const;

    std::shared_ptr<platform::ui::ImageView> imageView_;
    std::shared_ptr<platform::ui::Button> playButton_;
    ImageScrollViewProtocol* parent_ = nullptr;
    std::uint32_t imageIndex_ = NSNotFound;
    bool fullShown_ = false;
    bool fullRequested_ = false;
    std::set<int> fingers_; // fingers down on the page in the current sequence
    bool multipleTouches_ = false;
};

} // namespace vx
