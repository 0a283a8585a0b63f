#pragma once

// The benches' PDF: letter pages that look like a report.
#include <cairo-pdf.h>
#include <cairo.h>

#include <cmath>
#include <cstdio>
#include <string>

namespace vx::bench {

constexpr double PageWidth = 612, PageHeight = 792; // letter, in points

// Text in three sizes, rules and filled shapes on every page: what a report looks like.
inline void writeReportPdf(const std::string& path, int pages) {
    cairo_surface_t* surface = cairo_pdf_surface_create(path.c_str(), PageWidth, PageHeight);
    cairo_t* cr = cairo_create(surface);
    for (int page = 0; page < pages; ++page) {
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

} // namespace vx::bench
