/*
 * Places and paints the slider's thumb: thumbCenter maps the value linearly onto the track between
 * the two half-thumbs. draw paints a grey track, a tinted part up to the thumb's centre, then a
 * shadowed white thumb with an outline.
 */
#include "platform/ui/Slider.hpp"

#include "platform/ui/Painter.hpp"
#include "platform/ui/Style.hpp"

namespace vx::platform::ui {

Point Slider::thumbCenter() const {
    const Rect b = bounds();
    const double span = b.width() - thumbSide;
    const double range = max_ - min_;
    // An empty range puts the thumb at the left end. With a width of 228 the span is 200, so a
    // value a quarter of the way through the range puts the centre at 14 + 50 = 64.
    const double f = range > 0 ? (value_ - min_) / range : 0;
    return {thumbSide / 2 + span * f, b.height() / 2};
}

void Slider::draw(Painter& painter, Rect dirty) {
    View::draw(painter, dirty);
    const Rect b = bounds();
    const Point c = thumbCenter();
    const double y = b.height() / 2 - 1;
    painter.fillRoundedRect({thumbSide / 2, y, b.width() - thumbSide, 2}, 1, Color::rgb(0.71, 0.71, 0.71));
    painter.fillRoundedRect({thumbSide / 2, y, c.x - thumbSide / 2, 2}, 1,
                            isEnabled() ? style::tint() : style::disabledText());
    const Rect thumb{c.x - thumbSide / 2, c.y - thumbSide / 2, thumbSide, thumbSide};
    painter.fillEllipse(thumb.offsetBy(0, 1.5), Color::rgb(0, 0, 0, 0.15));
    painter.fillEllipse(thumb, Color::white(1));
    painter.strokeRoundedRect(thumb, thumbSide / 2, 0.5, Color::rgb(0, 0, 0, 0.12));
}

} // namespace vx::platform::ui
