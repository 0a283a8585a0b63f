#include "platform/ui/Label.hpp"

#include "platform/ui/TextMeasurer.hpp"

namespace vx::platform::ui {

Label::Label(Rect frame) : View(frame) {
    setBackgroundColor(Color::white(1));
}

Size Label::sizeThatFits(Size size) const {
    if (numberOfLines_ == 1)
        return TextMeasurer::measure(text_, font_, {}, LineBreakMode::Clip);
    Size s = TextMeasurer::measure(text_, font_, {size.width, 0}, LineBreakMode::WordWrap);
    if (numberOfLines_ > 1)
        s.height = std::min(s.height, numberOfLines_ * TextMeasurer::lineHeight(font_));
    return s;
}

} // namespace vx::platform::ui
