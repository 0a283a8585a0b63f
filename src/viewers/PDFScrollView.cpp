/*
 * Shows one page in a scroll view that can zoom, by hosting a single PDFViewTiled that is rebuilt
 * each time displayDocument is called. displayDocument sizes the drawing to the view's width, sets
 * the zoom limits, starts at the fitted minimum, and then aligns with the zoom the parent delegate
 * keeps for each orientation. layoutSubviews centres the drawing on whole pixels and asks it to
 * draw the part now on screen. For a rotation, the caller reads pointToCenterAfterRotation and
 * scaleToRestoreAfterRotation, shows the page again, calls setMaxMinZoomScalesForCurrentBounds and
 * then restoreCenterPoint, in that order.
 */
#include "viewers/PDFScrollView.hpp"

#include "platform/graphics/Screen.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace vx {

using platform::ui::Point;
using platform::ui::Rect;
using platform::ui::Size;

PDFScrollView::PDFScrollView(Rect frame) : ScrollView(frame) {
    // The view is its own scroll delegate, so the zoom view and the end of a zoom come back to the
    // overrides below; the 0.25 minimum holds only until displayDocument works out the fitted one.
    setDelegate(this);
    setContentSize(frame.size);
    setShowsHorizontalScrollIndicator(false);
    setShowsVerticalScrollIndicator(false);
    setBouncesZoom(true);
    setBackgroundColor(platform::ui::Color::white(1));
    setMaximumZoomScale(maximumZoom);
    setMinimumZoomScale(minimumZoom);
    setMultipleTouchEnabled(true);
    setUserInteractionEnabled(true);
}

PDFScrollView::~PDFScrollView() {
    // The delegate is cleared before the members go, so a late callback cannot reach a
    // half-destroyed view.
    setDelegate(nullptr);
    pdfDocument_.reset();
}

void PDFScrollView::displayDocument(const std::shared_ptr<UPDFDocument>& document, std::int32_t index,
                                    bool isPortrait) {
    isPortrait_ = isPortrait;
    pdfDocument_ = document;
    currentIndex_ = index;
    removeImageView();

    PDFDocumentRef handle = document ? document->getPDFDoc() : nullptr;
    std::optional<platform::graphics::PDFPageGeometry> geometry;
    if (handle && index >= 0 && index < handle->pageCount())
        geometry = handle->page(index + 1);
    Rect r = bounds();
    r.origin = {0, 0};
    if (geometry && geometry->shownWidth() > 0 && geometry->shownHeight() > 0)
        r = Rect(0, 0, geometry->shownWidth(), geometry->shownHeight());
    else
        handle.reset();

    // Example: a 320-wide view and a page shown 612 wide give a ratio of about 0.523, so a 612x792
    // page becomes a 320x414 drawing. An empty rectangle falls back to 1.0 rather than dividing by
    // zero.
    const double ratio = r.width() > 0 ? frame().width() / r.width() : 1.0;
    pdfScale_ = static_cast<float>(ratio);
    imageView_ = std::make_shared<PDFViewTiled>(
        document, index + 1, Rect(r.x(), r.y(), r.width() * ratio, r.height() * ratio), handle);
    // A page without a handle is already the view's size: it draws white at scale 1.
    imageView_->setScale(handle ? pdfScale_ : 1.0f);
    imageView_->setDelegate(this);
    imageView_->setAutoresizingMask(platform::ui::FlexibleWidth | platform::ui::FlexibleHeight);
    addSubview(imageView_);

    // The limits must come from the new drawing's size before the zoom is set, or setZoomScale
    // would clamp to the old page's range.
    setMaxMinZoomScalesForCurrentBounds();
    setZoomScale(minimumZoomScale());

    if (parentdelegate_) {
        const float shared =
            isPortrait_ ? parentdelegate_->displayScale() : parentdelegate_->displayLandScale();
        // Zero means no page of this orientation has been shown yet, so this page's fitted zoom
        // becomes the shared one. Otherwise this page moves to the shared zoom with animation and
        // is scrolled back to its top left.
        if (shared == 0) {
            const float now = static_cast<float>(zoomScale());
            isPortrait_ ? parentdelegate_->setDisplayScale(now) : parentdelegate_->setDisplayLandScale(now);
        } else if (static_cast<float>(zoomScale()) != shared) {
            setZoomScale(shared, true);
            setContentOffset({0, 0});
        }
    }
    layoutSubviews();
}

platform::ui::View* PDFScrollView::viewForZoomingInScrollView(ScrollView&) {
    return imageView_.get();
}

void PDFScrollView::scrollViewDidEndZooming(ScrollView&, platform::ui::View*, double scale) {
    if (!parentdelegate_)
        return;
    if (isPortrait_)
        parentdelegate_->setDisplayScale(static_cast<float>(scale));
    else
        parentdelegate_->setDisplayLandScale(static_cast<float>(scale));
}

