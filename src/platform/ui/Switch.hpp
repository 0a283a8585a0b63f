#pragma once

#include "platform/ui/Control.hpp"

namespace vx::platform::ui {

class Switch : public Control {
public:
    explicit Switch(Rect frame = {}) : Control({frame.x(), frame.y(), 94, 27}) {}
    std::string className() const override { return "UISwitch"; }

    bool isOn() const { return on_; }
    void setOn(bool on, bool animated = false) {
        (void)animated;
        on_ = on;
        displayChanged();
    }
    // The user flips it: the value changes and the value-changed actions run.
    void toggle() {
        on_ = !on_;
        displayChanged();
        sendActionsForControlEvents(ControlEventValueChanged);
    }

    void activateByKey() override { toggle(); }

protected:
    // Lifting the finger on the switch flips it.
    void endTracking(Point, bool inside) override {
        if (inside)
            toggle();
    }
    AccessibilityRole defaultAccessibilityRole() const override { return AccessibilityRole::Switch; }

public:
    void draw(Painter& painter, Rect dirty) override;

private:
    bool on_ = false;
};

} // namespace vx::platform::ui
