/*
 * Drives a Target's scroll offset through its callbacks. drag follows the finger, rubber-banding
 * past the ends. endDrag then rests at once, springs toward a rest point the target chooses, or
 * coasts. coast runs a repeating timer calling step, which decelerates the velocity or springs the
 * offset back into range, then settle stops the timer and calls `rested`. letGo tells the target
 * whether motion continues after the finger lifts.
 */
#include "platform/ui/ScrollMotion.hpp"

#include "platform/foundation/MainLoop.hpp"

#include <algorithm>
#include <cmath>

namespace vx::platform::ui {

using foundation::MainLoop;
using foundation::Seconds;
using foundation::Timer;

ScrollMotion::ScrollMotion(Target target) : target_(std::move(target)) {}

ScrollMotion::~ScrollMotion() {
    stop();
}

Point ScrollMotion::clamp(Point p) const {
    const Point lo = target_.minimum();
    const Point hi = target_.maximum();
    // When the maximum is below the minimum, the range collapses to the minimum.
    return {std::clamp(p.x, lo.x, std::max(lo.x, hi.x)), std::clamp(p.y, lo.y, std::max(lo.y, hi.y))};
}

Point ScrollMotion::rubberBand(Point p) const {
    // Past an end the content follows the finger at half speed.
    const Point c = clamp(p);
    // Worked: with a maximum y of 500, a wanted y of 540 shows at 520.
    return {c.x + (p.x - c.x) * 0.5, c.y + (p.y - c.y) * 0.5};
}

void ScrollMotion::stop() {
    if (timer_)
        timer_->invalidate();
    timer_.reset();
    // Also forgets any chosen rest point, so a new drag or scroll starts free.
    resting_.reset();
}

void ScrollMotion::beginDrag(Point finger, TimePoint at) {
    stop();
    dragging_ = true;
    startFinger_ = lastFinger_ = finger;
    startOffset_ = target_.offset();
    lastTime_ = at;
    velocity_ = {};
}

void ScrollMotion::drag(Point finger, TimePoint at) {
    if (!dragging_)
        return;
    // The offset moves opposite the finger from where the drag began, and an axis that doesn't
    // scroll keeps its start offset.
    Point wanted{startOffset_.x - (target_.horizontal ? finger.x - startFinger_.x : 0),
                 startOffset_.y - (target_.vertical ? finger.y - startFinger_.y : 0)};
    const double dt = std::chrono::duration<double>(at - lastTime_).count();
    if (dt > 0) {
        const Point v{-(finger.x - lastFinger_.x) / dt, -(finger.y - lastFinger_.y) / dt};
        // Smoothed toward the newest sample. An old 0 and a new 500 give 400.
        velocity_ = {velocity_.x * 0.2 + v.x * 0.8, velocity_.y * 0.2 + v.y * 0.8};
        // Time only advances on samples with a later time, so a zero-length interval never
        // divides.
        lastTime_ = at;
    }
    lastFinger_ = finger;
    target_.setOffset(rubberBand(wanted));
}

void ScrollMotion::endDrag(TimePoint at) {
    if (!dragging_)
        return;
    dragging_ = false;
    // A finger that rested before lifting throws nothing.
    if (std::chrono::duration<double>(at - lastTime_).count() > 0.1)
        velocity_ = {};
    // Axes that don't scroll get no speed, and speeds are capped at maximumSpeed either way.
    velocity_ = {target_.horizontal ? std::clamp(velocity_.x, -maximumSpeed, maximumSpeed) : 0,
                 target_.vertical ? std::clamp(velocity_.y, -maximumSpeed, maximumSpeed) : 0};
    const Point offset = target_.offset();
    if (target_.rest)
        if (const auto rest = target_.rest(offset, velocity_, startOffset_)) {
            velocity_ = {};
            if (clamp(*rest) == offset) {
                letGo(false);
                return;
            }
            coast();
            resting_ = clamp(*rest);
            letGo(true);
            return;
        }
    // Slow and within range ends at once. Anything else coasts, which also springs back from an
    // overscroll.
    if (std::hypot(velocity_.x, velocity_.y) < restingSpeed && clamp(offset) == offset) {
        velocity_ = {};
        letGo(false);
        return;
    }
    coast();
    letGo(true);
}

void ScrollMotion::coast() {
    // Stamped before the timer starts so the first step measures from now.
    frameTime_ = MainLoop::main().now();
    timer_ = Timer::scheduled(Seconds(frameSeconds), true, [this](Timer&) { step(); });
}

void ScrollMotion::letGo(bool coasting) const {
    if (target_.letGo)
        target_.letGo(coasting);
}

void ScrollMotion::settle() {
    stop();
    if (target_.rested)
        target_.rested();
}

void ScrollMotion::step() {
    const auto now = MainLoop::main().now();
    const double dt = std::max(0.0, std::chrono::duration<double>(now - frameTime_).count());
    frameTime_ = now;
    Point offset = target_.offset();
    const Point inside = resting_ ? *resting_ : clamp(offset);
    if (inside != offset) {
        // Outside an end, or short of where it rests: no coasting, the content springs there.
        velocity_ = {};
        // After 0.3 s, 0.1% of the distance remains. A 1/60 s frame keeps about 0.68 of it.
        const double keep = std::pow(0.001, dt / 0.3);
        offset = {inside.x + (offset.x - inside.x) * keep, inside.y + (offset.y - inside.y) * keep};
        // Within half a point the content snaps to the target so the spring ends.
        if (std::abs(offset.x - inside.x) < 0.5 && std::abs(offset.y - inside.y) < 0.5)
            offset = inside;
        target_.setOffset(offset);
        if (offset == inside)
            settle();
        return;
    }
    // Raised to the elapsed milliseconds, so the slowdown over a given time doesn't depend on the
    // frame rate.
    const double keep = std::pow(decelerationPerMs, dt * 1000);
    offset = {offset.x + velocity_.x * dt, offset.y + velocity_.y * dt};
    velocity_ = {velocity_.x * keep, velocity_.y * keep};
    // Coasting into an end keeps a little overshoot, then bounces.
    const Point clamped = clamp(offset);
    if (clamped != offset) {
        // Overshoot is capped at 30 points and the velocity dropped, so the next step finds the
        // offset outside and springs it back.
        offset = {clamped.x + std::clamp(offset.x - clamped.x, -30.0, 30.0),
                  clamped.y + std::clamp(offset.y - clamped.y, -30.0, 30.0)};
        velocity_ = {};
    }
    target_.setOffset(offset);
    // Settles only when slow and inside the range; an overshoot still has to spring back.
    if (std::hypot(velocity_.x, velocity_.y) < restingSpeed && clamped == offset) {
        velocity_ = {};
        settle();
    }
}

void ScrollMotion::scrollBy(Point delta) {
    // Moves at once without rubber-banding, cancelling any coasting or spring.
    stop();
    const Point offset = target_.offset();
    target_.setOffset(
        clamp({offset.x + (target_.horizontal ? delta.x : 0), offset.y + (target_.vertical ? delta.y : 0)}));
    letGo(false);
}

} // namespace vx::platform::ui
