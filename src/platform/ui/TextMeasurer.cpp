/*
 * Measures text with the function installed through setFunction, or while none is set with a
 * fixed-width estimate. The estimate gives every character half the font's point size and splits
 * the text on newlines. Given a positive width and a wrapping mode, it breaks lines greedily at
 * spaces and splits words longer than a line between characters. Width and height are clamped to
 * any positive dimension of the constraint.
 */
#include "platform/ui/TextMeasurer.hpp"
#include "platform/foundation/AsciiText.hpp"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace vx::platform::ui {

namespace {

// A function-local static, created on first use and shared by every caller.
TextMeasurer::Function& custom() {
    static TextMeasurer::Function f;
    return f;
}

Size defaultMeasure(std::string_view text, const Font& font, Size constraint, LineBreakMode mode) {
    if (text.empty())
        return {};
    const double charWidth = font.pointSize * 0.5;
    // A zero or negative constraint dimension means no limit.
    const double maxWidth = constraint.width > 0 ? constraint.width : 0;
    const bool wraps =
        maxWidth > 0 && (mode == LineBreakMode::WordWrap || mode == LineBreakMode::CharacterWrap);
    // Characters per line, at least one: a 20-point font (10 points a character) in 55 points
    // allows 5.
    const std::size_t perLine =
        wraps ? std::max<std::size_t>(1, static_cast<std::size_t>(std::floor(maxWidth / charWidth))) : 0;
    std::size_t lines = 0;
    std::size_t widest = 0;
    std::size_t start = 0;
    // Using <= lets a trailing newline count as an empty last line, so "ab\n" measures as two
    // lines.
    while (start <= text.size()) {
        const std::size_t end = std::min(text.find('\n', start), text.size());
        const std::string_view paragraph = text.substr(start, end - start);
        if (!wraps) {
            ++lines;
            widest = std::max(widest, platform::foundation::utf8Length(paragraph));
        } else {
            // Greedy word wrap by characters.
            std::size_t current = 0;
            std::size_t paragraphLines = 1;
            std::size_t pos = 0;
            while (pos < paragraph.size()) {
                std::size_t next = paragraph.find(' ', pos);
                if (next == std::string_view::npos)
                    next = paragraph.size();
                std::size_t word = platform::foundation::utf8Length(paragraph.substr(pos, next - pos));
                const std::size_t needed = current == 0 ? word : current + 1 + word;
                if (needed <= perLine) {
                    current = needed;
                } else if (current > 0 && word <= perLine) {
                    widest = std::max(widest, current);
                    ++paragraphLines;
                    current = word;
                } else {
                    // The word itself is too long: it starts a line and breaks between characters.
                    if (current > 0) {
                        widest = std::max(widest, current);
                        ++paragraphLines;
                    }
                    // A word that does not fit alone spills over (word − 1) / perLine further
                    // lines; with 5 per line a 12-character word adds 2 lines, fills 5 columns and
                    // leaves 2 characters on its last line.
                    const std::size_t extra = (word - 1) / perLine;
                    paragraphLines += extra;
                    if (extra > 0)
                        widest = std::max(widest, perLine);
                    current = word - extra * perLine;
                }
                // Skips the separating space; a further space forms an empty word that still takes
                // a column.
                pos = next + 1;
            }
            widest = std::max(widest, current);
            lines += paragraphLines;
        }
        if (end == text.size())
            break;
        start = end + 1;
    }
    double width = static_cast<double>(widest) * charWidth;
    if (maxWidth > 0)
        width = std::min(width, maxWidth);
    double height = static_cast<double>(lines) * TextMeasurer::lineHeight(font);
    if (constraint.height > 0)
        height = std::min(height, constraint.height);
    return {width, height};
}

} // namespace

Size TextMeasurer::measure(std::string_view text, const Font& font, Size constraint, LineBreakMode mode) {
    // An empty installed function counts as unset, so the estimate applies.
    if (custom())
        return custom()(text, font, constraint, mode);
    return defaultMeasure(text, font, constraint, mode);
}

double TextMeasurer::lineHeight(const Font& font) {
    // The line height is 1.2 times the point size rounded up: 17 points gives 21.
    return std::ceil(font.pointSize * 1.2);
}

void TextMeasurer::setFunction(Function function) {
    // Replaces the function for all later measurements; an empty one brings back the estimate.
    custom() = std::move(function);
}

} // namespace vx::platform::ui
