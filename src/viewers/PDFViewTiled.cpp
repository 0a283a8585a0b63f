#include "viewers/PDFViewTiled.hpp"

#include "platform/graphics/Screen.hpp"
#include "platform/ui/GestureRecognizer.hpp"
#include "platform/ui/Painter.hpp"
#include "platform/ui/Window.hpp"

#include <algorithm>
#include <cmath>

namespace vx {

using platform::graphics::Image;
using platform::ui::Point;
using platform::ui::Rect;

PDFViewTiled::PDFViewTiled(std::shared_ptr<UPDFDocument> document, std::int32_t page, Rect frame,
                           PDFDocumentRef pdfPage)
    : View(frame), PDFPageRef_(std::move(pdfPage)), document_(std::move(document)), currentPage_(page),
      baseSize_(frame.size) {
    setBackgroundColor(platform::ui::Color::clear());
    setOpaque(false);
    setAutoresizesSubviews(false);
    setContentMode(platform::ui::ContentMode::Redraw);
    layer_.setTileArrived([this] { setNeedsDisplay(); });
    if (document_) {
        PDFDocRef_ = document_->getPDFDoc();
        pageCount_ = document_->pageCount();
    }
    // A finger on the page: the recognisers report in the drawing's own (unzoomed) points.
    const auto drawingPoint = [this](Point p) {
        const Rect b = bounds();
        if (b.width() <= 0 || b.height() <= 0)
            return p;
        return Point{p.x * baseSize_.width / b.width(), p.y * baseSize_.height / b.height()};
    };
    addGestureRecognizer(std::make_shared<platform::ui::TapGestureRecognizer>(
        [this, drawingPoint](platform::ui::GestureRecognizer& tap) {
            singleTap(drawingPoint(tap.location()));
        }));
    auto twice = std::make_shared<platform::ui::TapGestureRecognizer>(
        [this, drawingPoint](platform::ui::GestureRecognizer& tap) {
            doubleTap(drawingPoint(tap.location()));
        });
    twice->setNumberOfTapsRequired(2);
    addGestureRecognizer(twice);
    updateDrawing();
}

PDFViewTiled::~PDFViewTiled() = default;

void PDFViewTiled::draw(platform::ui::Painter& painter, Rect dirty) {
    View::draw(painter, dirty);
    const Rect b = bounds();
    painter.fillRect(b, platform::ui::Color::white(1));
    if (baseSize_.width <= 0 || baseSize_.height <= 0)
        return;
    // Tiles lie in the drawing's own coordinates; a zoom scaled the view, and so scales them.
    painter.save();
    painter.translate(b.x(), b.y());
    painter.concat(
        platform::ui::AffineTransform::makeScale(b.width() / baseSize_.width, b.height() / baseSize_.height));
    for (const auto& entry : layer_.tiles())
        if (entry.second.image)
            painter.drawImage(*entry.second.image, entry.second.rect);
    painter.restore();
}

void PDFViewTiled::setScale(float scale) {
    myScale_.store(scale);
    updateDrawing();
}

bool PDFViewTiled::hasPage() const {
    return PDFPageRef_ && currentPage_ >= 1 && currentPage_ <= PDFPageRef_->pageCount();
}

void PDFViewTiled::updateDrawing() {
    PDFDocumentRef page = hasPage() ? PDFPageRef_ : nullptr;
    const int number = currentPage_;
    const double scale = myScale_.load();
    // The snapshot keeps the document open while a tile is being drawn, even if the view goes.
    layer_.setDrawFunction([page, number, scale](Rect tile, double levelScale, int width, int height) {
        return drawTile(page, number, scale, tile, levelScale, width, height);
    });
    setNeedsDisplay();
}

void PDFViewTiled::displayVisible(Rect visible, double zoom, double fitted) {
    // Tiles are drawn at the window's pixels, not one pixel per point enlarged.
    const double screen = platform::graphics::Screen::mainScale();
    // A page out of sight (the one a turn brings into reach) is drawn once the frame in hand has
    // gone out: drawn at once, it took the processor from the frame that shows the turned page.
    PDFTiledLayer::Handover handover;
    if (platform::ui::Window* shownBy = window(); shownBy && shownInWindow(bounds()).isEmpty())
        handover = [shownBy](std::function<void()> draw) { shownBy->afterNextFrame(std::move(draw)); };
    layer_.requestTiles(visible, baseSize_, zoom * screen, fitted * screen, handover);
}

std::shared_ptr<Image> PDFViewTiled::drawTile(const PDFDocumentRef& page, int pageNumber, double scale,
                                              Rect tile, double levelScale, int width, int height) {
    if (!page || !(scale > 0) || width <= 0 || height <= 0)
        return nullptr;
    const auto geometry = page->page(pageNumber);
    if (!geometry)
        return nullptr;
    using platform::graphics::PDFPageGeometry;
    const double pixelsPerPoint = scale * levelScale;
    const int x = static_cast<int>(std::lround(tile.x() * levelScale));
    const int y = static_cast<int>(std::lround(tile.y() * levelScale));
    const int w = std::min(width, PDFPageGeometry::pixels(geometry->shownWidth(), pixelsPerPoint) - x);
    const int h = std::min(height, PDFPageGeometry::pixels(geometry->shownHeight(), pixelsPerPoint) - y);
    if (w <= 0 || h <= 0)
        return nullptr;
    return page->renderPageArea(pageNumber, pixelsPerPoint, x, y, w, h);
}

void PDFViewTiled::singleTap(Point point) {
    if (delegate_)
        delegate_->tapDetectingImageView(*this, point);
}

void PDFViewTiled::doubleTap(Point point) {
    singleTap(point);
    if (delegate_)
        delegate_->tapDetectingImageViewDoubleTap(*this, point);
}

void PDFViewTiled::twoFingerTap(Point point) {
    if (delegate_)
        delegate_->tapDetectingImageViewTwoFingerTap(*this, point);
}

} // namespace vx
