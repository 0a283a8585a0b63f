#include "platform/ui/ActivityIndicatorView.hpp"

namespace vx::platform::ui {

ActivityIndicatorView::ActivityIndicatorView(ActivityIndicatorStyle style)
    : View({0, 0, sideFor(style), sideFor(style)}), style_(style) {
    setHidden(true);
    setOpaque(false);
}

void ActivityIndicatorView::setStyle(ActivityIndicatorStyle style) {
    style_ = style;
    const Rect f = frame();
    setFrame({f.x(), f.y(), sideFor(style), sideFor(style)});
}

void ActivityIndicatorView::startAnimating() {
    animating_ = true;
    setHidden(false);
}

void ActivityIndicatorView::stopAnimating() {
    animating_ = false;
    if (hidesWhenStopped_)
        setHidden(true);
}

} // namespace vx::platform::ui
