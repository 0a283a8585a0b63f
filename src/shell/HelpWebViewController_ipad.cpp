/*
 * A tablet help page that works like the phone one, except that it registers under its own screen
 * name and accepts every interface orientation.
 */
#include "shell/HelpWebViewController_ipad.hpp"

#include "platform/ui/ScreenRegistry.hpp"

namespace vx::shell {

HelpWebViewController_ipad::HelpWebViewController_ipad(std::string nibName)
    : HelpWebViewController(std::move(nibName)) {}

void HelpWebViewController_ipad::registerScreens() {
    platform::ui::ScreenRegistry::shared().registerScreen(
        std::string(kNibName),
        [](const std::string& nibName) { return std::make_shared<HelpWebViewController_ipad>(nibName); });
}

bool HelpWebViewController_ipad::shouldAutorotateToInterfaceOrientation(platform::ui::InterfaceOrientation) {
    return true;
}

} // namespace vx::shell
