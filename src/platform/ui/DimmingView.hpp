#pragma once

#include "platform/ui/Control.hpp"

namespace vx::platform::ui {

// What lies behind an alert, a sheet or a popover: it covers the window, shades it (or not) and
// takes the touches meant for what is beneath; a tap on it runs its touch-up-inside actions.
class DimmingView : public Control {
public:
    DimmingView(Rect frame, Color shade);
    std::string className() const override { return "UIDimmingView"; }
};

} // namespace vx::platform::ui
