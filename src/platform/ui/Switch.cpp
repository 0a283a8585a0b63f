/*
 * Draws the switch as a rounded track with a round knob: green when on and half-transparent while
 * disabled, white with a separator outline when off, and the knob resting at the right or left end
 * to match.
 */
#include "platform/ui/Switch.hpp"

#include "platform/ui/Painter.hpp"
#include "platform/ui/Style.hpp"

#include <algorithm>

namespace vx::platform::ui {

void Switch::draw(Painter& painter, Rect dirty) {
    View::draw(painter, dirty);
    const Rect b = bounds();
    // A pill of the platform's proportions, left-aligned in the control's frame.
    const double h = std::min(b.height(), 31.0), w = std::min(b.width(), h * 1.65);
    const Rect track{0, (b.height() - h) / 2, w, h};
    const Color on = Color::rgb(0.204, 0.780, 0.349);
    if (on_) {
        painter.fillRoundedRect(track, h / 2, isEnabled() ? on : Color{on.red, on.green, on.blue, 0.5});
    } else {
        painter.fillRoundedRect(track, h / 2, Color::white(1));
        painter.strokeRoundedRect(track, h / 2, 1.5, style::separator());
    }
    const double knob = h - 4;
    // The knob is 4 points smaller than the track, which leaves a 2-point margin at whichever end
    // it rests.
    const double x = on_ ? track.maxX() - knob - 2 : track.x() + 2;
    const Rect thumb{x, track.y() + 2, knob, knob};
    // The shadow is the same ellipse dropped 1 point and drawn first, so the white knob covers all
    // of it but its lower edge.
    painter.fillEllipse(thumb.offsetBy(0, 1), Color::rgb(0, 0, 0, 0.15));
    painter.fillEllipse(thumb, Color::white(1));
    painter.strokeRoundedRect(thumb, knob / 2, 0.5, Color::rgb(0, 0, 0, 0.1));
}

} // namespace vx::platform::ui
