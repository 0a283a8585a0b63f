// A PDF page as the reader draws it, against the bare poppler call it stands on:
//   bench_pdf [ROUNDS] [WIDTH] [ONLY]
// Writes a letter-size document of text and shapes (a few pages), then times, page after page and
// the three in turn (so a busy machine slows all three alike):
//   poppler     poppler::page_renderer::render_page at WIDTH pixels across, as renderPage calls it
//   renderPage  PDFDocument::renderPage at the same scale
//   on screen   the page at window width: its tiles drawn as the viewer's drawing queue draws them
//               (PDFViewTiled::drawTile, tiles of 1024 pixels), then painted into the window's
//               surface by the renderer's painter
// The first page is drawn once by each first and not counted (fonts, caches). Each result is kept
// until the next of its kind replaces it, as a page on screen is. Prints the median milliseconds, the
// ratio of each median to poppler's and the minor page faults per page.
// Before timing, the pixels are compared: renderPage's and the painted window's must equal poppler's.
// ONLY (a part of one name: poppler, renderPage, screen) times that one alone, for an instruction
// count of it:
//   valgrind --tool=callgrind --toggle-collect='*measured*' bench_pdf 6 1024 renderPage
#include "platform/graphics/Image.hpp"
#include "platform/graphics/PDFDocument.hpp"
#include "render/CairoPainter.hpp"
#include "viewers/PDFViewTiled.hpp"

#include <cairo-pdf.h>
#include <cairo.h>
#include <poppler/cpp/poppler-document.h>
#include <poppler/cpp/poppler-image.h>
#include <poppler/cpp/poppler-page-renderer.h>
#include <poppler/cpp/poppler-page.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using vx::platform::graphics::Image;
using vx::platform::graphics::PDFDocument;
using Clock = std::chrono::steady_clock;

constexpr double PageWidth = 612, PageHeight = 792; // letter, in points
constexpr int Pages = 4;
constexpr int TileSize = 1024;

// Text in three sizes, rules and filled shapes on every page: what a report looks like.
void writeDocument(const std::string& path) {
    cairo_surface_t* surface = cairo_pdf_surface_create(path.c_str(), PageWidth, PageHeight);
    cairo_t* cr = cairo_create(surface);
    for (int page = 0; page < Pages; ++page) {
        cairo_select_font_face(cr, "serif", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_BOLD);
        cairo_set_font_size(cr, 20);
        cairo_set_source_rgb(cr, 0.1, 0.1, 0.3);
        cairo_move_to(cr, 54, 70);
        cairo_show_text(cr, ("Quarterly report, part " + std::to_string(page + 1)).c_str());
        cairo_select_font_face(cr, "sans-serif", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
        cairo_set_font_size(cr, 10);
        cairo_set_source_rgb(cr, 0, 0, 0);
        for (int line = 0; line < 52; ++line) {
            cairo_move_to(cr, 54, 100 + line * 12.5);
            char text[160];
            std::snprintf(text, sizeof text,
                          "%d.%02d  The transfer of %d files moved %d MB between the two devices in %d.%d s; "
                          "every byte was compared.",
                          page + 1, line, 100 + line * 7, 3 + line, 1 + line % 9, line % 10);
            cairo_show_text(cr, text);
        }
        cairo_set_line_width(cr, 0.75);
        for (int rule = 0; rule < 6; ++rule) {
            cairo_move_to(cr, 54, 90 + rule * 130);
            cairo_line_to(cr, PageWidth - 54, 90 + rule * 130);
            cairo_stroke(cr);
        }
        for (int shape = 0; shape < 8; ++shape) {
            cairo_set_source_rgba(cr, 0.2 + 0.1 * shape, 0.5, 0.8 - 0.08 * shape, 0.8);
            cairo_arc(cr, 90 + shape * 62, 760, 20 + shape, 0, 2 * M_PI);
            cairo_fill(cr);
        }
        cairo_show_page(cr);
    }
    cairo_destroy(cr);
    cairo_surface_finish(surface);
    cairo_surface_destroy(surface);
}

long minorFaults() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_minflt;
}

