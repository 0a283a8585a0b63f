/*
 * Streams plain text onto PDF pages. The constructor opens an A4 PDF surface, gives the printout a
 * font map and context of its own, and sets up one monospace layout wrapped to the width between
 * the margins. `add` holds back whatever follows the last LF and passes the whole lines before it
 * to `setLines`. `setLines` walks the laid-out lines, starting a new page whenever the next one
 * would cross the bottom margin. `finish` runs only once: it sets what is still held, ends the
 * last page and closes the file. The destructor releases everything in reverse order of creation.
 */
#include "render/TextPrintout.hpp"

#include <cairo-pdf.h>
#include <pango/pangocairo.h>

namespace vx::render {

TextPrintout::TextPrintout(const std::string& path)
    : surface_(cairo_pdf_surface_create(path.c_str(), pageWidth, pageHeight)), cr_(cairo_create(surface_)),
      fonts_(pango_cairo_font_map_new()), context_(pango_font_map_create_context(fonts_)) {
    pango_cairo_update_context(cr_, context_);
    layout_ = pango_layout_new(context_);
    PangoFontDescription* font = pango_font_description_new();
    pango_font_description_set_family(font, "DejaVu Sans Mono");
    pango_font_description_set_absolute_size(font, fontSize * PANGO_SCALE);
    pango_layout_set_font_description(layout_, font);
    pango_font_description_free(font);
    // Wrap width: 595 − 2 × 36 = 523 points, in pango units.
    pango_layout_set_width(layout_, static_cast<int>((pageWidth - 2 * margin) * PANGO_SCALE));
    pango_layout_set_wrap(layout_, PANGO_WRAP_WORD_CHAR);
    cairo_set_source_rgb(cr_, 0, 0, 0);
}

TextPrintout::~TextPrintout() {
    g_object_unref(layout_);
    g_object_unref(context_);
    g_object_unref(fonts_);
    cairo_destroy(cr_);
    cairo_surface_destroy(surface_);
}

void TextPrintout::add(std::string_view text) {
    // For the pieces "ab\ncd" and then "e\n": the first call sets the earlier held text plus "ab"
    // and holds "cd"; the second sets "cde" and holds nothing.
    const auto end = text.rfind('\n');
    if (end == std::string_view::npos) {
        held_.append(text);
        return;
    }
    // Whole lines only: the layout would end a line cut between two pieces.
    held_.append(text.substr(0, end));
    setLines(held_);
    held_.assign(text.substr(end + 1));
}

void TextPrintout::setLines(const std::string& lines) {
    pango_layout_set_text(layout_, lines.data(), static_cast<int>(lines.size()));
    PangoLayoutIter* line = pango_layout_get_iter(layout_);
    // A do-while, because a layout of empty text still has one line: an empty line moves `y_` down
    // by a line's height.
    do {
        PangoRectangle extent;
        pango_layout_iter_get_line_extents(line, nullptr, &extent);
        const double height = static_cast<double>(extent.height) / PANGO_SCALE;
        // A break happens only when the line would pass 842 − 36 = 806 and the page already has
        // something on it. A line taller than the page is drawn on a fresh page rather than
        // breaking page after page.
        if (y_ + height > pageHeight - margin && y_ > margin) {
            cairo_show_page(cr_);
            ++pages_;
            y_ = margin;
        }
        // The baseline's distance below the line's top: `show_layout_line` puts the baseline, not
        // the top, at the current point.
        const double baseline =
            static_cast<double>(pango_layout_iter_get_baseline(line) - extent.y) / PANGO_SCALE;
        cairo_move_to(cr_, margin, y_ + baseline);
        pango_cairo_show_layout_line(cr_, pango_layout_iter_get_line_readonly(line));
        y_ += height;
    } while (pango_layout_iter_next_line(line));
    pango_layout_iter_free(line);
}

// Later calls only report the status. Text held without a closing LF is printed as the last line.
bool TextPrintout::finish() {
    if (!finished_) {
        finished_ = true;
        if (!held_.empty())
            setLines(held_);
        held_.clear();
        cairo_show_page(cr_);
        cairo_surface_finish(surface_);
    }
    return cairo_surface_status(surface_) == CAIRO_STATUS_SUCCESS &&
           cairo_status(cr_) == CAIRO_STATUS_SUCCESS;
}

} // namespace vx::render
