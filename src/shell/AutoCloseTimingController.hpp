#pragma once

#include "platform/ui/DatePicker.hpp"
#include "shell/BaseUIViewController.hpp"

#include <chrono>
#include <memory>
#include <string>
#include <string_view>

namespace vx::shell {

// A count-down picker for the time of day at which the player closes itself. Every turn of the
// wheels is stored at once and announced.
class AutoCloseTimingController : public AppOtherUIViewController {
public:
    static constexpr std::string_view kNibName = "AutoCloseTimingController";
    static constexpr std::string_view MFShutDownTimingNotification = "MFShutDownTimingNotification";

    explicit AutoCloseTimingController(std::string nibName = std::string(kNibName));
    ~AutoCloseTimingController() override;

    static void registerScreens();

    const std::shared_ptr<platform::ui::DatePicker>& datePickerView() const { return datePickerView_; }

    void viewDidLoad() override;
    void viewDidUnload() override;
    void createDatePicker();
    // The application frame's size at the origin.
    static platform::ui::Rect pickerFrameWithSize();
    void datePickerViewValueChange(platform::ui::DatePicker& picker);

    // The picker's value as a date: for the count-down wheels, today's local midnight plus the
    // chosen hours and minutes, which is how the stored time is read back.
    static std::chrono::system_clock::time_point pickerDate(const platform::ui::DatePicker& picker);

private:
    void releasePicker();

    std::shared_ptr<platform::ui::DatePicker> datePickerView_;
};

} // namespace vx::shell
