#pragma once

#include "platform/graphics/Geometry.hpp"

#include <chrono>
#include <memory>
#include <vector>

namespace vx::platform::ui {

class View;
class Window;

enum class TouchPhase { Began, Moved, Stationary, Ended, Cancelled };

// One finger on the screen; `view` is the view it first hit and stays its view until it lifts.
struct Touch {
    TouchPhase phase = TouchPhase::Began;
    int tapCount = 1;
    Point locationInWindow;
    Point previousLocationInWindow;
    // Where and when the finger went down, and when it last changed (the main loop's clock).
    Point startLocationInWindow;
    std::chrono::steady_clock::time_point startTime;
    std::chrono::steady_clock::time_point timestamp;
    // Which finger: hosts number them; a pointer is finger 0.
    int finger = 0;
    // Keys held when it went down (KeyModifier bits): a pointer's Ctrl+click and Shift+click.
    unsigned modifiers = 0;
    View* view = nullptr;
    Window* window = nullptr;

    Point locationInView(const View* view) const;
    Point previousLocationInView(const View* view) const;
    // How far it moved from where it went down (window points).
    double distanceFromStart() const;
};

// The touches of one moment, as the window delivers them.
struct Event {
    std::vector<std::shared_ptr<Touch>> touches;

    std::vector<Touch*> allTouches() const;
    std::vector<Touch*> touchesForView(const View* view) const;
    std::vector<Touch*> touchesForWindow(const Window* window) const;
};

} // namespace vx::platform::ui
