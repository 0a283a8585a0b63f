#pragma once

#include "platform/graphics/Geometry.hpp"

#include <functional>
#include <string_view>

namespace vx::platform::ui {

// How much room a text takes in a font; deterministic by default so that layouts can be tested,
// replaceable by a host that draws real glyphs.
class TextMeasurer {
public:
    using Function =
        std::function<Size(std::string_view text, const Font& font, Size constraint, LineBreakMode mode)>;

    // The size of `text` laid out within `constraint` (0 = unlimited on that axis). The default:
    // every character is 0.5 em wide, a line is ceil(1.2 em) high, words wrap at spaces (a word
    // longer than the width breaks between characters), "\n" starts a line; empty text is 0 x 0.
    static Size measure(std::string_view text, const Font& font, Size constraint = {},
                        LineBreakMode mode = LineBreakMode::WordWrap);
    static double lineHeight(const Font& font);

    static void setFunction(Function function);
    static void resetFunction() { setFunction({}); }
};

} // namespace vx::platform::ui
