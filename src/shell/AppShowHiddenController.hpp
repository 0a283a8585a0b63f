#pragma once

#include "shell/BaseUIViewController.hpp"

#include <cstdint>
#include <string_view>

namespace vx::shell {

inline constexpr std::string_view MEDIAPLAYBACKVIEW_NOTIFICATION = "MEDIAPLAYBACKVIEW_NOTIFICATION";

// A screen whose overlay controls are shown on request and re-armed by an 8-second timer.
class AppShowHiddenController : public AppOtherUIViewController {
public:
    using AppOtherUIViewController::AppOtherUIViewController;
    ~AppShowHiddenController() override;

    void viewDidLoad() override;
    void viewDidUnload() override;
    void showViewNotif();
    // Stops the pending timer, then (in a 0.4 s animation block) re-arms it when showControl agrees.
    virtual void showHoverView();
    virtual bool showControl() { return true; }
    void timerFired() { showHoverView(); }
    void stopMyTimer();
    void releaseObjectsShowHidden();
    bool hasTimer() const { return timerArmed_; }

    static constexpr double hideSeconds = 8.0;

private:
    bool timerArmed_ = false;
    std::uint64_t observer_ = 0;
};

} // namespace vx::shell
