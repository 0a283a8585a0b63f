#pragma once

#include "platform/ui/Control.hpp"

#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace vx::platform::ui {

enum class DatePickerMode { Time = 0, Date = 1, DateAndTime = 2, CountDownTimer = 3 };

class DatePicker : public Control {
public:
    using Clock = std::chrono::system_clock;
    explicit DatePicker(Rect frame = {}) : Control({frame.x(), frame.y(), 320, 216}) {}
    std::string className() const override { return "UIDatePicker"; }
    AccessibilityRole defaultAccessibilityRole() const override { return AccessibilityRole::Picker; }

    DatePickerMode datePickerMode() const { return mode_; }
    void setDatePickerMode(DatePickerMode mode) { mode_ = mode; }
    Clock::time_point date() const { return date_; }
    void setDate(Clock::time_point date, bool animated = false) {
        (void)animated;
        date_ = date;
    }
    // Count-down seconds, whole minutes as the wheel shows them (0 to 23:59).
    double countDownDuration() const { return countDown_; }
    void setCountDownDuration(double seconds);
    int minuteInterval() const { return minuteInterval_; }
    void setMinuteInterval(int minutes) { minuteInterval_ = minutes > 0 ? minutes : 1; }

    void draw(Painter& painter, Rect dirty) override;
    // The columns the wheels show for the mode and value, each its rows from two above the chosen
    // one to two below (the chosen one in the middle).
    std::vector<std::vector<std::string>> wheelColumns() const;

    // The user turns the wheels.
    void pickDate(Clock::time_point date) {
        date_ = date;
        sendActionsForControlEvents(ControlEventValueChanged);
    }
    void pickCountDown(double seconds) {
        setCountDownDuration(seconds);
        sendActionsForControlEvents(ControlEventValueChanged);
    }

private:
    DatePickerMode mode_ = DatePickerMode::DateAndTime;
    Clock::time_point date_ = Clock::now();
    double countDown_ = 0;
    int minuteInterval_ = 1;
};

inline void DatePicker::setCountDownDuration(double seconds) {
    const double minute = 60.0 * minuteInterval_;
    const double most = static_cast<double>(static_cast<long long>(86340 / minute)) * minute;
    double v = seconds < 0 ? 0 : (seconds > most ? most : seconds);
    countDown_ = static_cast<double>(static_cast<long long>(v / minute)) * minute;
}

} // namespace vx::platform::ui
