/*
 * Implements one page of the photo viewer: a zoomable scroll view that holds a fitted image view
 * and, for a video item, a centred play button. A picture is asked for through pictureRead, which
 * picks how to read it: a given image, the viewer's library reader, or a folder file decoded
 * through ItemPictures with the placeholder as fallback. loadImage runs that reader on a serial
 * queue tied to the page's weak pointer, and showReadPicture drops the result if imageIndex has
 * moved on. Zooming in past both 1 and the minimum queues a header-checked decode of the whole
 * file. Touches pass through interceptTouch, which tells single taps from double taps with delayed
 * main-loop requests keyed on the page; the destructor cancels those requests.
 */
#include "viewers/ImageScrollView.hpp"

#include "framework/image/ItemPictures.hpp"
#include "platform/dispatch/JobRunner.hpp"
#include "platform/foundation/MainLoop.hpp"
#include "platform/photos/MediaImage.hpp"
#include "platform/ui/Application.hpp"
#include "platform/ui/GestureRecognizer.hpp"
#include "platform/ui/Touch.hpp"
#include "viewers/ImageScrollViewProtocol.hpp"
#include "viewers/UMoviePlayer.hpp"

#include <algorithm>

namespace vx {

using platform::graphics::Image;
using namespace platform::ui;

namespace {

// A function-local static, so one maker is shared by every page; setPlaceholderImage replaces it
// and placeholderImage calls it.
std::function<ImageScrollView::ImagePtr()>& placeholderMaker() {
    static std::function<ImageScrollView::ImagePtr()> maker;
    return maker;
}

} // namespace

// Content size starts equal to the frame, so nothing scrolls until the page is zoomed. The page is
// its own scroll delegate, which makes the scroll view call viewForZoomingInScrollView and
// scrollViewDidEndZooming here. Zoom limits come last because they read the image view's bounds;
// those equal the page bounds here, so the minimum starts at 1.
ImageScrollView::ImageScrollView(Rect frame) : ScrollView(frame) {
    setContentSize(frame.size);
    setShowsHorizontalScrollIndicator(false);
    setShowsVerticalScrollIndicator(false);
    setBouncesZoom(true);
    setDelegate(this);
    setBackgroundColor(Color::black());
    setAutoresizingMask(FlexibleWidth | FlexibleHeight);
    setMultipleTouchEnabled(true);
    setUserInteractionEnabled(true);
    imageView_ = std::make_shared<ImageView>(bounds());
    imageView_->setBackgroundColor(Color::black());
    imageView_->setUserInteractionEnabled(true);
    imageView_->setAutoresizingMask(FlexibleLeftMargin | FlexibleWidth | FlexibleRightMargin |
                                    FlexibleTopMargin | FlexibleHeight | FlexibleBottomMargin);
    imageView_->setContentMode(ContentMode::ScaleAspectFit);
    addSubview(imageView_);
    setMaxMinZoomScalesForCurrentBounds();
}

// Drops any delayed single tap still queued for this page, so no timer reaches a destroyed page.
ImageScrollView::~ImageScrollView() {
    platform::foundation::MainLoop::main().cancelPerformRequests(this);
    parent_ = nullptr;
}

void ImageScrollView::handleSingleTap() {
    // Stopping a slideshow may let go of this page.
    const auto keep = shared_from_this();
    auto* parent = parentdelegate();
    if (!parent)
        return;
    parent->showHoverView();
    if (parent->isAutoPlay())
        parent->pausePhoto();
}

// Paging itself belongs to the scroll views; this only stops a running slideshow. As in
// handleSingleTap, the page is held across pausePhoto, which in the viewer discards its pages.
void ImageScrollView::handleSwipe() {
    const auto keep = shared_from_this();
    auto* parent = parentdelegate();
    if (parent && parent->isAutoPlay())
        parent->pausePhoto();
}

void ImageScrollView::addGestures() {
    // Every recognizer on the image view is removed first, so a repeated call leaves one left
    // swipe and one right swipe. displayImage makes such a call for each picture of a slideshow.
    removeGestures();
    for (const unsigned direction : {SwipeLeft, SwipeRight}) {
        auto swipe = std::make_shared<SwipeGestureRecognizer>([this](GestureRecognizer&) { handleSwipe(); });
        swipe->setDirection(direction);
        imageView_->addGestureRecognizer(swipe);
    }
}

void ImageScrollView::removeGestures() {
    // Walks a copy of the recognizer list, so removing entries does not change the list being
    // iterated.
    for (const auto& gesture :
         std::vector<std::shared_ptr<GestureRecognizer>>(imageView_->gestureRecognizers()))
        imageView_->removeGestureRecognizer(gesture.get());
}

// A touch sequence is followed finger by finger. Ended counts as a tap only when the sequence
// never had two fingers down, the finger was seen beginning, it ended on the page or its image
// view, and it moved no further than the slop.
void ImageScrollView::trackTap(const Touch& touch) {
    switch (touch.phase) {
    case TouchPhase::Began:
        fingers_.insert(touch.finger);
        // Sticky for the sequence: a first finger down gives size 1 and false, a second gives size
        // 2 and true. It stays true until the last finger lifts, so a pinch ending with one finger
        // is no tap.
        multipleTouches_ = multipleTouches_ || fingers_.size() > 1;
        return;
    case TouchPhase::Ended:
        // Taps on the picture and on the page around it alike; a button on the page keeps its own.
        if (!multipleTouches_ && fingers_.count(touch.finger) &&
            (touch.view == this || touch.view == imageView_.get()) &&
            touch.distanceFromStart() <= GestureRecognizer::slop) {
            auto& loop = platform::foundation::MainLoop::main();
            if (touch.tapCount == 1) {
                // A second tap may still come and make it a double tap, which zooms instead.
                loop.cancelPerformRequests(this);
                // The single tap fires after kDoubleTapWait (0.3 s). A second tap ending at 0.2 s
                // arrives with tapCount 2, cancels it and zooms instead.
                loop.performAfterDelay(this, platform::foundation::Seconds(kDoubleTapWait),
                                       [this] { handleSingleTap(); });
            } else if (touch.tapCount == 2) {
                loop.cancelPerformRequests(this);
                handleDoubleTap(touch.locationInView(imageView_.get()));
            }
        }
        break;
    case TouchPhase::Cancelled:
        break;
    // Moved and any other phase neither end a finger nor count as a tap.
    default:
        return;
    }
    // Ended and Cancelled both forget the finger; when the last one lifts, the next sequence
    // starts with a clean slate.
    fingers_.erase(touch.finger);
    if (fingers_.empty())
        multipleTouches_ = false;
}

void ImageScrollView::setPlaceholderImage(std::function<ImagePtr()> maker) {
    placeholderMaker() = std::move(maker);
}

// The maker's image wins; a maker that returns null falls back to the built-in square.
ImageScrollView::ImagePtr ImageScrollView::placeholderImage() {
    if (const auto& maker = placeholderMaker())
        if (auto image = maker())
            return image;
    // Built once, on first need, as 75 by 75 pixels at three bytes each, every byte the same
    // value.
    static const ImagePtr grey = [] {
        constexpr int edge = 75;
        return Image::fromPixels(edge, edge, Image::Bytes(edge * edge * 3, 0x99), false);
    }();
    return grey;
}

std::optional<ImageScrollView::PictureRead> ImageScrollView::pictureRead(std::uint32_t index,
                                                                         ImagePtr image) {
    if (!isCurrent(index))
        return std::nullopt;
    // NSNotFound is resolved to the page's index at request time, so the reply is later checked
    // against the item that was current when it was asked for.
    PictureRead made{index == NSNotFound ? imageIndex() : index, nullptr};
    auto* parent = parentdelegate();
    // A given image is handed back as it is. Without a parent, the reader returns that image even
    // when it is null.
    if (image || !parent) {
        made.read = [image] { return image; };
    } else if (parent->isSystem()) {
        // Library mode: the viewer's reader holds the asset rather than the viewer, so it can run
        // off the main thread.
        made.read = parent->imageReaderByIndex(imageIndex());
    } else {
        // Folder mode: the path and the placeholder are taken now on the main thread, because
        // placeholderImage is main-thread only. The reader then decodes the path and uses the
        // placeholder when the path is empty or the decode fails.
        const std::string path = parent->getFullItem(imageIndex());
        made.read = [path, placeholder = placeholderImage()] {
            ImagePtr picture = path.empty() ? nullptr : image::ItemPictures::getFullScreenImage(path);
            return picture ? picture : placeholder;
        };
    }
    return made;
}

void ImageScrollView::showReadPicture(std::uint32_t index, const ImagePtr& image) {
    // The page may have moved on while the picture was read: an old picture is not shown.
    if (imageIndex() == index)
        displayImage(image);
}

void ImageScrollView::loadImage(std::uint32_t index, ImagePtr image) {
    auto read = pictureRead(index, std::move(image));
    if (!read)
        return;
    // A page gone before its turn came reads nothing: nothing would show the picture.
    const std::uint32_t shown = read->index;
    // Reads for every page share one serial queue, so they run one after another in request order.
    platform::dispatch::queueJob(
        platform::dispatch::serialQueue("photo.page-picture"), weak_from_this(), "photo.page-picture",
        [read = std::move(*read)] { return read.read(); },
        [this, shown](ImagePtr picture) { showReadPicture(shown, std::move(picture)); });
}

// Examples on the phone: a 600×800 image in portrait fills the page, while a 1600×800 image is
// fitted in portrait and fills in landscape. A null image, the pad, or a height of zero or less
// always fits.
ContentMode ImageScrollView::getContentMode(const Image* image, bool pad, InterfaceOrientation orientation) {
    if (!image || pad || image->height() <= 0)
        return ContentMode::ScaleAspectFit;
    const double ratio = image->width() / image->height();
    const bool portrait = orientation == InterfaceOrientation::Portrait ||
                          orientation == InterfaceOrientation::PortraitUpsideDown;
    if (portrait)
        return ratio < 1.0 ? ContentMode::ScaleAspectFill : ContentMode::ScaleAspectFit;
    return ratio > 1.0 ? ContentMode::ScaleAspectFill : ContentMode::ScaleAspectFit;
}

// Pad and orientation are read at each call, so layoutSubviews picks a new mode after a rotation.
ContentMode ImageScrollView::contentModeFor(const Image* image) const {
    const auto& app = Application::sharedApplication();
    return getContentMode(image, app.isPad(), app.statusBarOrientation());
}

// Both full-picture flags are cleared so the new picture can fetch its own whole version. Zoom
// goes back to 1 before the image changes, and any old play button is removed before a new one may
// be added.
void ImageScrollView::displayImage(const ImagePtr& image) {
    fullShown_ = false;
    fullRequested_ = false;
    setZoomScale(1);
    auto* parent = parentdelegate();
    // During a slideshow a swipe on the picture stops it.
    if (parent && parent->isAutoPlay())
        addGestures();
    const ContentMode mode = contentModeFor(image.get());
    if (imageView_->contentMode() != mode)
        imageView_->setContentMode(mode);
    imageView_->setImage(image);
    removePlayButton();
    if (parent && imageIndex() != NSNotFound && parent->isVideo(static_cast<std::int32_t>(imageIndex()))) {
        playButton_ = std::make_shared<Button>(ButtonType::Custom);
        auto icon = Image::imageNamed("playVideo.png");
        const double w = icon ? icon->width() : 0;
        const double h = icon ? icon->height() : 0;
        // Centred in the page; for example, a 60×60 icon on a 320×480 page sits at (130, 210). A
        // missing icon gives a zero-size button.
        playButton_->setFrame({(bounds().size.width - w) / 2, (bounds().size.height - h) / 2, w, h});
        playButton_->setAutoresizingMask(FlexibleWidth | FlexibleHeight);
        playButton_->setImage(std::move(icon));
        playButton_->addTarget(
            this, [this](Control&) { playVideo(); }, ControlEventTouchUpInside);
        addSubview(playButton_);
    }
}

void ImageScrollView::removePlayButton() {
    if (playButton_) {
        playButton_->removeFromSuperview();
        playButton_.reset();
    }
}

// Needs a parent, a real index and a non-empty URL; otherwise it does nothing.
void ImageScrollView::playVideo() {
    auto* parent = parentdelegate();
    const std::uint32_t index = imageIndex();
    if (!parent || index == NSNotFound)
        return;
    const std::string url = parent->getItemURL(static_cast<std::int32_t>(index));
    if (url.empty())
        return;
    // The finish callback looks the page up again through a weak pointer, so a page released
    // meanwhile resumes nothing. The show only resumes if the viewer is still in autoplay.
    std::weak_ptr<View> weak = weak_from_this();
    // The player keeps the device awake while it plays and closes itself however playback ends.
    auto player = UMoviePlayer::playingScreen(url, [weak] {
        auto page = std::static_pointer_cast<ImageScrollView>(weak.lock());
        auto* viewer = page ? page->parentdelegate() : nullptr;
        if (viewer && viewer->isAutoPlay())
            viewer->startAutoPlay();
    });
    parent->presentModalViewController(player, true);
}

// Returning null keeps the scroll view from zooming a video's still.
View* ImageScrollView::viewForZoomingInScrollView(ScrollView&) {
    auto* parent = parentdelegate();
    // A video's still is no picture to look into.
    if (parent && imageIndex() != NSNotFound && parent->isVideo(static_cast<std::int32_t>(imageIndex())))
        return nullptr;
    return imageView_.get();
}

// Example: a 320×480 page with a 640×480 image view gives min(0.5, 1) = 0.5. An image view with no
// size keeps the minimum at 1.
void ImageScrollView::setMaxMinZoomScalesForCurrentBounds() {
    const Rect b = bounds();
    const Size image = imageView_->bounds().size;
    double minimum = 1;
    if (image.width > 0 && image.height > 0)
        minimum = std::min(b.size.width / image.width, b.size.height / image.height);
    setMaximumZoomScale(10.0);
    setMinimumZoomScale(minimum);
}

// A zoom scale of 0 is treated as 1. At a scale of 2 on a 320×480 page, the target rect is 160×240
// centred on the tap; a tap at (100, 100) gives origin (20, −20).
void ImageScrollView::handleDoubleTap(Point point) {
    const double current = zoomScale() == 0 ? 1 : zoomScale();
    const double scale = current <= minimumZoomScale() ? current * 2 : minimumZoomScale();
    const Size page = frame().size;
    const Size size{page.width / scale, page.height / scale};
    zoomToRect({{point.x - size.width / 2, point.y - size.height / 2}, size}, true);
}

// At scale 1 or below, the screen-size picture is already sharp enough.
void ImageScrollView::scrollViewDidEndZooming(ScrollView&, View*, double scale) {
    if (scale > minimumZoomScale() && scale > 1)
        loadFullPicture();
}

// fullRequested_ blocks repeat requests while the page zooms again and again. It is reset only by
// displayImage, so a failed decode is not retried until the next picture.
void ImageScrollView::loadFullPicture() {
    auto* parent = parentdelegate();
    if (fullRequested_ || !parent || imageIndex() == NSNotFound)
        return;
    const std::string path = parent->getPictureFile(imageIndex());
    if (path.empty())
        return;
    fullRequested_ = true;
    const std::uint32_t shown = imageIndex();
    platform::dispatch::queueJob(
        platform::dispatch::serialQueue("photo.full-picture"), weak_from_this(), "photo.full-picture",
        [path]() -> ImagePtr {
            // The header's size bounds the decode; a picture beyond the pixel limit stays screen-size.
            const auto size = platform::photos::imageHeaderSize(path);
            // The sides are multiplied as long long, so the product of a huge image's sides cannot
            // overflow before it meets the limit.
            if (!size ||
                static_cast<long long>(size->first) * size->second > platform::photos::kMaxImagePixels)
                return nullptr;
            // Bounding the decode by the longer side asks for the picture at its own full size.
            return platform::photos::loadImage(path, std::max(size->first, size->second));
        },
        [this, shown](ImagePtr full) {
            // Dropped when the decode failed or the page now shows another item.
            if (!full || imageIndex() != shown)
                return;
            // The view keeps its frame: only the pixels behind it get sharper.
            imageView_->setImage(full);
            fullShown_ = true;
        });
}

Point ImageScrollView::pointToCenterAfterRotation() const {
    const Rect b = bounds();
    // The visible centre is taken in the zoomed view's coordinates, so it stays meaningful after
    // the page's frame changes.
    return convertToZoomView({b.origin.x + b.size.width / 2, b.origin.y + b.size.height / 2});
}

double ImageScrollView::scaleToRestoreAfterRotation() const {
    double scale = zoomScale();
    // At the smallest zoom the page fits the new bounds again rather than keeping an old scale.
    if (scale <= minimumZoomScale() + 1e-9)
        scale = 0;
    return scale;
}

void ImageScrollView::restoreCenterPoint(Point point, double scale) {
    // The upper bound is max(minimum, maximum), so std::clamp's rule that low ≤ high holds even
    // when the minimum exceeds 10.
    setZoomScale(std::clamp(scale, minimumZoomScale(), std::max(minimumZoomScale(), maximumZoomScale())));
    const Point inPage = convertFromZoomView(point);
    const Rect b = bounds();
    // Offsets stay within [0, content − bounds]. With content 640×960, bounds 320×480 and a centre
    // at (600, 100), x = 440 is clamped to 320 and y = −140 to 0.
    const double maxX = std::max(0.0, contentSize().width - b.size.width);
    const double maxY = std::max(0.0, contentSize().height - b.size.height);
    setContentOffset({std::clamp(inPage.x - b.size.width / 2, 0.0, maxX),
                      std::clamp(inPage.y - b.size.height / 2, 0.0, maxY)});
}

// Every touch first feeds the tap tracking, whatever happens to it afterwards.
bool ImageScrollView::interceptTouch(Touch& touch) {
    trackTap(touch);
    const Size content = contentSize();
    const Size page = bounds().size;
    // A half-point tolerance counts content that matches the page up to rounding as fitting.
    const bool fits = content.width <= page.width + 0.5 && content.height <= page.height + 0.5;
    if (touch.phase == TouchPhase::Moved && fits && !isDragging() && !isZooming()) {
        View::interceptTouch(touch);
        return false;
    }
    return ScrollView::interceptTouch(touch);
}

void ImageScrollView::layoutSubviews() {
    ScrollView::layoutSubviews();
    Rect frame = imageView_->frame();
    const Rect b = bounds();
    // A picture narrower than the page is centred, and a wider one is pinned to 0. For example, an
    // image view zoomed to 160 wide on a 320 page sits at x = 80.
    frame.origin.x = frame.size.width < b.size.width ? (b.size.width - frame.size.width) / 2 : 0;
    frame.origin.y = frame.size.height < b.size.height ? (b.size.height - frame.size.height) / 2 : 0;
    imageView_->setFrame(frame);
    const ContentMode mode = contentModeFor(imageView_->image().get());
    if (imageView_->contentMode() != mode)
        imageView_->setContentMode(mode);
    // The play button keeps its size and is only recentred.
    if (playButton_) {
        const Rect f = playButton_->frame();
        playButton_->setFrame({(b.size.width - f.size.width) / 2, (b.size.height - f.size.height) / 2,
                               f.size.width, f.size.height});
    }
}

} // namespace vx
