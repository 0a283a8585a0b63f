#pragma once

#include <atomic>

namespace vx::platform::ui {

// The one application object: process-wide UI state that several subsystems read and set.
class Application {
public:
    static Application& sharedApplication();

    // Keeps the device awake while set; callable from any thread.
    void setIdleTimerDisabled(bool disabled);
    bool isIdleTimerDisabled() const;

private:
    Application() = default;

    std::atomic<bool> idleTimerDisabled_{false};
};

} // namespace vx::platform::ui
