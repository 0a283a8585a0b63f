#pragma once

#include "platform/ui/Window.hpp"

#include <memory>
#include <string_view>

namespace vx::shell {

inline constexpr std::string_view TapOneNotification = "TapOneNotification";
inline constexpr std::string_view TapAndHoldNotification = "TapAndHoldNotification";

// The application window: besides delivering touches it reports a single tap inside the observed
// view ("TapOneNotification", the touched view as object) and one finger held still for 0.8 s
// ("TapAndHoldNotification", "x" and "y" of where it went down, window coordinates).
class MyWindow : public platform::ui::Window {
public:
    using Window::Window;
    ~MyWindow() override;

    void sendEvent(platform::ui::Event& event) override;
    void startMenuTimer();
    void stopMenuTimer();
    void tapAndHoldAction();
    bool hasMenuTimer() const { return menuTimerArmed_; }

    const std::shared_ptr<platform::ui::View>& viewToObserve() const { return viewToObserve_; }
    void setViewToObserve(std::shared_ptr<platform::ui::View> view) { viewToObserve_ = std::move(view); }
    platform::ui::Point tapLocation() const { return tapLocation_; }

    static constexpr double tapAndHoldSeconds = 0.8;

private:
    platform::ui::Point tapLocation_;
    bool menuTimerArmed_ = false;
    std::shared_ptr<platform::ui::View> viewToObserve_;
};

} // namespace vx::shell
