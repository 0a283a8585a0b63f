/*
 * Draws a picture of an on-screen keyboard, three letter rows and a bottom row, and keeps the
 * process-wide flag for a hardware keyboard. Every size derives from the bounds, so the keys scale
 * with the view.
 */
#include "platform/ui/KeyboardHostView.hpp"

#include "platform/ui/Painter.hpp"
#include "platform/ui/TextMeasurer.hpp"

#include <string>
#include <vector>

namespace vx::platform::ui {

namespace {
// Main thread only, as every keyboard change.
bool hardwareKeyboard = false;
} // namespace

void KeyboardHostView::setHardwareKeyboard(bool hardware) {
    hardwareKeyboard = hardware;
}

bool KeyboardHostView::hasHardwareKeyboard() {
    return hardwareKeyboard;
}

KeyboardHostView::KeyboardHostView(Rect frame) : View(frame) {
    setBackgroundColor(Color::rgb(0.82, 0.835, 0.859));
}

void KeyboardHostView::draw(Painter& painter, Rect dirty) {
    View::draw(painter, dirty);
    const Rect b = bounds();
    const std::vector<std::string> rows[] = {{"Q", "W", "E", "R", "T", "Y", "U", "I", "O", "P"},
                                             {"A", "S", "D", "F", "G", "H", "J", "K", "L"},
                                             {"Z", "X", "C", "V", "B", "N", "M"}};
    const double gap = 6, top = 8;
    // Four key rows share the height left after the top inset and four gaps.
    const double rowHeight = (b.height() - top - 4 * gap) / 4;
    // Ten keys and eleven gaps span the width: 320 points gives (320 - 66) / 10 = 25.4 per key.
    const double keyWidth = (b.width() - gap * 11) / 10;
    const Color keyColor = Color::white(1);
    const Color special = Color::rgb(0.678, 0.702, 0.737);
    const Color shadow = Color::rgb(0.533, 0.541, 0.557);
    const TextStyle letter{Font::systemFont(rowHeight * 0.55), Color::black(), TextAlignment::Center,
                           LineBreakMode::Clip, 1};
    const TextStyle word{Font::systemFont(std::min(16.0, rowHeight * 0.4)), Color::black(),
                         TextAlignment::Center, LineBreakMode::Clip, 1};
    // Each key is a rounded rect over a shadow one point lower, with its label centred vertically
    // using the font's line height.
    auto key = [&](Rect r, const std::string& label, Color fill, const TextStyle& text) {
        painter.fillRoundedRect(r.offsetBy(0, 1), 5, shadow);
        painter.fillRoundedRect(r, 5, fill);
        const double th = TextMeasurer::lineHeight(text.font);
        painter.drawText(label, {r.x(), r.midY() - th / 2, r.width(), th}, text);
    };
    for (int i = 0; i < 3; ++i) {
        const auto& row = rows[i];
        const double width =
            static_cast<double>(row.size()) * keyWidth + static_cast<double>(row.size() - 1) * gap;
        // Shorter rows are centred by their own width.
        double x = (b.width() - width) / 2;
        const double y = top + i * (rowHeight + gap);
        if (i == 2) {
            // The third row also gets two wider special keys pinned to the left and right edges,
            // outside its centred letters.
            key({gap, y, keyWidth * 1.3, rowHeight}, "\u21E7", special, word);
            key({b.width() - gap - keyWidth * 1.3, y, keyWidth * 1.3, rowHeight}, "\u232B", special, word);
        }
        for (const auto& label : row) {
            key({x, y, keyWidth, rowHeight}, label, keyColor, letter);
            x += keyWidth + gap;
        }
    }
    const double y = top + 3 * (rowHeight + gap);
    const double side = keyWidth * 2.4;
    key({gap, y, side, rowHeight}, "123", special, word);
    // The space bar takes what remains between the two side keys and their gaps.
    key({gap * 2 + side, y, b.width() - 4 * gap - 2 * side, rowHeight}, "space", keyColor, word);
    key({b.width() - gap - side, y, side, rowHeight}, "return", special, word);
}

} // namespace vx::platform::ui
