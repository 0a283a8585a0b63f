/*
 * Sizes, places and draws a Label's text. sizeThatFits and textRect both measure through
 * TextMeasurer with the same line rules, and textRect adds vertical centring inside the bounds.
 * draw paints the view's own background first, then an optional shadow copy, then the text, both
 * in the box that textRect gives.
 */
#include "platform/ui/Label.hpp"

#include "platform/ui/Painter.hpp"
#include "platform/ui/TextMeasurer.hpp"

#include <algorithm>

namespace vx::platform::ui {

Label::Label(Rect frame) : View(frame) {
    setBackgroundColor(Color::white(1));
}

Size Label::sizeThatFits(Size size) const {
    // One line ignores the offered size and measures unwrapped. Zero lines wrap to the offered
    // width with no cap. More lines are capped: 3 lines at a 20-point line height give at most 60.
    if (numberOfLines_ == 1)
        return TextMeasurer::measure(text_, font_, {}, LineBreakMode::Clip);
    Size s = TextMeasurer::measure(text_, font_, {size.width, 0}, LineBreakMode::WordWrap);
    if (numberOfLines_ > 1)
        s.height = std::min(s.height, numberOfLines_ * TextMeasurer::lineHeight(font_));
    return s;
}

Rect Label::textRect() const {
    const Rect b = bounds();
    const bool wraps = numberOfLines_ != 1;
    Size s = TextMeasurer::measure(text_, font_, {wraps ? b.width() : 0, 0},
                                   wraps ? LineBreakMode::WordWrap : LineBreakMode::Clip);
    if (numberOfLines_ > 0)
        s.height = std::min(s.height, numberOfLines_ * TextMeasurer::lineHeight(font_));
    const double h = std::min(s.height, b.height());
    // Centred vertically: bounds 44 high with text 20 high put the box 12 below the top.
    return {b.x(), b.y() + (b.height() - h) / 2, b.width(), h};
}

void Label::draw(Painter& painter, Rect dirty) {
    View::draw(painter, dirty);
    if (text_.empty())
        return;
    const Rect box = textRect();
    TextStyle style{font_, textColor_, alignment_, lineBreakMode_, numberOfLines_};
    // The shadow goes down first so the text covers it, and only while its colour has some alpha.
    if (shadowColor_.alpha > 0) {
        TextStyle shadow = style;
        shadow.color = shadowColor_;
        painter.drawText(text_, box.offsetBy(shadowOffset_.width, shadowOffset_.height), shadow);
    }
    painter.drawText(text_, box, style);
}

} // namespace vx::platform::ui
