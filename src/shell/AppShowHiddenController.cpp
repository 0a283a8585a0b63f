/*
 * Keeps a repeating hide timer on this screen. A playback-view notification or the timer's own
 * firing calls showHoverView, which cancels any pending request and schedules a new one
 * hideSeconds later as long as showControl returns true. timerArmed_ records whether a request is
 * pending, and its address is the key used to cancel it. Because every arming is preceded by a
 * cancel, at most one request is outstanding.
 */
#include "shell/AppShowHiddenController.hpp"

#include "platform/foundation/MainLoop.hpp"
#include "platform/foundation/NotificationCenter.hpp"
#include "platform/ui/Animation.hpp"

namespace vx::shell {

using platform::foundation::MainLoop;
using platform::foundation::NotificationCenter;
using platform::foundation::Seconds;
using platform::ui::Animation;

AppShowHiddenController::~AppShowHiddenController() {
    releaseObjectsShowHidden();
}

void AppShowHiddenController::viewDidLoad() {
    AppOtherUIViewController::viewDidLoad();
    // Drops any observer left from an earlier load before adding the new one, so a reloaded view
    // does not react twice to one notification.
    NotificationCenter::defaultCenter().removeObserver(observer_);
    observer_ = NotificationCenter::defaultCenter().addObserver(
        std::string(MEDIAPLAYBACKVIEW_NOTIFICATION), nullptr, [this](const auto&) { showViewNotif(); });
}

void AppShowHiddenController::showViewNotif() {
    stopMyTimer();
    showHoverView();
}

void AppShowHiddenController::showHoverView() {
    stopMyTimer();
    Animation::beginAnimations();
    Animation::setAnimationDuration(0.4);
    if (showControl()) {
        timerArmed_ = true;
        // The address of timerArmed_ is the cancellation key that stopMyTimer uses. The flag is
        // cleared before timerFired runs, so the re-arming inside showHoverView starts from a
        // disarmed state.
        MainLoop::main().performAfterDelay(&timerArmed_, Seconds(hideSeconds), [this] {
            timerArmed_ = false;
            timerFired();
        });
    }
    Animation::commitAnimations();
}

void AppShowHiddenController::stopMyTimer() {
    if (!timerArmed_)
        return;
    MainLoop::main().cancelPerformRequests(&timerArmed_);
    timerArmed_ = false;
}

void AppShowHiddenController::viewDidUnload() {
    AppOtherUIViewController::viewDidUnload();
    releaseObjectsShowHidden();
}

void AppShowHiddenController::releaseObjectsShowHidden() {
    stopMyTimer();
    NotificationCenter::defaultCenter().removeObserver(observer_);
    // Resetting the id to its initial value records that no observer is held any more.
    observer_ = 0;
}

} // namespace vx::shell
