/*
 * Draws the status strip and supplies its clock text. The time comes from one process-wide string
 * that setFixedTime pins; while that string is empty, timeText formats the local clock as hours
 * and minutes. Drawing runs left to right: five rising signal bars and a carrier label, then the
 * centred time, then a battery at the right edge. A spinner appears left of the battery only while
 * the shared application reports network activity.
 */
#include "platform/ui/StatusBar.hpp"

#include "platform/ui/Application.hpp"
#include "platform/ui/Painter.hpp"

#include <cmath>
#include <ctime>

namespace vx::platform::ui {

namespace {

// A function-local static, so one pinned time is shared by every status bar and is built on first
// use rather than at static initialisation.
std::string& fixedTime() {
    static std::string text;
    return text;
}

} // namespace

StatusBar::StatusBar(Rect frame) : View(frame) {
    setUserInteractionEnabled(false);
    setAutoresizingMask(FlexibleWidth);
}

void StatusBar::setFixedTime(std::string text) {
    fixedTime() = std::move(text);
}

std::string StatusBar::timeText() {
    if (!fixedTime().empty())
        return fixedTime();
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    // Sixteen bytes hold the five characters of "%H:%M" output and its terminator with room to
    // spare, and strftime writes no more than sizeof buffer.
    char buffer[16];
    std::strftime(buffer, sizeof buffer, "%H:%M", &local);
    return buffer;
}

void StatusBar::draw(Painter& painter, Rect) {
    const Rect b = bounds();
    painter.fillRect(b, Color::black());
    const Color ink = Color::white(1);
    const Font small = Font::systemFont(12);
    const Font bold = Font::boldSystemFont(12);
    const double y = 3, h = 15;
    // Signal bars, then the carrier.
    for (int i = 0; i < 5; ++i) {
        // Bars grow by 2 points from 3, so i = 0 gives 3 and i = 4 gives 11. Each is
        // bottom-aligned at y + 12 = 15 and placed 4 points apart from x = 6.
        const double bh = 3 + i * 2;
        painter.fillRect({6.0 + i * 4, y + 12 - bh, 3, bh}, ink);
    }
    painter.drawText("Vantorilex", {28, y, 120, h},
                     {small, ink, TextAlignment::Left, LineBreakMode::Clip, 1});
    // The time's rectangle spans the whole bar, so centred text lands mid-screen whatever is drawn
    // at the sides.
    painter.drawText(timeText(), {0, y, b.width(), h},
                     {bold, ink, TextAlignment::Center, LineBreakMode::Clip, 1});
    // Battery: outline, charge, knob.
    const Rect battery{b.width() - 32, 5, 24, 10};
    painter.strokeRoundedRect(battery, 2, 1, ink);
    // The charge fill is a fixed 17 of the outline's inner width; nothing here reads a battery
    // level.
    painter.fillRect({battery.x() + 2, battery.y() + 2, 17, 6}, ink);
    painter.fillRect({battery.maxX(), 8, 2, 4}, ink);
    if (Application::sharedApplication().isNetworkActivityIndicatorVisible()) {
        const Point c{b.width() - 46, 10};
        for (int i = 0; i < 8; ++i) {
            // Eight spokes a quarter turn of pi apart run from radius 2.5 to 5.5. Alpha rises from
            // 0.3 at i = 0 to 1.0 at i = 7, giving the spinner its fading tail.
            const double a = i * 3.14159265358979 / 4;
            painter.strokeLine({c.x + 2.5 * std::cos(a), c.y + 2.5 * std::sin(a)},
                               {c.x + 5.5 * std::cos(a), c.y + 5.5 * std::sin(a)}, 1.2,
                               Color::white(1, 0.3 + 0.7 * i / 7.0));
        }
    }
}

} // namespace vx::platform::ui