void PDFScrollView::tapDetectingImageView(PDFViewTiled&, Point) {
    if (parentdelegate_)
        parentdelegate_->showHoverView();
}

void PDFScrollView::tapDetectingImageViewDoubleTap(PDFViewTiled&, Point point) {
    const double zoom = zoomScale();
    // At or below the minimum, the zoom doubles; above it, the zoom goes back to the minimum.
    // Example: with a minimum of 0.5, a double tap gives 1.0, and a second one gives 0.5 again.
    const double scale = zoom <= minimumZoomScale() ? zoom * 2 : minimumZoomScale();
    zoomToRect(zoomRectForScale(scale, point), true);
}

Rect PDFScrollView::zoomRectForScale(double scale, Point center) const {
    // Example: a 320x480 frame at scale 2 gives a 160x240 rectangle centred on the tap.
    const double w = frame().width() / scale, h = frame().height() / scale;
    return {center.x - w / 2, center.y - h / 2, w, h};
}

void PDFScrollView::layoutSubviews() {
    if (!imageView_)
        return;
    Rect f = imageView_->frame();
    const Size b = bounds().size;
    // Centred on whole pixels, so that the page's drawing is copied to the screen, not resampled.
    const double pixels = platform::graphics::Screen::mainScale();
    // Example: 11 points of room on a 1x screen give floor(5.5) = 5, so the page never starts half
    // a pixel in.
    const auto centred = [pixels](double room) { return std::floor(room / 2 * pixels) / pixels; };
    f.origin.x = f.width() < b.width ? centred(b.width - f.width()) : 0;
    f.origin.y = f.height() < b.height ? centred(b.height - f.height()) : 0;
    if (f != imageView_->frame())
        imageView_->setFrame(f);
    // Draw what is now on screen, in the drawing's own coordinates.
    const double zoom = zoomScale();
    const Point topLeft = convertToZoomView(contentOffset());
    // The content offset is turned into the drawing's coordinates and the visible size is divided
    // by the zoom, so the drawing gets the area it covers on screen.
    imageView_->displayVisible(Rect(topLeft, {b.width / zoom, b.height / zoom}), zoom, minimumZoomScale());
}

Point PDFScrollView::pointToCenterAfterRotation() const {
    return convertToZoomView({bounds().midX(), bounds().midY()});
}

double PDFScrollView::scaleToRestoreAfterRotation() const {
    const double scale = zoomScale();
    // Zero stands for "fitted": restoreCenterPoint clamps it up to the new minimum, so a page that
    // was fitted before the turn is fitted after it too.
    return scale <= minimumZoomScale() + std::numeric_limits<float>::epsilon() ? 0 : scale;
}

void PDFScrollView::setMaxMinZoomScalesForCurrentBounds() {
    if (!imageView_)
        return;
    const Size b = bounds().size;
    const Size page = imageView_->baseSize();
    if (page.width <= 0 || page.height <= 0)
        return;
    // Example: with 480x320 bounds and a base of 480x621, the minimum is min(1, 0.515, 1) = 0.515.
    // The cap of 1 keeps a small page from being enlarged to fit.
    const double minimum = std::min({b.width / page.width, b.height / page.height, 1.0});
    setMaximumZoomScale(maximumZoom);
    setMinimumZoomScale(minimum);
}

void PDFScrollView::restoreCenterPoint(Point oldCenter, double oldScale) {
    setZoomScale(std::clamp(oldScale, minimumZoomScale(), maximumZoomScale()));
    const Point inSelf = convertFromZoomView(oldCenter);
    const Point maximum = maximumContentOffset(), minimum = minimumContentOffset();
    Point offset{inSelf.x - bounds().width() / 2, inSelf.y - bounds().height() / 2};
    // When the content is smaller than the bounds, the maximum offset is negative, and the outer
    // max keeps the offset at 0.
    offset.x = std::max(minimum.x, std::min(maximum.x, offset.x));
    offset.y = std::max(minimum.y, std::min(maximum.y, offset.y));
    setContentOffset(offset);
}

Point PDFScrollView::maximumContentOffset() const {
    return {contentSize().width - bounds().width(), contentSize().height - bounds().height()};
}

void PDFScrollView::removeImageView() {
    if (imageView_) {
        // The delegate is detached first, so the removed drawing cannot send taps to this view.
        imageView_->setDelegate(nullptr);
        imageView_->removeFromSuperview();
        imageView_.reset();
    }
}

void PDFScrollView::dropTiles() {
    if (imageView_)
        imageView_->layer().dropTiles();
}

} // namespace vx
