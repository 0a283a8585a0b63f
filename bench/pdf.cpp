// A PDF page as the reader draws it, against the bare poppler calls it stands on:
//   bench_pdf [ROUNDS] [WIDTH] [ONLY]
// Writes a letter-size document of text and shapes (a few pages), then times, page after page and
// all in turn (so a busy machine slows all alike):
//   splash      poppler::page_renderer::render_page at WIDTH pixels across (poppler's own rasteriser
//               through its C++ interface, which copies its bitmap once more)
//   cairo       poppler_page_render (poppler's cairo output, through its GLib interface) into an
//               image surface of the same size, painted white first
//   renderPage  PDFDocument::renderPage at the same scale
//   on screen   the page at window width: its tiles drawn as the viewer's drawing queue draws them
//               (PDFViewTiled::drawTile, tiles of 1024 pixels, the last ones only as large as what
//               they cover), then painted into the window's surface by the renderer's painter
//   page turn   a window WIDTH wide and two thirds as high shows the page fitted (about half of WIDTH
//               across); the two pages next to it are drawn and kept, the turn draws the next page
//               at the size shown and paints it centred, as the reader does
//   bare turn   the bare cairo call for one page at that shown size: the floor of a turn
// The first page is drawn once by each first and not counted (fonts, caches). Each result is kept
// until the next of its kind replaces it, as a page on screen is (a turn keeps three). Prints the
// median milliseconds, the ratio of each median to splash's and the minor page faults per page, and
// the turn against the bare turn.
// Before timing, the pixels are compared: renderPage's (with either renderer) and the painted
// windows' must equal the bare call's of that renderer, and cairo's must match splash's within
// antialiasing.
// ONLY (a part of one name) times that one alone, for an instruction count of it:
//   valgrind --tool=callgrind --toggle-collect='*measured*' bench_pdf 6 1024 renderPage
#include "ReportPdf.hpp"
#include "platform/graphics/Image.hpp"
#include "platform/graphics/PDFDocument.hpp"
#include "render/CairoPainter.hpp"
#include "support/PixelBlocks.hpp"
#include "viewers/PDFViewTiled.hpp"

#include <cairo-pdf.h>
#include <cairo.h>
#include <glib-object.h>
#include <poppler.h>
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
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

namespace fs = std::filesystem;
using vx::platform::graphics::Image;
using vx::platform::graphics::PDFDocument;
using vx::platform::graphics::PDFRenderer;
using Clock = std::chrono::steady_clock;

using vx::bench::PageHeight;
using vx::bench::PageWidth;
constexpr int Pages = 4;
constexpr int TileSize = 1024;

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

// The same page through poppler's cairo output, as a viewer on poppler-glib draws it.
struct CairoPage {
    cairo_surface_t* surface = nullptr;
    CairoPage() = default;
    CairoPage(PopplerDocument* document, int number, double scale, int width, int height)
        : surface(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height)) {
        PopplerPage* page = poppler_document_get_page(document, number - 1);
        cairo_t* cr = cairo_create(surface);
        cairo_set_source_rgb(cr, 1, 1, 1);
        cairo_paint(cr);
        cairo_scale(cr, scale, scale);
        poppler_page_render(page, cr);
        cairo_destroy(cr);
        g_object_unref(page);
        cairo_surface_flush(surface);
    }
    CairoPage(CairoPage&& other) noexcept : surface(std::exchange(other.surface, nullptr)) {}
    CairoPage& operator=(CairoPage&& other) noexcept {
        std::swap(surface, other.surface);
        return *this;
    }
    ~CairoPage() {
        if (surface)
            cairo_surface_destroy(surface);
    }
};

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
            const int w = std::min(TileSize, window.width - x), h = std::min(TileSize, window.height - y);
            const vx::platform::ui::Rect rect{double(x), double(y), double(w), double(h)};
            tiles.push_back(vx::PDFViewTiled::drawTile(document, number, scale, rect, 1.0, w, h));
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

// The reader's window turning to a page: the page is laid out to the window's width (view units),
// fitted by a zoom below 1 and centred on whole pixels; its one tile is drawn at the size shown and
// painted as the page view paints its tiles (the zoom on top of the tile's place in view units).
struct Turn {
    double pageScale; // points to view units: the page at window width
    double zoom;      // fitted
    int shownWidth, shownHeight;
    double x, y; // the page's place in the window
    static Turn fitted(int windowWidth, int windowHeight) {
        Turn t;
        t.pageScale = windowWidth / PageWidth;
        t.zoom = std::min(1.0, windowHeight / (PageHeight * t.pageScale));
        t.shownWidth = static_cast<int>(windowWidth * t.zoom + 0.5);
        t.shownHeight = static_cast<int>(PageHeight * t.pageScale * t.zoom + 0.5);
        t.x = std::floor((windowWidth - windowWidth * t.zoom) / 2);
        t.y = std::floor((windowHeight - PageHeight * t.pageScale * t.zoom) / 2);
        return t;
    }
};

