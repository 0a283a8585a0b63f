/*
 * Keeps one opacity for both bars. contentMoved sets it to 1 and starts a repeating 1/60-second
 * timer. tick holds the bars while the owner is busy or the thumb is held, then fades them and
 * stops the timer at zero. The owner paints with draw and area using its current bounds, and
 * invalidateBars marks the strips where the bars may lie. In a desktop window, grabThumb and
 * draggedOffset turn pointer movement on the vertical thumb into content offsets.
 */
#include "platform/ui/ScrollIndicators.hpp"

#include "platform/foundation/MainLoop.hpp"
#include "platform/ui/Application.hpp"
#include "platform/ui/Painter.hpp"
#include "platform/ui/View.hpp"

#include <algorithm>

namespace vx::platform::ui {

using foundation::MainLoop;
using foundation::Seconds;
using foundation::Timer;

ScrollIndicators::ScrollIndicators(View& owner, std::function<bool()> busy)
    : owner_(owner), busy_(std::move(busy)) {}

ScrollIndicators::~ScrollIndicators() {
    // The timer's callback captures `this`, so it is stopped before the object goes.
    if (timer_)
        timer_->invalidate();
}

void ScrollIndicators::contentMoved() {
    lastMove_ = MainLoop::main().now();
    opacity_ = 1;
    // The bars move with the content: the owner redraws them where they were and where they are.
    invalidateBars();
    // Only one timer runs; further moves just reset lastMove_ and the opacity.
    if (!timer_)
        timer_ = Timer::scheduled(Seconds(1.0 / 60), true, [this](Timer&) { tick(); });
}

void ScrollIndicators::setShown(bool shown) {
    if (shown) {
        contentMoved();
        return;
    }
    if (timer_)
        timer_->invalidate();
    timer_.reset();
    if (opacity_ > 0) {
        opacity_ = 0;
        invalidateBars();
    }
}

void ScrollIndicators::tick() {
    const auto now = MainLoop::main().now();
    // A held thumb or a busy owner counts as still moving, keeping the bars at full strength.
    if (thumbHeld_ || (busy_ && busy_()))
        lastMove_ = now;
    const double rested = std::chrono::duration<double>(now - lastMove_).count();
    // Worked: rested 0.5 s or less gives 1, 0.65 s gives 0.5, and 0.8 s or more gives 0.
    const double opacity = std::clamp(1 - (rested - holdSeconds) / fadeSeconds, 0.0, 1.0);
    // While the bars are held at 1, nothing is redrawn.
    if (opacity == opacity_)
        return;
    opacity_ = opacity;
    invalidateBars();
    if (opacity_ <= 0) {
        timer_->invalidate();
        timer_.reset();
    }
}

void ScrollIndicators::invalidateBars() {
    const Rect b = owner_.bounds();
    const double strip = thickness + 2 * margin;
    // The index strip of a table pushes the bar in; a generous strip covers it.
    owner_.setNeedsDisplay({b.maxX() - strip - 20, b.y(), strip + 20, b.height()});
    owner_.setNeedsDisplay({b.x(), b.maxY() - strip, b.width(), strip});
}

Rect ScrollIndicators::area(Rect b, Size content, bool vertical, bool horizontal, double inset) const {
    if (opacity_ <= 0)
        return {};
    Rect r;
    // Each bar counts only when the content overflows that axis.
    if (vertical && content.height > b.height())
        r = r.united({b.maxX() - thickness - margin - inset, b.y(), thickness, b.height()});
    if (horizontal && content.width > b.width())
        r = r.united({b.x(), b.maxY() - thickness - margin, b.width(), thickness});
    return r;
}

Rect ScrollIndicators::verticalThumb(Rect b, Size content, double inset) {
    if (content.height <= b.height())
        return {};
    const double track = b.height() - 2 * margin;
    // The thumb is never shorter than 36 points. Worked: bounds height 400, content 1600 gives a
    // 396-point track and a 99-point thumb.
    const double length = std::max(36.0, track * b.height() / content.height);
    // The fraction of the scrollable range already passed. The clamp keeps an overscrolled offset
    // from pushing the thumb off the track. With the numbers above, offset 600 gives 0.5.
    const double f = std::clamp(b.y() / (content.height - b.height()), 0.0, 1.0);
    return {b.maxX() - thickness - margin - inset, b.y() + margin + (track - length) * f, thickness, length};
}

bool ScrollIndicators::grabThumb(Point at, double pointerY, Rect b, Size content, double inset) {
    // Reset first so a failed grab leaves nothing held.
    thumbHeld_ = false;
    if (!Application::sharedApplication().isInDesktopWindow())
        return false;
    // The hit zone runs from 6 points left of the thumb to the margin right of it, over the
    // thumb's height only.
    const Rect thumb = verticalThumb(b, content, inset);
    // A thin thumb is taken a few points either side of it.
    if (thumb.isEmpty() || at.x < thumb.x() - 6 || at.x > thumb.maxX() + margin || at.y < thumb.y() ||
        at.y > thumb.maxY())
        return false;
    thumbHeld_ = true;
    // draggedOffset works from differences against these starting values.
    thumbStartOffset_ = b.y();
    thumbStartY_ = pointerY;
    contentMoved();
    return true;
}

double ScrollIndicators::draggedOffset(double pointerY, Rect b, Size content) {
    contentMoved();
    const double most = std::max(0.0, content.height - b.height());
    // The free travel of the thumb. most/track maps thumb travel to content travel. With the
    // numbers above, most=1200 and track=297, so 30 points of pointer give about 121 points of
    // offset.
    const double track = b.height() - 2 * margin - verticalThumb(b, content).height();
    if (!thumbHeld_ || track <= 0)
        return b.y();
    return std::clamp(thumbStartOffset_ + (pointerY - thumbStartY_) * most / track, 0.0, most);
}

void ScrollIndicators::draw(Painter& painter, Rect b, Size content, bool vertical, bool horizontal,
                            double inset) const {
    if (opacity_ <= 0)
        return;
    // 35% black, scaled by the fading opacity.
    const Color ink = Color::rgb(0, 0, 0, 0.35 * opacity_);
    if (vertical && content.height > b.height())
        painter.fillRoundedRect(verticalThumb(b, content, inset), thickness / 2, ink);
    if (horizontal && content.width > b.width()) {
        const double track = b.width() - 2 * margin;
        const double length = std::max(36.0, track * b.width() / content.width);
        const double f = std::clamp(b.x() / (content.width - b.width()), 0.0, 1.0);
        painter.fillRoundedRect(
            {b.x() + margin + (track - length) * f, b.maxY() - thickness - margin, length, thickness},
            thickness / 2, ink);
    }
}

} // namespace vx::platform::ui
