#include "platform/graphics/PDFDocument.hpp"

#include <poppler/cpp/poppler-document.h>
#include <poppler/cpp/poppler-image.h>
#include <poppler/cpp/poppler-page-renderer.h>
#include <poppler/cpp/poppler-page.h>

#include <cairo.h>
#include <fcntl.h>
#include <glib-object.h>
#include <poppler.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>

namespace vx::platform::graphics {

namespace {

int degreesOf(poppler::page::orientation_enum orientation) {
    switch (orientation) {
    case poppler::page::landscape:
        return 90;
    case poppler::page::upside_down:
        return 180;
    case poppler::page::seascape:
        return 270;
    default:
        return 0;
    }
}

// poppler hands out one process-wide error callback; its messages about damaged files only add noise.
void quietPoppler() {
    static const bool once = [] {
        poppler::set_debug_error_function([](const std::string&, void*) {}, nullptr);
        return true;
    }();
    (void)once;
}

// One empty page, for the hold below.
std::string emptyPdf() {
    const char* objects[] = {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                             "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 1 1] >>"};
    std::string pdf = "%PDF-1.4\n";
    std::string xref = "xref\n0 4\n0000000000 65535 f \n";
    for (int i = 0; i < 3; ++i) {
        char entry[24];
        std::snprintf(entry, sizeof entry, "%010zu 00000 n \n", pdf.size());
        xref += entry;
        pdf += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    const std::size_t start = pdf.size();
    return pdf + xref + "trailer\n<< /Size 4 /Root 1 0 R >>\nstartxref\n" + std::to_string(start) +
           "\n%%EOF\n";
}

// poppler makes its process-wide state with the first document opened and ends it with the last one
// closed, on whichever thread that happens: a tile worker finishing while the process ends, racing
// exit's teardown of the library. A document of our own, opened before the first and closed by
// exit on the main thread (after the program has stopped its workers), keeps that state made once
// and ended once. Made after the library is loaded, so exit closes it before the library's own
// clean-ups.
void holdPopplerState() {
    struct Hold {
        const std::string bytes = emptyPdf();
        const std::unique_ptr<poppler::document> document{
            poppler::document::load_from_raw_data(bytes.data(), static_cast<int>(bytes.size()))};
    };
    static const Hold hold;
}

} // namespace

std::shared_ptr<PDFDocument> PDFDocument::open(const std::string& path) {
    quietPoppler();
    holdPopplerState();
    if (path.empty())
        return nullptr;
    poppler::document* document = poppler::document::load_from_file(path);
    if (!document)
        return nullptr;
    return std::shared_ptr<PDFDocument>(
        new PDFDocument(document, ::open(path.c_str(), O_RDONLY | O_CLOEXEC)));
}

PDFDocument::PDFDocument(poppler::document* document, int fd) : document_(document), fd_(fd) {}

PDFDocument::~PDFDocument() {
    if (cairoDocument_)
        g_object_unref(cairoDocument_);
    if (fd_ >= 0)
        ::close(fd_);
}

bool PDFDocument::isEncrypted() const {
    return document_->is_encrypted();
}

bool PDFDocument::isLocked() const {
    return document_->is_locked();
}

bool PDFDocument::unlock(const std::string& password) {
    if (!document_->is_locked())
        return true;
    document_->unlock(std::string(), password);
    if (document_->is_locked())
        document_->unlock(password, std::string());
    if (document_->is_locked())
        return false;
    password_ = password;
    return true;
}

int PDFDocument::pageCount() const {
    return document_->is_locked() ? 0 : document_->pages();
}

std::optional<PDFPageGeometry> PDFDocument::page(int pageNumber) const {
    if (pageNumber < 1 || pageNumber > pageCount())
        return std::nullopt;
    std::unique_ptr<poppler::page> page(document_->create_page(pageNumber - 1));
    if (!page)
        return std::nullopt;
    const poppler::rectf box = page->page_rect(poppler::crop_box);
    return PDFPageGeometry{box.width(), box.height(), degreesOf(page->orientation())};
}

std::shared_ptr<Image> PDFDocument::renderPage(int pageNumber, double scale, PDFRenderer renderer) const {
    return render(pageNumber, scale, -1, -1, -1, -1, renderer);
}

std::shared_ptr<Image> PDFDocument::renderPageArea(int pageNumber, double scale, int x, int y, int width,
                                                   int height, PDFRenderer renderer) const {
    if (x < 0 || y < 0 || width <= 0 || height <= 0)
        return nullptr;
    return render(pageNumber, scale, x, y, width, height, renderer);
}

std::shared_ptr<Image> PDFDocument::render(int pageNumber, double scale, int x, int y, int w, int h,
                                           PDFRenderer renderer) const {
    if (pageNumber < 1 || pageNumber > pageCount() || !(scale > 0) || !std::isfinite(scale))
        return nullptr;
    if (renderer == PDFRenderer::Cairo && cairoDocument())
        return renderCairo(pageNumber, scale, x, y, w, h);
    return renderSplash(pageNumber, scale, x, y, w, h);
}

PopplerDocument* PDFDocument::cairoDocument() const {
    std::call_once(cairoOpened_, [this] {
        const int fd = fd_ >= 0 ? ::fcntl(fd_, F_DUPFD_CLOEXEC, 0) : -1;
        if (fd < 0)
            return;
        // The descriptor is the document's from here, opened or not.
        GError* error = nullptr;
        cairoDocument_ =
            poppler_document_new_from_fd(fd, password_.empty() ? nullptr : password_.c_str(), &error);
        if (error)
            g_error_free(error);
    });
    return cairoDocument_;
}

std::shared_ptr<Image> PDFDocument::renderCairo(int pageNumber, double scale, int x, int y, int w,
                                                int h) const {
    PopplerPage* page = poppler_document_get_page(cairoDocument_, pageNumber - 1);
    if (!page)
        return nullptr;
    if (x < 0) {
        // The whole page, upright: the size seen once its rotation is applied.
        double width = 0, height = 0;
        poppler_page_get_size(page, &width, &height);
        x = y = 0;
        w = std::max(1, PDFPageGeometry::pixels(width, scale));
        h = std::max(1, PDFPageGeometry::pixels(height, scale));
    }
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
    cairo_t* cr = cairo_create(surface);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);
    cairo_translate(cr, -x, -y);
    cairo_scale(cr, scale, scale);
    poppler_page_render(page, cr);
    const bool drawn = cairo_status(cr) == CAIRO_STATUS_SUCCESS;
    cairo_destroy(cr);
    g_object_unref(page);
    if (!drawn || cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(surface);
        return nullptr;
    }
    cairo_surface_flush(surface);
    // Opaque on the white paper and never written again: shown from the surface's own memory.
    const auto* data = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    std::shared_ptr<const void> owner(surface, [](const void* s) {
        cairo_surface_destroy(static_cast<cairo_surface_t*>(const_cast<void*>(s)));
    });
    return Image::fromARGB32(w, h, stride, data, std::move(owner));
}

std::shared_ptr<Image> PDFDocument::renderSplash(int pageNumber, double scale, int x, int y, int w,
                                                 int h) const {
    std::unique_ptr<poppler::page> page(document_->create_page(pageNumber - 1));
    if (!page)
        return nullptr;
    poppler::page_renderer renderer;
    renderer.set_render_hint(poppler::page_renderer::antialiasing, true);
    renderer.set_render_hint(poppler::page_renderer::text_antialiasing, true);
    renderer.set_image_format(poppler::image::format_argb32);
    renderer.set_paper_color(0xffffffff);
    const double dpi = 72.0 * scale;
    // poppler's ARGB32 is cairo's layout, and opaque on the white paper: the image is shown from the
    // memory poppler drew into, with no copy and no conversion.
    auto rendered =
        std::make_shared<const poppler::image>(renderer.render_page(page.get(), dpi, dpi, x, y, w, h));
    if (!rendered->is_valid() || rendered->width() <= 0 || rendered->height() <= 0)
        return nullptr;
    // Read before the image takes the memory over: arguments are evaluated in no given order.
    const int width = rendered->width(), height = rendered->height(), stride = rendered->bytes_per_row();
    const auto* data = reinterpret_cast<const std::uint8_t*>(rendered->const_data());
    return Image::fromARGB32(width, height, stride, data, std::move(rendered));
}

} // namespace vx::platform::graphics
