/*
 * Maps a touch's window position into any view's coordinates and measures how far it has
 * travelled. It also lets the window pick out the touches of one event by view or window.
 */
#include "platform/ui/Touch.hpp"

#include "platform/ui/View.hpp"

#include <cmath>

namespace vx::platform::ui {

Point Touch::locationInView(const View* target) const {
    // A null target gives the window position unchanged.
    return target ? target->convertPointFrom(locationInWindow, nullptr) : locationInWindow;
}

Point Touch::previousLocationInView(const View* target) const {
    return target ? target->convertPointFrom(previousLocationInWindow, nullptr) : previousLocationInWindow;
}

double Touch::distanceFromStart() const {
    // Straight-line distance: a move of 3 across and 4 down gives 5.
    return std::hypot(locationInWindow.x - startLocationInWindow.x,
                      locationInWindow.y - startLocationInWindow.y);
}

// The pointers belong to the event's shared_ptrs and stay valid only while some owner keeps the
// touches.
std::vector<Touch*> Event::allTouches() const {
    std::vector<Touch*> out;
    for (const auto& t : touches)
        out.push_back(t.get());
    return out;
}

std::vector<Touch*> Event::touchesForView(const View* view) const {
    std::vector<Touch*> out;
    for (const auto& t : touches)
        if (t->view == view)
            out.push_back(t.get());
    return out;
}

// Touches not yet assigned a window count for every window.
std::vector<Touch*> Event::touchesForWindow(const Window* window) const {
    std::vector<Touch*> out;
    for (const auto& t : touches)
        if (!t->window || t->window == window)
            out.push_back(t.get());
    return out;
}

} // namespace vx::platform::ui
