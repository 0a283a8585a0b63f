#pragma once

#include "platform/graphics/Image.hpp"

#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace poppler {
class document;
}
typedef struct _PopplerDocument PopplerDocument;

namespace vx::platform::graphics {

// One page's geometry: the crop box as stored (before rotation) and the page's own turn.
struct PDFPageGeometry {
    double width = 0;
    double height = 0;
    int rotation = 0; // 0, 90, 180 or 270 degrees clockwise

    // The size seen once the page's rotation is applied.
    double shownWidth() const { return rotation % 180 == 0 ? width : height; }
    double shownHeight() const { return rotation % 180 == 0 ? height : width; }
    // Whole pixels the page covers at `scale` pixels per point, rounded as the drawing rounds them.
    static int pixels(double points, double scale) { return static_cast<int>(points * scale + 0.5); }
};

// Who draws the pages: poppler's own rasteriser (through its C++ interface, which copies the bitmap
// once more) or poppler's cairo output straight into the image. Both give the same page within
// antialiasing; cairo is the cheaper.
enum class PDFRenderer { Splash, Cairo };

// An opened PDF file over poppler. Pages are numbered from 1. A document that is encrypted may be
// locked until `unlock` succeeds; a locked document has no readable pages.
class PDFDocument {
public:
    // Null when the file is missing, unreadable or not a PDF. An encrypted file whose user password
    // is empty comes back already unlocked.
    static std::shared_ptr<PDFDocument> open(const std::string& path);

    ~PDFDocument();
    PDFDocument(const PDFDocument&) = delete;
    PDFDocument& operator=(const PDFDocument&) = delete;

    bool isEncrypted() const;
    bool isLocked() const;
    // Tries `password` as the user password, then as the owner password. True when the document is
    // unlocked afterwards (already unlocked counts).
    bool unlock(const std::string& password);

    // 0 while locked.
    int pageCount() const;
    // None for a page number out of range or while locked.
    std::optional<PDFPageGeometry> page(int pageNumber) const;
    // The page drawn upright on white at `scale` pixels per point; null when the page cannot be drawn.
    std::shared_ptr<Image> renderPage(int pageNumber, double scale = 1.0,
                                      PDFRenderer renderer = PDFRenderer::Cairo) const;
    // Only the part (x, y, width, height) of that drawing, in its pixels (a tile of a deep zoom);
    // null for an empty or negative part.
    std::shared_ptr<Image> renderPageArea(int pageNumber, double scale, int x, int y, int width, int height,
                                          PDFRenderer renderer = PDFRenderer::Cairo) const;

private:
    PDFDocument(poppler::document* document, int fd);
    std::shared_ptr<Image> render(int pageNumber, double scale, int x, int y, int width, int height,
                                  PDFRenderer renderer) const;
    std::shared_ptr<Image> renderSplash(int pageNumber, double scale, int x, int y, int width,
                                        int height) const;
    std::shared_ptr<Image> renderCairo(int pageNumber, double scale, int x, int y, int width,
                                       int height) const;
    // The same file through poppler's GLib interface (its cairo output), opened on first use from the
    // descriptor taken at open, so a file removed or replaced since is still the one drawn. Null
    // when it cannot be opened: Splash draws then.
    PopplerDocument* cairoDocument() const;

    std::unique_ptr<poppler::document> document_;
    int fd_ = -1;
    std::string password_; // the one that unlocked the document
    mutable std::once_flag cairoOpened_;
    mutable PopplerDocument* cairoDocument_ = nullptr;
};

} // namespace vx::platform::graphics
