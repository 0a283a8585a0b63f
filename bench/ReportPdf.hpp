/*
 * Writes benchmark PDFs through cairo's PDF surface, one function per kind of page. Each function
 * creates a surface and a context, draws every page and ends it with cairo_show_page, then
 * destroys the context, finishes the surface and destroys it. The functions share only the
 * page-size constants.
 */
#pragma once

// The benches' PDFs: letter pages that look like a report, landscape pages of small text in two
// columns, and pages that are mostly a photograph.
#include <cairo-pdf.h>
#include <cairo.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>

namespace vx::bench {

constexpr double PageWidth = 612, PageHeight = 792; // letter, in points

// Text in three sizes, rules and filled shapes on every page: what a report looks like.
inline void writeReportPdf(const std::string& path, int pages) {
    cairo_surface_t* surface = cairo_pdf_surface_create(path.c_str(), PageWidth, PageHeight);
    cairo_t* cr = cairo_create(surface);
    for (int page = 0; page < pages; ++page) {
        // The heading font and size are chosen again on every page, because the body text below
        // switches the context to 10-pt sans-serif.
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
            // snprintf cuts anything longer than 159 characters, so the buffer cannot overflow.
            std::snprintf(text, sizeof text,
                          "%d.%02d  The transfer of %d files moved %d MB between the two devices in %d.%d s; "
                          "every byte was compared.",
                          page + 1, line, 100 + line * 7, 3 + line, 1 + line % 9, line % 10);
            cairo_show_text(cr, text);
        }
        cairo_set_line_width(cr, 0.75);
        for (int rule = 0; rule < 6; ++rule) {
            // Six rules at y 90, 220 … 740, each running from x 54 to 558.
            cairo_move_to(cr, 54, 90 + rule * 130);
            cairo_line_to(cr, PageWidth - 54, 90 + rule * 130);
            cairo_stroke(cr);
        }
        for (int shape = 0; shape < 8; ++shape) {
            // The colour shifts with each shape: shape 0 is (0.2, 0.5, 0.8) and shape 7 is (0.9,
            // 0.5, 0.24), both at alpha 0.8.
            cairo_set_source_rgba(cr, 0.2 + 0.1 * shape, 0.5, 0.8 - 0.08 * shape, 0.8);
            // The circle centres run from x 90 to 524 along y 760, and the radii grow from 20 to
            // 27.
            cairo_arc(cr, 90 + shape * 62, 760, 20 + shape, 0, 2 * M_PI);
            cairo_fill(cr);
        }
        cairo_show_page(cr);
    }
    cairo_destroy(cr);
    // Finishing the surface writes the rest of the file, after the context has let go of it and
    // before the surface is freed.
    cairo_surface_finish(surface);
    cairo_surface_destroy(surface);
}

constexpr double A4Long = 842, A4Short = 595; // points

// A4 landscape, two columns of 8.5-pt text: a page that changes nearly every pixel row of the window.
inline void writeColumnsPdf(const std::string& path, int pages) {
    cairo_surface_t* surface = cairo_pdf_surface_create(path.c_str(), A4Long, A4Short);
    cairo_t* cr = cairo_create(surface);
    // The font and colour are set once, since cairo_show_page leaves the context's state as it
    // was.
    cairo_select_font_face(cr, "sans-serif", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(cr, 8.5);
    cairo_set_source_rgb(cr, 0, 0, 0);
    const char* words[] = {"transfer", "of", "the", "folder", "between", "devices", "moved", "every",
                           "byte", "and", "compared", "it", "again", "after", "each", "part"};
    for (int page = 0; page < pages; ++page) {
        for (int column = 0; column < 2; ++column)
            for (int line = 0; line < 50; ++line) {
                std::string text;
                for (int word = 0; text.size() < 84; ++word)
                    text += std::string(words[(page * 7 + column * 5 + line * 3 + word * 11) % 16]) + " ";
                // The second column starts at x 431, and the 50th line sits at y 549.6, inside the
                // 595-pt height.
                cairo_move_to(cr, 36 + column * 395, 40 + line * 10.4);
                cairo_show_text(cr, text.c_str());
            }
        cairo_show_page(cr);
    }
    cairo_destroy(cr);
    cairo_surface_finish(surface);
    cairo_surface_destroy(surface);
}

// Pages of `width` x `height` points, each a photograph-like picture (smooth colour with fine
// detail, its own on every page) with a caption below.
inline void writePicturesPdf(const std::string& path, int pages, double width, double height) {
    cairo_surface_t* surface = cairo_pdf_surface_create(path.c_str(), width, height);
    cairo_t* cr = cairo_create(surface);
    // For letter pages this gives 1080 x 1344 pixels, painted at half scale into 540 x 672 points.
    const int pw = static_cast<int>(width - 72) * 2, ph = static_cast<int>(height - 120) * 2; // 144 dpi
    for (int page = 0; page < pages; ++page) {
        cairo_surface_t* photo = cairo_image_surface_create(CAIRO_FORMAT_RGB24, pw, ph);
        auto* data = cairo_image_surface_get_data(photo);
        // Rows are addressed through the stride, which may be wider than four bytes times the
        // width.
        const int stride = cairo_image_surface_get_stride(photo);
        for (int y = 0; y < ph; ++y)
            for (int x = 0; x < pw; ++x) {
                const double u = double(x) / pw, v = double(y) / ph;
                // The ring frequency depends on page % 9 and the phase on the page number, so each
                // page's picture differs.
                const double ring = 0.5 + 0.5 * std::sin((u * u + v * v) * (30 + page % 9) + page);
                const auto r = std::uint8_t(255 * (0.6 * u + 0.4 * ring));
                // The (x·7 + y·13 + page) % 17 term adds the fine, pixel-level detail.
                const auto g = std::uint8_t(255 * (0.5 * v + 0.3 * ring + 0.2 * ((x * 7 + y * 13 + page) % 17) / 17.0));
                const auto b = std::uint8_t(255 * (0.7 * (1 - u) * v + 0.3 * ring));
                *reinterpret_cast<std::uint32_t*>(data + y * stride + x * 4) = (r << 16) | (g << 8) | b;
            }
        // cairo has to be told after pixels are written directly into the image data, before the
        // image is used as a source.
        cairo_surface_mark_dirty(photo);
        cairo_save(cr);
        cairo_translate(cr, 36, 48);
        // The translation comes first, so the picture's corner lands at (36, 48) in points before
        // the halving.
        cairo_scale(cr, 0.5, 0.5);
        cairo_set_source_surface(cr, photo, 0, 0);
        cairo_paint(cr);
        cairo_restore(cr);
        // The page's picture is freed once it has been painted; cairo_paint has already recorded
        // it.
        cairo_surface_destroy(photo);
        cairo_select_font_face(cr, "serif", CAIRO_FONT_SLANT_ITALIC, CAIRO_FONT_WEIGHT_NORMAL);
        cairo_set_font_size(cr, 11);
        cairo_set_source_rgb(cr, 0.2, 0.2, 0.2);
        cairo_move_to(cr, 36, height - 44);
        cairo_show_text(cr, ("Figure " + std::to_string(page + 1) + ": the garden in the evening light").c_str());
        cairo_show_page(cr);
    }
    cairo_destroy(cr);
    cairo_surface_finish(surface);
    cairo_surface_destroy(surface);
}

} // namespace vx::bench
