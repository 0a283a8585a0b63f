#pragma once

#include "platform/ui/View.hpp"
#include "viewers/PDFTiledLayer.hpp"
#include "viewers/UPDFDocument.hpp"

#include <atomic>
#include <cstdint>
#include <memory>

namespace vx {

class PDFViewTiled;

// Taps on a page's drawing; every operation is optional. Points are in the drawing's own
// (unzoomed) coordinates.
class TapDetectingPDFViewDelegate {
public:
    virtual ~TapDetectingPDFViewDelegate() = default;
    virtual void tapDetectingImageView(PDFViewTiled&, platform::ui::Point) {}
    virtual void tapDetectingImageViewDoubleTap(PDFViewTiled&, platform::ui::Point) {}
    virtual void tapDetectingImageViewTwoFingerTap(PDFViewTiled&, platform::ui::Point) {}
};

// One page drawn through a tiled layer. The page is the document's page `page` (1-based); a view
// without a document or page draws plain white. A view of the main thread: tiles are drawn off it
// from a snapshot of the page, so swapping or dropping the page never races a tile being drawn.
class PDFViewTiled : public platform::ui::View {
public:
    // `pdfPage` is the document's handle when the page exists, null when there is no page.
    PDFViewTiled(std::shared_ptr<UPDFDocument> document, std::int32_t page, platform::ui::Rect frame,
                 PDFDocumentRef pdfPage);
    ~PDFViewTiled() override;
    // The page's drawn tiles over white (white where none has arrived yet).
    void draw(platform::ui::Painter& painter, platform::ui::Rect dirty) override;

    float scale() const { return myScale_.load(); }
    void setScale(float scale);
    std::int32_t currentPage() const { return currentPage_; }
    std::int32_t pageCount() const { return pageCount_; }
    bool hasPage() const;
    const std::shared_ptr<UPDFDocument>& document() const { return document_; }
    TapDetectingPDFViewDelegate* delegate() const { return delegate_; }
    void setDelegate(TapDetectingPDFViewDelegate* delegate) { delegate_ = delegate; }
    // The size the view was made at; zooming scales the frame, never this.
    platform::ui::Size baseSize() const { return baseSize_; }

    PDFTiledLayer& layer() { return layer_; }
    // Draws the tiles that the visible part (own coordinates) needs at this zoom; `fitted` is the zoom
    // the page is shown at when it fits its place, drawn pixel for pixel.
    void displayVisible(platform::ui::Rect visible, double zoom, double fitted);

    // What a host reports from its tap recognisers; each reaches the delegate. A double tap is
    // preceded by a single tap, as the single-tap recogniser does not wait for it.
    void singleTap(platform::ui::Point point);
    void doubleTap(platform::ui::Point point);
    void twoFingerTap(platform::ui::Point point);

    // One tile: the page scaled by `scale` (page points to view units) and `levelScale` (view units
    // to pixels), `width` x `height` pixels from the tile's top left, or only as much of that as the
    // page covers; null where it covers none of it (the view is white there). Safe on any thread.
    static std::shared_ptr<platform::graphics::Image> drawTile(const PDFDocumentRef& page, int pageNumber,
                                                               double scale, platform::ui::Rect tile,
                                                               double levelScale, int width, int height);

private:
    void updateDrawing();

    std::atomic<float> myScale_{1.0f};
    PDFDocumentRef PDFPageRef_;
    std::shared_ptr<UPDFDocument> document_;
    PDFDocumentRef PDFDocRef_;
    std::int32_t currentPage_ = 1;
    std::int32_t pageCount_ = 0;
    TapDetectingPDFViewDelegate* delegate_ = nullptr;
    platform::ui::Size baseSize_;
    PDFTiledLayer layer_;
};

} // namespace vx
