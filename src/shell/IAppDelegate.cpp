/*
 * Finds the application delegate in its IAppDelegate role by a dynamic cast, giving null when
 * there is no delegate or it implements something else.
 */
#include "shell/IAppDelegate.hpp"

#include "platform/ui/Application.hpp"
#include "platform/ui/ApplicationDelegate.hpp"

namespace vx::shell {

IAppDelegate* IAppDelegate::sharedAppDelegate() {
    return dynamic_cast<IAppDelegate*>(platform::ui::Application::sharedApplication().delegate());
}

} // namespace vx::shell
