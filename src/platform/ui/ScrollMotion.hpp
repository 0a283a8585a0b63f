#pragma once

#include "platform/graphics/Geometry.hpp"

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace vx::platform::foundation {
class Timer;
}

namespace vx::platform::ui {

// How a scrolling view follows a finger and coasts after it: dragging (with resistance past the
// ends), momentum that decelerates on the main loop's clock, and the bounce back inside the ends.
// Scroll views and table views share it.
class ScrollMotion {
public:
    using TimePoint = std::chrono::steady_clock::time_point;
    struct Target {
        std::function<Point()> offset;
        std::function<void(Point)> setOffset;
        // The smallest and largest offsets the content allows.
        std::function<Point()> minimum;
        std::function<Point()> maximum;
        // Where a let-go content comes to rest instead of coasting (a paging view's page), given
        // the offset, the finger's speed and the offset the drag began at; none: it coasts.
        std::function<std::optional<Point>(Point offset, Point velocity, Point start)> rest;
        bool horizontal = true;
        bool vertical = true;
        // Told when the finger lets go (whether the content coasts on) and when coasting content
        // comes to rest; a wheel or trackpad step is a let-go that does not coast. Optional.
        std::function<void(bool coasting)> letGo;
        std::function<void()> rested;
    };

    explicit ScrollMotion(Target target);
    ~ScrollMotion();
    ScrollMotion(const ScrollMotion&) = delete;
    ScrollMotion& operator=(const ScrollMotion&) = delete;

    void beginDrag(Point finger, TimePoint at);
    void drag(Point finger, TimePoint at);
    // Lets go: comes to rest where the target says, else coasts with the finger's speed, or bounces
    // back inside the ends.
    void endDrag(TimePoint at);
    // A wheel or trackpad step: moves at once, kept inside the ends.
    void scrollBy(Point delta);
    // Stops coasting where it is (a finger landing on a moving list).
    void stop();

    bool isDragging() const { return dragging_; }
    bool isDecelerating() const { return static_cast<bool>(timer_); }
    // Where the content is gliding to rest, while it is.
    std::optional<Point> restingOffset() const { return resting_; }
    Point velocity() const { return velocity_; }

    // Points per second below which coasting ends, the share of speed kept per millisecond, and the
    // fastest a flick may go.
    static constexpr double restingSpeed = 5;
    static constexpr double decelerationPerMs = 0.998;
    static constexpr double maximumSpeed = 6000;
    static constexpr double frameSeconds = 1.0 / 60;

private:
    Point clamp(Point p) const;
    Point rubberBand(Point p) const;
    void step();
    void coast();
    void letGo(bool coasting) const;
    // Coasting ended where the content rests.
    void settle();

    Target target_;
    bool dragging_ = false;
    Point startFinger_;
    Point startOffset_;
    Point lastFinger_;
    TimePoint lastTime_{};
    Point velocity_;
    TimePoint frameTime_{};
    std::optional<Point> resting_;
    std::shared_ptr<foundation::Timer> timer_;
};

} // namespace vx::platform::ui
