/*
 * Fits the transfer screen into the right pane of a split view. Its view stretches with every
 * margin and size. As the split view's delegate, it puts the browser pane's bar button, titled
 * Files, and a spacer at the front of the toolbar when that pane hides, and takes the first two
 * toolbar items away when the pane shows again.
 */
#include "transfer/BluetoothController_ipad.hpp"

#include "platform/foundation/StringTable.hpp"
#include "platform/ui/View.hpp"
#include "shell/ControlUtil.hpp"

#include <algorithm>

namespace vx {

namespace ui = platform::ui;

void BluetoothController_ipad::viewDidLoad() {
    BluetoothController::viewDidLoad();
    view()->setAutoresizingMask(ui::FlexibleLeftMargin | ui::FlexibleWidth | ui::FlexibleRightMargin |
                                ui::FlexibleTopMargin | ui::FlexibleHeight | ui::FlexibleBottomMargin);
}

void BluetoothController_ipad::willHideViewController(ui::SplitViewController&, ui::ViewController*,
                                                      const std::shared_ptr<ui::BarButtonItem>& item,
                                                      const std::shared_ptr<ui::PopoverController>&) {
    if (!item)
        return;
    // A hidden toolbar is shown first, so that the button put into it can be seen.
    if (auto* navigation = navigationController(); navigation && navigation->isToolbarHidden())
        navigation->setToolbarHidden(false);
    item->setTitle(platform::foundation::localizedString("Files"));
    auto items = toolbarItems();
    items.insert(items.begin(), {item, shell::ControlUtil::createSpaceItem()});
    setToolbarItems(std::move(items));
}

void BluetoothController_ipad::willShowViewController(ui::SplitViewController&, ui::ViewController*,
                                                      const std::shared_ptr<ui::BarButtonItem>& item) {
    auto items = toolbarItems();
    // Removes the first two items only when the button is still there; this relies on the hide
    // step having put it and the spacer first.
    if (std::find(items.begin(), items.end(), item) == items.end() || items.size() < 2)
        return;
    items.erase(items.begin(), items.begin() + 2);
    setToolbarItems(std::move(items));
}

} // namespace vx
