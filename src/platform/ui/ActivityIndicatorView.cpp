#include "platform/ui/ActivityIndicatorView.hpp"

#include "platform/foundation/MainLoop.hpp"
#include "platform/ui/Painter.hpp"
#include "platform/ui/Window.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>

namespace vx::platform::ui {

ActivityIndicatorView::ActivityIndicatorView(ActivityIndicatorStyle style)
    : View({0, 0, sideFor(style), sideFor(style)}), style_(style) {
    setHidden(true);
    setOpaque(false);
}

ActivityIndicatorView::~ActivityIndicatorView() {
    foundation::MainLoop::main().cancelPerformRequests(this);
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

void ActivityIndicatorView::draw(Painter& painter, Rect dirty) {
    View::draw(painter, dirty);
    const Rect b = bounds();
    const double r = std::min(b.width(), b.height()) / 2;
    const Point c{b.midX(), b.midY()};
    const Color ink = style_ == ActivityIndicatorStyle::Gray ? Color::rgb(0.4, 0.4, 0.4) : Color::white(1);
    const double width = style_ == ActivityIndicatorStyle::WhiteLarge ? 3.5 : 2;
    // Twelve spokes fading behind the leading one, which turns a step every twelfth of a second
    // by the main loop's clock while the spinner animates.
    int lead = 0;
    if (animating_) {
        auto& loop = foundation::MainLoop::main();
        const auto since =
            std::chrono::duration_cast<std::chrono::milliseconds>(loop.now().time_since_epoch());
        lead = static_cast<int>(since.count() / kStepMs % 12);
        // Drawn again when the leading spoke moves: a frame between two steps would draw the same
        // spokes, on the thread that a transfer's packets wait for.
        if (Window* w = window(); w && w->host()) {
            const std::chrono::milliseconds untilStep{kStepMs - since.count() % kStepMs};
            loop.cancelPerformRequests(this);
            loop.performAfterDelay(this, untilStep, [this] {
                if (Window* shown = window(); animating_ && shown)
                    shown->invalidateStep(convertRect(bounds(), nullptr));
            });
        }
    }
    for (int i = 0; i < 12; ++i) {
        const double angle = -M_PI / 2 + (lead - i) * M_PI / 6;
        const double ux = std::cos(angle), uy = std::sin(angle);
        painter.strokeLine({c.x + ux * r * 0.5, c.y + uy * r * 0.5},
                           {c.x + ux * (r - width / 2), c.y + uy * (r - width / 2)}, width,
                           Color{ink.red, ink.green, ink.blue, 1.0 - i * 0.07});
    }
}

} // namespace vx::platform::ui