// The call renderPage makes, with its settings.
poppler::image popplerPage(poppler::document& document, int number, double scale) {
    std::unique_ptr<poppler::page> page(document.create_page(number - 1));
    poppler::page_renderer renderer;
    renderer.set_render_hint(poppler::page_renderer::antialiasing, true);
    renderer.set_render_hint(poppler::page_renderer::text_antialiasing, true);
    renderer.set_image_format(poppler::image::format_argb32);
    renderer.set_paper_color(0xffffffff);
    return renderer.render_page(page.get(), 72.0 * scale, 72.0 * scale);
}

// The window: the page at window width, painted from its tiles.
struct Window {
    int width, height;
    cairo_surface_t* surface;
    Window(int w, int h)
        : width(w), height(h), surface(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h)) {}
    ~Window() { cairo_surface_destroy(surface); }
};

std::vector<std::shared_ptr<Image>> showPage(const vx::PDFDocumentRef& document, int number, double scale,
                                             Window& window) {
    std::vector<std::shared_ptr<Image>> tiles;
    std::vector<vx::platform::ui::Rect> rects;
    for (int y = 0; y < window.height; y += TileSize)
        for (int x = 0; x < window.width; x += TileSize) {
            const vx::platform::ui::Rect rect{double(x), double(y), double(TileSize), double(TileSize)};
            tiles.push_back(vx::PDFViewTiled::drawTile(document, number, scale, rect, 1.0, TileSize));
            rects.push_back(rect);
        }
    cairo_t* cr = cairo_create(window.surface);
    {
        vx::render::CairoPainter painter(cr);
        painter.fillRect({0, 0, double(window.width), double(window.height)},
                         vx::platform::ui::Color::white(1));
        for (std::size_t i = 0; i < tiles.size(); ++i)
            if (tiles[i])
                painter.drawImage(*tiles[i], rects[i]);
    }
    cairo_destroy(cr);
    cairo_surface_flush(window.surface);
    return tiles;
}

// Poppler's pixel (premultiplied ARGB32, opaque here) as R, G, B, A.
std::uint32_t popplerPixel(const poppler::image& image, int x, int y) {
    std::uint32_t v;
    std::memcpy(&v, image.const_data() + static_cast<std::size_t>(y) * image.bytes_per_row() + x * 4, 4);
    return v;
}

bool sameAsPoppler(const poppler::image& expected, const Image& image) {
    if (image.pixelWidth() != expected.width() || image.pixelHeight() != expected.height())
        return false;
    for (int y = 0; y < expected.height(); ++y)
        for (int x = 0; x < expected.width(); ++x) {
            const std::uint32_t v = popplerPixel(expected, x, y);
            const auto p = image.pixel(x, y);
            if (p[0] != ((v >> 16) & 0xFF) || p[1] != ((v >> 8) & 0xFF) || p[2] != (v & 0xFF) ||
                p[3] != v >> 24)
                return false;
        }
    return true;
}

bool windowSameAsPoppler(const poppler::image& expected, Window& window) {
    const unsigned char* data = cairo_image_surface_get_data(window.surface);
    const int stride = cairo_image_surface_get_stride(window.surface);
    const int h = std::min(window.height, expected.height()), w = std::min(window.width, expected.width());
    for (int y = 0; y < h; ++y)
        if (std::memcmp(data + static_cast<std::size_t>(y) * stride,
                        expected.const_data() + static_cast<std::size_t>(y) * expected.bytes_per_row(),
                        static_cast<std::size_t>(w) * 4) != 0)
            return false;
    return true;
}

