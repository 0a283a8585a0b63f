#pragma once

#include "platform/ui/Control.hpp"

namespace vx::platform::ui {

class Slider : public Control {
public:
    using Control::Control;
    std::string className() const override { return "UISlider"; }

    float value() const { return value_; }
    virtual void setValue(float value) {
        value_ = clamp(value);
        displayChanged();
    }
    virtual void setValue(float value, bool animated) {
        (void)animated;
        value_ = clamp(value);
        displayChanged();
    }
    float minimumValue() const { return min_; }
    void setMinimumValue(float v) {
        min_ = v;
        value_ = clamp(value_);
    }
    float maximumValue() const { return max_; }
    void setMaximumValue(float v) {
        max_ = v;
        value_ = clamp(value_);
    }
    bool isContinuous() const { return continuous_; }
    void setContinuous(bool on) { continuous_ = on; }

    // The user drags the thumb to a value: it is set and the value-changed actions run.
    void slideTo(float value) {
        value_ = clamp(value);
        displayChanged();
        sendActionsForControlEvents(ControlEventValueChanged);
    }

    void draw(Painter& painter, Rect dirty) override;
    // Where the thumb's centre lies for the current value, in the bounds.
    Point thumbCenter() const;
    static constexpr double thumbSide = 28;

private:
    float clamp(float v) const { return v < min_ ? min_ : (v > max_ ? max_ : v); }

    float value_ = 0;
    float min_ = 0;
    float max_ = 1;
    bool continuous_ = true;
};

} // namespace vx::platform::ui
