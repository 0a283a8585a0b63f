#include "platform/ui/Application.hpp"

namespace vx::platform::ui {

Application& Application::sharedApplication() {
    static Application application;
    return application;
}

void Application::setIdleTimerDisabled(bool disabled) { idleTimerDisabled_.store(disabled); }

bool Application::isIdleTimerDisabled() const { return idleTimerDisabled_.load(); }

} // namespace vx::platform::ui
