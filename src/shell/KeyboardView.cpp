/*
 * Finds the on-screen keyboard by checking the platform class name of each window's direct
 * subviews, starting with the front-most window and returning the first match.
 */
#include "shell/KeyboardView.hpp"

#include "platform/ui/Application.hpp"
#include "platform/ui/Window.hpp"

namespace vx::shell {

platform::ui::View* keyboardView() {
    const auto& windows = platform::ui::Application::sharedApplication().windows();
    for (auto it = windows.rbegin(); it != windows.rend(); ++it)
        for (const auto& sub : (*it)->subviews()) {
            const std::string name = sub->className();
            if (name == "UIPeripheralHostView" || name == "UIKeyboard")
                return sub.get();
        }
    return nullptr;
}

} // namespace vx::shell
