/*
 * Lays text out through pango in one shared way, so that measuring and drawing agree. `configure`
 * turns a font, a width, a line-break mode and a line count into layout settings, and `setOptions`
 * turns hinting off so metrics do not change with the scale drawn at. `measure` uses one context
 * made once and returns the logical extents rounded up and capped by the constraint. `draw` builds
 * a layout on the caller's cairo context with the same options and settings, aligns it and clips
 * it to the box. `installAsMeasurer` hands `measure` to `TextMeasurer`, so the UI model's sizes
 * come from this same path.
 */
#include "render/TextLayout.hpp"

#include "platform/ui/TextMeasurer.hpp"

#include <pango/pangocairo.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>

namespace vx::render {

namespace {

// Deleter for `LayoutPtr`: drops the GObject reference when the layout leaves scope, so every
// return path releases it.
struct ObjectUnref {
    void operator()(void* object) const { g_object_unref(object); }
};
using LayoutPtr = std::unique_ptr<PangoLayout, ObjectUnref>;

// Metrics that do not depend on the scale drawn at: the same numbers for measuring and drawing.
void setOptions(PangoContext* context) {
    cairo_font_options_t* options = cairo_font_options_create();
    // With metric hinting off, glyph advances are not rounded to device pixels, so a width
    // measured at scale 1 matches the width drawn at scale 2.
    cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
    cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
    cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY);
    pango_cairo_context_set_font_options(context, options);
    cairo_font_options_destroy(options);
}

PangoContext* measuringContext() {
    // Made on the first call and kept for the rest of the run; every `measure` call shares it.
    static PangoContext* context = [] {
        PangoContext* c = pango_font_map_create_context(pango_cairo_font_map_get_default());
        setOptions(c);
        return c;
    }();
    return context;
}

void applyFont(PangoLayout* layout, const ui::Font& font) {
    PangoFontDescription* description = pango_font_description_new();
    pango_font_description_set_family(description, TextLayout::family);
    pango_font_description_set_weight(description, font.bold ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL);
    // An absolute size is given in device units times `PANGO_SCALE`: a 12-point font becomes 12 ×
    // 1024 = 12288.
    pango_font_description_set_absolute_size(description, font.pointSize * PANGO_SCALE);
    pango_layout_set_font_description(layout, description);
    pango_font_description_free(description);
}

bool wraps(ui::LineBreakMode mode) {
    return mode == ui::LineBreakMode::WordWrap || mode == ui::LineBreakMode::CharacterWrap;
}

// Lays the text out as a label would: wrapping modes wrap at the width, truncating modes put an
// ellipsis where the lines run out, clipping lays one unbroken line per paragraph.
void configure(PangoLayout* layout, std::string_view text, const ui::Font& font, double width,
               ui::LineBreakMode mode, int numberOfLines) {
    applyFont(layout, font);
    pango_layout_set_text(layout, text.data(), static_cast<int>(text.size()));
    const bool truncates =
        mode == ui::LineBreakMode::HeadTruncation || mode == ui::LineBreakMode::TailTruncation;
    // A width of -1 turns wrapping off, and no ellipsis is set on this path, so each paragraph is
    // one unbroken line.
    if (width <= 0 || mode == ui::LineBreakMode::Clip) {
        pango_layout_set_width(layout, -1);
        return;
    }
    // Points to pango units, truncated: a 100.5-point width becomes 102912.
    pango_layout_set_width(layout, static_cast<int>(width * PANGO_SCALE));
    pango_layout_set_wrap(layout,
                          mode == ui::LineBreakMode::CharacterWrap ? PANGO_WRAP_CHAR : PANGO_WRAP_WORD_CHAR);
    if (truncates) {
        pango_layout_set_ellipsize(layout, mode == ui::LineBreakMode::HeadTruncation ? PANGO_ELLIPSIZE_START
                                                                                     : PANGO_ELLIPSIZE_END);
        // A negative height caps the line count, and the ellipsis goes on the last line kept; 0
        // lines becomes -1, a single truncated line.
        pango_layout_set_height(layout, -std::max(1, numberOfLines));
    } else if (wraps(mode) && numberOfLines > 0) {
        pango_layout_set_ellipsize(layout, PANGO_ELLIPSIZE_END);
        pango_layout_set_height(layout, -numberOfLines);
    }
}

// Logical extents include line spacing, unlike ink extents; the result is rounded up to whole
// points: 4200 units / 1024 ≈ 4.1 → 5.
ui::Size logicalSize(PangoLayout* layout) {
    PangoRectangle logical;
    pango_layout_get_extents(layout, nullptr, &logical);
    return {std::ceil(static_cast<double>(logical.width) / PANGO_SCALE),
            std::ceil(static_cast<double>(logical.height) / PANGO_SCALE)};
}

} // namespace

