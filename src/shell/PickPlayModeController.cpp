/*
 * A one-section list of four play modes, with a checkmark on the stored mode. A tap saves the row
 * index as the mode and posts `MFPlayModeNotification`. The controller observes that same
 * notification, so its own post recomputes `iSel_` and reloads the table. When the stored mode is
 * not in the list, `iSel_` is `kNotFound` and no row is checked. The observer outlives
 * `viewDidUnload`; only the destructor drops it.
 */
#include "shell/PickPlayModeController.hpp"

#include "common/CommonUtil.hpp"
#include "platform/foundation/StringTable.hpp"
#include "platform/ui/ScreenRegistry.hpp"

#include <algorithm>

namespace vx::shell {

using platform::foundation::localizedString;
using platform::foundation::NotificationCenter;
using platform::foundation::ScopedObserver;
namespace ui = platform::ui;

PickPlayModeController::PickPlayModeController(std::string nibName)
    : AppOtherUIViewController(std::move(nibName)) {}

// The observer goes before the table so its callback, which captures `this`, cannot run during
// teardown.
PickPlayModeController::~PickPlayModeController() {
    observer_.reset();
    releaseTable();
}

void PickPlayModeController::registerScreens() {
    // The nib name passed in is ignored; every screen is built with the default `kNibName`.
    ui::ScreenRegistry::shared().registerScreen(
        std::string(kNibName), [](const std::string&) { return std::make_shared<PickPlayModeController>(); });
}

void PickPlayModeController::viewDidLoad() {
    AppOtherUIViewController::viewDidLoad();
    const auto& root = view();
    if (!settingTableView_) {
        settingTableView_ = std::make_shared<ui::TableView>(root->bounds(), ui::TableViewStyle::Grouped);
        settingTableView_->setAutoresizingMask(ui::FlexibleWidth | ui::FlexibleHeight);
        root->addSubview(settingTableView_);
    }
    settingTableView_->setDataSource(this);
    settingTableView_->setDelegate(this);
    // Unlike the file-order screen, the background is cleared on every device.
    settingTableView_->setBackgroundColor(ui::Color::clear());
    playModeArrays_ = {0, 1, 2, 3};
    computeSelectedIndex();
    // Assigning replaces any observer from an earlier load, so there is never more than one
    // callback.
    observer_ = ScopedObserver(std::string(MFPlayModeNotification), nullptr,
                               [this](const auto&) { playModeChange(); });
    settingTableView_->reloadData();
}

void PickPlayModeController::viewDidUnload() {
    // The observer is kept. A later notification recomputes against the emptied list, giving
    // `kNotFound`, and skips the reload because the table pointer is null.
    AppOtherUIViewController::viewDidUnload();
    playModeArrays_.clear();
    releaseTable();
}

void PickPlayModeController::releaseTable() {
    if (!settingTableView_)
        return;
    settingTableView_->setDataSource(nullptr);
    settingTableView_->setDelegate(nullptr);
    settingTableView_.reset();
}

void PickPlayModeController::computeSelectedIndex() {
    // A stored mode outside the list is left as it is: no row is marked.
    const auto stored = static_cast<std::intptr_t>(vx::CommonUtil::getPlayModeEnum());
    const auto found = std::find(playModeArrays_.begin(), playModeArrays_.end(), stored);
    // For example, a stored mode of 3 gives row 3, and a stored 5 gives -1.
    iSel_ = found == playModeArrays_.end() ? kNotFound : static_cast<int>(found - playModeArrays_.begin());
}

void PickPlayModeController::playModeChange() {
    computeSelectedIndex();
    if (settingTableView_)
        settingTableView_->reloadData();
}

void PickPlayModeController::setCurrentSelected(ui::TableView&, const ui::IndexPath& indexPath) {
    // Row indexes equal the mode values 0 to 3, so the row is saved as the mode itself.
    vx::CommonUtil::savePlayMode(indexPath.row);
    NotificationCenter::defaultCenter().postNotification(std::string(MFPlayModeNotification));
}

int PickPlayModeController::numberOfRows(ui::TableView&, int) {
    return static_cast<int>(playModeArrays_.size());
}

std::shared_ptr<ui::TableViewCell> PickPlayModeController::cellForRow(ui::TableView& table,
                                                                      const ui::IndexPath& indexPath) {
    // Out-of-range rows get no cell.
    if (indexPath.row < 0 || indexPath.row >= static_cast<int>(playModeArrays_.size()))
        return nullptr;
    auto cell = table.dequeueReusableCell("Cell", ui::TableViewCellStyle::Default);
    cell->setSelectionStyle(ui::TableViewCellSelectionStyle::None);
    const auto mode = static_cast<int>(playModeArrays_[static_cast<std::size_t>(indexPath.row)]);
    cell->textLabel()->setText(localizedString(vx::CommonUtil::getPlayModeString(mode)));
    // `kNotFound` is -1, which no valid row equals, so an unknown mode checks nothing.
    cell->setAccessoryType(indexPath.row == iSel_ ? ui::TableViewCellAccessoryType::Checkmark
                                                  : ui::TableViewCellAccessoryType::None);
    return cell;
}

void PickPlayModeController::didSelectRow(ui::TableView& table, const ui::IndexPath& indexPath) {
    setCurrentSelected(table, indexPath);
}

} // namespace vx::shell