std::shared_ptr<Image> turnTo(const vx::PDFDocumentRef& document, int number, const Turn& turn,
                              Window& window) {
    const int w = std::min(TileSize, turn.shownWidth), h = std::min(TileSize, turn.shownHeight);
    const double level = turn.zoom;
    auto tile = vx::PDFViewTiled::drawTile(document, number, turn.pageScale, {0, 0, w / level, h / level},
                                           level, w, h);
    cairo_t* cr = cairo_create(window.surface);
    {
        vx::render::CairoPainter painter(cr);
        painter.fillRect({0, 0, double(window.width), double(window.height)},
                         vx::platform::ui::Color::black());
        painter.save();
        painter.translate(turn.x, turn.y);
        painter.fillRect({0, 0, turn.shownWidth + 0.0, turn.shownHeight + 0.0},
                         vx::platform::ui::Color::white(1));
        painter.concat(vx::platform::ui::AffineTransform::makeScale(turn.zoom, turn.zoom));
        if (tile)
            painter.drawImage(*tile, {0, 0, tile->pixelWidth() / level, tile->pixelHeight() / level});
        painter.restore();
    }
    cairo_destroy(cr);
    cairo_surface_flush(window.surface);
    return tile;
}

// The same page, antialiased apart: 8-pixel blocks within `tolerance` (0 to 255) of each other on
// average, and no more than 3 % of them further than 24.
bool nearlySame(const Image& a, const Image& b, double tolerance) {
    if (a.pixelWidth() != b.pixelWidth() || a.pixelHeight() != b.pixelHeight())
        return false;
    const auto d = vx::tests::compareBlocks(a, b, 8);
    std::printf("cairo against splash: %.2f of 255 apart on average (8-pixel blocks), %.2f %% of blocks "
                "further than 24\n",
                d.mean, 100 * d.farShare);
    return d.mean < tolerance && d.farShare < 0.03;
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

// The window's rows from (x, y) against an image's, byte for byte.
bool windowShows(const Image& expected, Window& window, int x0, int y0) {
    cairo_surface_t* shown = expected.cairoSurface();
    const unsigned char* want = cairo_image_surface_get_data(shown);
    const int wantStride = cairo_image_surface_get_stride(shown);
    const unsigned char* data = cairo_image_surface_get_data(window.surface);
    const int stride = cairo_image_surface_get_stride(window.surface);
    const int h = std::min(window.height - y0, expected.pixelHeight());
    const int w = std::min(window.width - x0, expected.pixelWidth());
    bool same = true;
    for (int y = 0; y < h && same; ++y)
        same = std::memcmp(data + static_cast<std::size_t>(y + y0) * stride + x0 * 4,
                           want + static_cast<std::size_t>(y) * wantStride,
                           static_cast<std::size_t>(w) * 4) == 0;
    cairo_surface_destroy(shown);
    return same;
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
    vx::bench::writeReportPdf(path, Pages);
    const double scale = width / PageWidth;
    const int height = static_cast<int>(PageHeight * scale + 0.5);

    const auto document = PDFDocument::open(path);
    std::unique_ptr<poppler::document> bare(poppler::document::load_from_file(path));
    gchar* uri = g_filename_to_uri(path.c_str(), nullptr, nullptr);
    PopplerDocument* glib = poppler_document_new_from_file(uri, nullptr, nullptr);
    g_free(uri);
    if (!document || !bare || !glib || document->pageCount() != Pages) {
        std::fprintf(stderr, "the document could not be opened\n");
        return 1;
    }
    Window window(width, height);
    Window turnWindow(width, width * 2 / 3);
    const Turn turn = Turn::fitted(turnWindow.width, turnWindow.height);
    const double shownScale = turn.pageScale * turn.zoom;

    // The same pixels first, on the first page (which also warms fonts and caches).
    {
        const poppler::image expected = popplerPage(*bare, 1, scale);
        const auto splash = document->renderPage(1, scale, PDFRenderer::Splash);
        const auto page = document->renderPage(1, scale);
        const CairoPage bareCairo(glib, 1, scale, width, height);
        const auto bareImage = Image::fromCairoSurface(bareCairo.surface);
        const auto tiles = showPage(document, 1, scale, window);
        if (!splash || !sameAsPoppler(expected, *splash)) {
            std::fprintf(stderr, "renderPage with Splash differs from poppler-cpp's pixels\n");
            return 1;
        }
        if (!page || !bareImage || !windowShows(*bareImage, window, 0, 0) ||
            !windowShows(*page, window, 0, 0)) {
            std::fprintf(stderr, "renderPage or the window differs from poppler-glib's pixels\n");
            return 1;
        }
        if (!nearlySame(*page, *splash, 3.0)) {
            std::fprintf(stderr, "cairo's page is not splash's\n");
            return 1;
        }
        const auto shown = document->renderPage(1, shownScale);
        turnTo(document, 1, turn, turnWindow);
        if (!shown || shown->pixelWidth() != turn.shownWidth ||
            !windowShows(*shown, turnWindow, int(turn.x), int(turn.y))) {
            std::fprintf(stderr, "the turned-to page differs from the page drawn at the size shown\n");
            return 1;
        }
    }

    // All in turn, each round starting with the next of them, so that neither the machine's drift
    // nor what the one before left in the allocator favours any.
    struct Kind {
        const char* name;
        std::function<bool(int)> draw;
        std::vector<double> ms;
        long faults = 0;
    };
    poppler::image keptPoppler;
    CairoPage keptCairo, keptBareTurn;
    std::shared_ptr<Image> keptPage;
    std::vector<std::shared_ptr<Image>> keptTiles;
    std::deque<std::shared_ptr<Image>> keptTurns; // the page shown and its two neighbours
    std::vector<Kind> kinds;
    const auto add = [&kinds](const char* name, std::function<bool(int)> draw) {
        kinds.emplace_back();
        kinds.back().name = name;
        kinds.back().draw = std::move(draw);
    };
    add("splash: poppler-cpp render_page (bare)", [&](int number) {
        keptPoppler = popplerPage(*bare, number, scale);
        return keptPoppler.is_valid();
    });
    add("cairo: poppler-glib render (bare)", [&](int number) {
        keptCairo = CairoPage(glib, number, scale, width, height);
        return keptCairo.surface != nullptr;
    });
    add("PDFDocument::renderPage", [&](int number) {
        keptPage = document->renderPage(number, scale);
        return keptPage != nullptr;
    });
    add("on screen at window width (tiles, painted)", [&](int number) {
        keptTiles = showPage(document, number, scale, window);
        return !keptTiles.empty();
    });
    add("page turn (next page at the size shown)", [&](int number) {
        keptTurns.push_back(turnTo(document, number, turn, turnWindow));
        if (keptTurns.size() > 3)
            keptTurns.pop_front();
        return keptTurns.back() != nullptr;
    });
    add("bare turn: poppler-glib at the size shown", [&](int number) {
        keptBareTurn = CairoPage(glib, number, shownScale, turn.shownWidth, turn.shownHeight);
        return keptBareTurn.surface != nullptr;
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
    g_object_unref(glib);
    if (only) {
        for (const auto& kind : kinds)
            if (!kind.ms.empty())
                std::printf("%-44s %8.2f ms  %8.0f page faults a page\n", kind.name, median(kind.ms),
                            double(kind.faults) / rounds);
        fs::remove_all(folder);
        return 0;
    }
    const double base = median(kinds[0].ms);
    std::printf("letter page at %d x %d pixels (turns: shown at %d x %d in a %d x %d window), %d pages "
                "after the first, medians\n",
                width, height, turn.shownWidth, turn.shownHeight, turnWindow.width, turnWindow.height,
                rounds);
    for (const auto& kind : kinds)
        std::printf("%-44s %8.2f ms  %5.2fx splash  %8.0f page faults a page\n", kind.name, median(kind.ms),
                    median(kind.ms) / base, double(kind.faults) / rounds);
    std::printf("renderPage / bare cairo: %.2fx   page turn / bare turn: %.2fx\n",
                median(kinds[2].ms) / median(kinds[1].ms), median(kinds[4].ms) / median(kinds[5].ms));
    std::printf("goals: renderPage <= 1.2x the bare call it makes, on screen <= 2x, page turn <= 1.5x the "
                "bare turn\n");
    fs::remove_all(folder);
    return 0;
}
