/*
 * Shows a count-down date picker for the auto-close time and writes every change straight to
 * settings. On load the picker is built and filled from the stored time, whose local hours and
 * minutes become the count-down duration. It is wired to datePickerViewValueChange, which turns
 * the duration back into today's clock time, saves it and posts MFShutDownTimingNotification. The
 * screen is also registered under its nib name so the registry can build it.
 */
#include "shell/AutoCloseTimingController.hpp"

#include "common/CommonUtil.hpp"
#include "common/Settings.hpp"
#include "common/SettingsKeys.hpp"
#include "platform/foundation/NotificationCenter.hpp"
#include "platform/ui/Application.hpp"
#include "platform/ui/ScreenRegistry.hpp"

#include <ctime>

namespace vx::shell {

using platform::foundation::NotificationCenter;
namespace ui = platform::ui;
using Clock = std::chrono::system_clock;

namespace {

std::tm localParts(Clock::time_point date) {
    const std::time_t t = Clock::to_time_t(date);
    std::tm parts{};
    // localtime_r is the reentrant form: it writes into parts instead of into shared static
    // storage.
    localtime_r(&t, &parts);
    return parts;
}

Clock::time_point todayAt(double secondsOfDay) {
    std::tm parts = localParts(Clock::now());
    parts.tm_hour = 0;
    parts.tm_min = 0;
    // Seconds beyond 59 are left for mktime to normalise into hours and minutes, so 5400 becomes
    // 01:30:00; any fraction of a second is cut off by the cast.
    parts.tm_sec = static_cast<int>(secondsOfDay);
    // A value of -1 lets mktime work out daylight saving for that moment itself.
    parts.tm_isdst = -1;
    return Clock::from_time_t(std::mktime(&parts));
}

} // namespace

AutoCloseTimingController::AutoCloseTimingController(std::string nibName)
    : AppOtherUIViewController(std::move(nibName)) {}

AutoCloseTimingController::~AutoCloseTimingController() {
    releasePicker();
}

void AutoCloseTimingController::registerScreens() {
    // The factory ignores the name it is given and always builds a controller with the default nib
    // name.
    ui::ScreenRegistry::shared().registerScreen(std::string(kNibName), [](const std::string&) {
        return std::make_shared<AutoCloseTimingController>();
    });
}

void AutoCloseTimingController::viewDidLoad() {
    AppOtherUIViewController::viewDidLoad();
    createDatePicker();
}

void AutoCloseTimingController::viewDidUnload() {
    AppOtherUIViewController::viewDidUnload();
    releasePicker();
}

void AutoCloseTimingController::releasePicker() {
    if (!datePickerView_)
        return;
    datePickerView_->removeTarget(this);
    datePickerView_->removeFromSuperview();
    datePickerView_.reset();
}

ui::Rect AutoCloseTimingController::pickerFrameWithSize() {
    const ui::Rect frame = ui::Application::sharedApplication().applicationFrame();
    return {0, 0, frame.width(), frame.height()};
}

void AutoCloseTimingController::createDatePicker() {
    // Releasing first keeps a repeated call from leaving an old picker on screen that still
    // targets this controller.
    releasePicker();
    auto picker = std::make_shared<ui::DatePicker>(ui::Rect());
    picker->setDatePickerMode(ui::DatePickerMode::CountDownTimer);
    picker->setContentHorizontalAlignment(ui::ContentAlignment::Center);
    picker->setFrame(pickerFrameWithSize());
    picker->addTarget(
        this,
        [this](ui::Control& sender) { datePickerViewValueChange(static_cast<ui::DatePicker&>(sender)); },
        ui::ControlEventValueChanged);
    if (const auto stored = settings::autoCloseTime()) {
        picker->setDate(*stored);
        const std::tm parts = localParts(*stored);
        // Only hours and minutes count, so a stored 07:45 gives 7*3600 + 45*60 = 27900 seconds.
        picker->setCountDownDuration(parts.tm_hour * 3600.0 + parts.tm_min * 60.0);
    }
    datePickerView_ = picker;
    view()->addSubview(picker);
}

Clock::time_point AutoCloseTimingController::pickerDate(const ui::DatePicker& picker) {
    // In count-down mode the duration is read as a time of day today. In any other mode the
    // picker's own date is used.
    if (picker.datePickerMode() == ui::DatePickerMode::CountDownTimer)
        return todayAt(picker.countDownDuration());
    return picker.date();
}

void AutoCloseTimingController::datePickerViewValueChange(ui::DatePicker& picker) {
    const Clock::time_point date = pickerDate(picker);
    // Writes the derived date back so the picker's date matches what gets saved.
    picker.setDate(date);
    vx::CommonUtil::saveAutoCloseTime(date);
    // Posted only after saving, so listeners that read the setting see the new time.
    NotificationCenter::defaultCenter().postNotification(std::string(MFShutDownTimingNotification));
}

} // namespace vx::shell
