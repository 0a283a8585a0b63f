#include "viewers/ImageScrollView.hpp"

#include "common/FileManagerUtil.hpp"
#include "platform/foundation/MainLoop.hpp"
#include "platform/ui/Application.hpp"
#include "viewers/ImageScrollViewProtocol.hpp"

#include <mutex>

namespace vx {

using platform::graphics::Image;
using namespace platform::ui;

namespace {

std::mutex& placeholderLock() {
    static std::mutex lock;
    return lock;
}
std::function<ImageScrollView::ImagePtr()>& placeholderMaker() {
    static std::function<ImageScrollView::ImagePtr()> maker;
    return maker;
}

} // namespace

ImageScrollView::ImageScrollView(Rect frame) : View(frame) {
    setBackgroundColor(Color::black());
    setAutoresizingMask(FlexibleWidth | FlexibleHeight);
    setMultipleTouchEnabled(true);
    setUserInteractionEnabled(true);
    imageView_ = std::make_shared<ImageView>(bounds());
    imageView_->setBackgroundColor(Color::black());
    imageView_->setUserInteractionEnabled(true);
    imageView_->setAutoresizingMask(FlexibleLeftMargin | FlexibleWidth | FlexibleRightMargin | FlexibleTopMargin |
                                    FlexibleHeight | FlexibleBottomMargin);
    imageView_->setContentMode(ContentMode::ScaleAspectFit);
    addSubview(imageView_);
}

ImageScrollView::~ImageScrollView() { parent_.store(nullptr); }

void ImageScrollView::setPlaceholderImage(std::function<ImagePtr()> maker) {
    std::lock_guard guard(placeholderLock());
    placeholderMaker() = std::move(maker);
}

ImageScrollView::ImagePtr ImageScrollView::placeholderImage() {
    std::function<ImagePtr()> maker;
    {
        std::lock_guard guard(placeholderLock());
        maker = placeholderMaker();
    }
    if (maker)
        if (auto image = maker())
            return image;
    static const ImagePtr grey = [] {
        constexpr int edge = 75;
        return Image::fromPixels(edge, edge, Image::Bytes(edge * edge * 3, 0x99), false);
    }();
    return grey;
}

void ImageScrollView::loadImage(std::uint32_t index, ImagePtr image) {
    auto* parent = parentdelegate();
    if (!image && parent) {
        if (parent->isSystem()) {
            if (isCurrent(index))
                image = parent->CreateImageByIndex(imageIndex());
        } else {
            if (!isCurrent(index))
                return;
            const std::string path = parent->getFullItem(imageIndex());
            image = path.empty() ? nullptr : FileManagerUtil::getFullScreenImage(path);
            if (!image)
                image = placeholderImage();
        }
    }
    if (!isCurrent(index))
        return;
    std::weak_ptr<View> weak = weak_from_this();
    const std::uint32_t shown = index == NSNotFound ? imageIndex() : index;
    platform::foundation::MainLoop::main().post([weak, image, shown] {
        auto page = std::static_pointer_cast<ImageScrollView>(weak.lock());
        // The page may have moved on while the picture was read: an old picture is not shown.
        if (page && page->imageIndex() == shown)
            page->displayImage(image);
    });
}

ContentMode ImageScrollView::getContentMode(const Image* image, bool pad, InterfaceOrientation orientation) {
    if (!image || pad || image->height() <= 0)
        return ContentMode::ScaleAspectFit;
    const double ratio = image->width() / image->height();
    const bool portrait =
        orientation == InterfaceOrientation::Portrait || orientation == InterfaceOrientation::PortraitUpsideDown;
    if (portrait)
        return ratio < 1.0 ? ContentMode::ScaleAspectFill : ContentMode::ScaleAspectFit;
    return ratio > 1.0 ? ContentMode::ScaleAspectFill : ContentMode::ScaleAspectFit;
}

ContentMode ImageScrollView::contentModeFor(const Image* image) const {
    const auto& app = Application::sharedApplication();
    return getContentMode(image, app.isPad(), app.statusBarOrientation());
}

void ImageScrollView::displayImage(const ImagePtr& image) {
    const ContentMode mode = contentModeFor(image.get());
    if (imageView_->contentMode() != mode)
        imageView_->setContentMode(mode);
    imageView_->setImage(image);
    removePlayButton();
    auto* parent = parentdelegate();
    if (parent && imageIndex() != NSNotFound && parent->isVideo(static_cast<std::int32_t>(imageIndex()))) {
        playButton_ = std::make_shared<Button>(ButtonType::Custom);
        auto icon = Image::imageNamed("playVideo.png");
        const double w = icon ? icon->width() : 0;
        const double h = icon ? icon->height() : 0;
        playButton_->setFrame({(bounds().size.width - w) / 2, (bounds().size.height - h) / 2, w, h});
        playButton_->setAutoresizingMask(FlexibleWidth | FlexibleHeight);
        playButton_->setImage(std::move(icon));
        addSubview(playButton_);
    }
}

void ImageScrollView::removePlayButton() {
    if (playButton_) {
        playButton_->removeFromSuperview();
        playButton_.reset();
    }
}

void ImageScrollView::layoutSubviews() {
    View::layoutSubviews();
    Rect frame = imageView_->frame();
    const Rect b = bounds();
    frame.origin.x = frame.size.width < b.size.width ? (b.size.width - frame.size.width) / 2 : 0;
    frame.origin.y = frame.size.height < b.size.height ? (b.size.height - frame.size.height) / 2 : 0;
    imageView_->setFrame(frame);
    const ContentMode mode = contentModeFor(imageView_->image().get());
    if (imageView_->contentMode() != mode)
        imageView_->setContentMode(mode);
    if (playButton_) {
        const Rect f = playButton_->frame();
        playButton_->setFrame({(b.size.width - f.size.width) / 2, (b.size.height - f.size.height) / 2, f.size.width,
                               f.size.height});
    }
}

} // namespace vx
