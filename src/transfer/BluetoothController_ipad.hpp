#pragma once

#include "platform/ui/SplitViewController.hpp"
#include "transfer/BluetoothController.hpp"

namespace vx {

// The tablet's transfer screen, the right pane of the split view: while the browser pane is hidden
// its button leads the toolbar.
class BluetoothController_ipad : public BluetoothController,
                                 public platform::ui::SplitViewControllerDelegate {
public:
    explicit BluetoothController_ipad(std::string nibName = std::string(kNibNameTablet))
        : BluetoothController(std::move(nibName)) {}

    void viewDidLoad() override;

    void willHideViewController(platform::ui::SplitViewController& split,
                                platform::ui::ViewController* master,
                                const std::shared_ptr<platform::ui::BarButtonItem>& item,
                                const std::shared_ptr<platform::ui::PopoverController>& popover) override;
    void willShowViewController(platform::ui::SplitViewController& split,
                                platform::ui::ViewController* master,
                                const std::shared_ptr<platform::ui::BarButtonItem>& item) override;
    // The browser pane stays in every orientation.
    bool shouldHideViewController(platform::ui::SplitViewController&, platform::ui::ViewController*,
                                  platform::ui::InterfaceOrientation) const {
        return false;
    }
};

} // namespace vx