// The measured work, a function of its own so that an instruction count can be limited to it
// (valgrind --tool=callgrind --toggle-collect='*measured*').
[[gnu::noinline]] bool measured(const std::function<bool(int)>& draw, int number) {
    return draw(number);
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

} // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;
    const int width = argc > 2 ? std::max(64, std::atoi(argv[2])) : 1024;
    const char* only = argc > 3 ? argv[3] : nullptr;
    std::string folder = (fs::temp_directory_path() / "vx-bench-pdf-XXXXXX").string();
    if (!::mkdtemp(folder.data()))
        return 1;
    const std::string path = folder + "/report.pdf";
    writeDocument(path);
    const double scale = width / PageWidth;
    const int height = static_cast<int>(std::ceil(PageHeight * scale));

    const auto document = PDFDocument::open(path);
    std::unique_ptr<poppler::document> bare(poppler::document::load_from_file(path));
    if (!document || !bare || document->pageCount() != Pages) {
        std::fprintf(stderr, "the document could not be opened\n");
        return 1;
    }
    Window window(width, height);

    // The same pixels first, on the first page (which also warms fonts and caches).
    {
        const poppler::image expected = popplerPage(*bare, 1, scale);
        const auto page = document->renderPage(1, scale);
        const auto tiles = showPage(document, 1, scale, window);
        if (!page || !sameAsPoppler(expected, *page) || !windowSameAsPoppler(expected, window)) {
            std::fprintf(stderr, "renderPage or the window differs from poppler's pixels\n");
            return 1;
        }
    }

    // The three in turn, each round starting with the next of them, so that neither the machine's
    // drift nor what the one before left in the allocator favours any.
    struct Kind {
        const char* name;
        std::function<bool(int)> draw;
        std::vector<double> ms;
        long faults = 0;
    };
    poppler::image keptPoppler;
    std::shared_ptr<Image> keptPage;
    std::vector<std::shared_ptr<Image>> keptTiles;
    std::vector<Kind> kinds;
    const auto add = [&kinds](const char* name, std::function<bool(int)> draw) {
        kinds.emplace_back();
        kinds.back().name = name;
        kinds.back().draw = std::move(draw);
    };
    add("poppler render_page (the bare call)", [&](int number) {
        keptPoppler = popplerPage(*bare, number, scale);
        return keptPoppler.is_valid();
    });
    add("PDFDocument::renderPage", [&](int number) {
        keptPage = document->renderPage(number, scale);
        return keptPage != nullptr;
    });
    add("on screen at window width (tiles, painted)", [&](int number) {
        keptTiles = showPage(document, number, scale, window);
        return !keptTiles.empty();
    });
    for (int round = 0; round < rounds; ++round) {
        const int number = 2 + round % (Pages - 1);
        for (std::size_t i = 0; i < kinds.size(); ++i) {
            Kind& kind = kinds[(round + i) % kinds.size()];
            if (only && std::strcmp(only, kind.name) != 0 && !std::strstr(kind.name, only))
                continue;
            const long before = minorFaults();
            const auto start = Clock::now();
            if (!measured(kind.draw, number))
                return 1;
            kind.ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
            kind.faults += minorFaults() - before;
        }
    }
    if (only) {
        for (const auto& kind : kinds)
            if (!kind.ms.empty())
                std::printf("%-44s %8.2f ms  %8.0f page faults a page\n", kind.name, median(kind.ms),
                            double(kind.faults) / rounds);
        fs::remove_all(folder);
        return 0;
    }
    const double base = median(kinds[0].ms);
    std::printf("letter page at %d x %d pixels, %d pages after the first, medians\n", width, height, rounds);
    for (const auto& kind : kinds)
        std::printf("%-44s %8.2f ms  %5.2fx poppler  %8.0f page faults a page\n", kind.name, median(kind.ms),
                    median(kind.ms) / base, double(kind.faults) / rounds);
    std::printf("goals: renderPage <= 1.2x, on screen <= 2x\n");
    fs::remove_all(folder);
    return 0;
}
