#pragma once

#include "platform/graphics/Geometry.hpp"

#include <string_view>

typedef struct _cairo cairo_t;

namespace vx::render {

namespace ui = platform::ui;

// Text through pango: one way of laying text out for measuring and for drawing, so that what the
// UI model measures is what the painter draws. Fonts: DejaVu Sans, fontconfig falling back to Noto
// CJK for Chinese, Japanese and Korean. Main thread.
class TextLayout {
public:
    static constexpr const char* family = "DejaVu Sans";

    // The size of the text within the constraint (0: unlimited on that axis).
    static ui::Size measure(std::string_view text, const ui::Font& font, ui::Size constraint,
                            ui::LineBreakMode mode);
    // Draws the text in the box's top part (the caller centres it vertically), clipped to the box.
    static void draw(cairo_t* cr, std::string_view text, ui::Rect box, const ui::Font& font, ui::Color color,
                     ui::TextAlignment alignment, ui::LineBreakMode mode, int numberOfLines);
    // Makes the UI model measure through this layout (undone by TextMeasurer::resetFunction).
    static void installAsMeasurer();
};

} // namespace vx::render
