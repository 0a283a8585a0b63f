#pragma once

#include "platform/ui/Control.hpp"

#include <algorithm>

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
    // The value under an x of own coordinates: the thumb's centre runs from thumbSide / 2 to
    // width - thumbSide / 2.
    float valueAtX(double x) const {
        const double span = bounds().width() - thumbSide;
        const double f = span > 0 ? (x - thumbSide * 0.5) / span : 0;
        return clamp(static_cast<float>(min_ + std::clamp(f, 0.0, 1.0) * (max_ - min_)));
    }

protected:
    // The thumb follows the finger; a continuous slider reports every step, another only the end.
    void beginTracking(Point at) override { follow(at, continuous_); }
    void continueTracking(Point at) override { follow(at, continuous_); }
    void endTracking(Point at, bool) override { follow(at, true); }
    AccessibilityRole defaultAccessibilityRole() const override { return AccessibilityRole::Slider; }

private:
    void follow(Point at, bool report) {
        const float v = valueAtX(at.x);
        const bool changed = v != value_;
        value_ = v;
        if (changed)
            displayChanged();
        if (report && (changed || !continuous_))
            sendActionsForControlEvents(ControlEventValueChanged);
    }
    float clamp(float v) const { return v < min_ ? min_ : (v > max_ ? max_ : v); }

    float value_ = 0;
    float min_ = 0;
    float max_ = 1;
    bool continuous_ = true;
};

} // namespace vx::platform::ui
