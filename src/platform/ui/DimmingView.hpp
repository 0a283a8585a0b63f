#pragma once

#include "platform/ui/Control.hpp"

namespace vx::platform::ui {

// What lies behind an alert, a sheet or a popover: it covers the window, shades it (or not) and
// takes the touches meant for what is beneath; a tap on it runs its touch-up-inside actions.
class DimmingView : public Control {
public:
    DimmingView(Rect frame, Color shade);
    std::string className() const override { return "UIDimmingView"; }
    // Tab passes over the shade to what it holds.
    bool canBecomeFirstResponder() const override { return false; }

    // What Escape does while this shade is the front one (a popover closes, a chooser cancels).
    void setEscapeAction(std::function<void()> action) { escape_ = std::move(action); }
    // Runs it; false when there is none.
    bool escape();

private:
    std::function<void()> escape_;
};

} // namespace vx::platform::ui