ui::Size TextLayout::measure(std::string_view text, const ui::Font& font, ui::Size constraint,
                             ui::LineBreakMode mode) {
    if (text.empty())
        return {};
    LayoutPtr layout(pango_layout_new(measuringContext()));
    // Measuring asks how much room the whole text wants: truncating modes truncate only at a width.
    configure(layout.get(), text, font, wraps(mode) ? constraint.width : 0, mode, 0);
    ui::Size size = logicalSize(layout.get());
    // Capping, for example: a text 240 points wide under a 200-point constraint reports 200.
    if (constraint.width > 0)
        size.width = std::min(size.width, constraint.width);
    if (constraint.height > 0)
        size.height = std::min(size.height, constraint.height);
    return size;
}

void TextLayout::draw(cairo_t* cr, std::string_view text, ui::Rect box, const ui::Font& font, ui::Color color,
                      ui::TextAlignment alignment, ui::LineBreakMode mode, int numberOfLines) {
    if (text.empty() || box.width() <= 0 || box.height() <= 0)
        return;
    LayoutPtr layout(pango_cairo_create_layout(cr));
    // A layout made from `cr` has a context of its own, so the options are set on it again;
    // `pango_cairo_update_layout` then picks up `cr`'s current transform.
    setOptions(pango_layout_get_context(layout.get()));
    pango_cairo_update_layout(cr, layout.get());
    configure(layout.get(), text, font, box.width(), mode, numberOfLines);
    double x = box.x();
    // The width is positive only when `configure` set one, and then pango aligns within it.
    // Otherwise the offset is worked out here: box 100 wide, text 40, Center → x += 30, Right → x
    // += 60. Text wider than the box gets a negative offset and is clipped.
    const bool laidToWidth = pango_layout_get_width(layout.get()) > 0;
    if (laidToWidth) {
        pango_layout_set_alignment(layout.get(), alignment == ui::TextAlignment::Center  ? PANGO_ALIGN_CENTER
                                                 : alignment == ui::TextAlignment::Right ? PANGO_ALIGN_RIGHT
                                                                                         : PANGO_ALIGN_LEFT);
    } else {
        const double w = logicalSize(layout.get()).width;
        if (alignment == ui::TextAlignment::Center)
            x += (box.width() - w) / 2;
        else if (alignment == ui::TextAlignment::Right)
            x += box.width() - w;
    }
    // The save/restore pair keeps the clip and the colour from reaching whatever the painter draws
    // next.
    cairo_save(cr);
    cairo_rectangle(cr, box.x(), box.y(), box.width(), box.height());
    cairo_clip(cr);
    cairo_set_source_rgba(cr, color.red, color.green, color.blue, color.alpha);
    // `pango_cairo_show_layout` puts the layout's top-left corner at the current point, so this is
    // the box's top edge.
    cairo_move_to(cr, x, box.y());
    pango_cairo_show_layout(cr, layout.get());
    cairo_restore(cr);
}

void TextLayout::installAsMeasurer() {
    ui::TextMeasurer::setFunction(&TextLayout::measure);
}

} // namespace vx::render
