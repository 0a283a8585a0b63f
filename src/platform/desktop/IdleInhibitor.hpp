#pragma once

#include <memory>
#include <optional>
#include <string>

namespace vx::platform::dispatch {
class DispatchQueue;
}

namespace vx::platform::desktop {

// Keeps the desktop from going idle (blanking, locking) while held: through the inhibit portal
// (org.freedesktop.portal.Inhibit), else the screen saver service (org.freedesktop.ScreenSaver).
// Holding and letting go may come from any thread; the calls go out in that order on a queue of
// their own, and a let-go always ends the inhibition that the hold before it got.
class IdleInhibitor {
public:
    static IdleInhibitor& shared();

    void setHeld(bool held, std::string reason);

private:
    IdleInhibitor();
    void hold(const std::string& reason);
    void release();

    std::shared_ptr<dispatch::DispatchQueue> queue_;
    // What the current inhibition is, on the queue only: the portal's request, or the screen saver's cookie.
    std::string portalRequest_;
    std::optional<unsigned> screenSaverCookie_;
};

} // namespace vx::platform::desktop
