#pragma once

#include "shell/HelpWebViewController.hpp"

namespace vx::shell {

// The tablet's help page: it turns with the device whatever the orientation lock says.
class HelpWebViewController_ipad : public HelpWebViewController {
public:
    static constexpr std::string_view kNibName = "HelpWebViewController_ipad";

    explicit HelpWebViewController_ipad(std::string nibName = std::string(kNibName));

    static void registerScreens();

    bool shouldAutorotateToInterfaceOrientation(platform::ui::InterfaceOrientation orientation) override;
};

} // namespace vx::shell
