/*
 * A settings screen that lists four file orders and checks the stored one. Tapping a row saves
 * that row's index as the order and posts the order-change notification. The screen observes that
 * same notification, so its own post (or one from elsewhere) re-reads the stored value, moves
 * `iSel_` and reloads the table. `viewDidLoad` builds the table, the four values and the observer.
 * `releaseObjectsOrder`, from unload or destruction, undoes them in reverse.
 */
#include "shell/PickFileOrderType.hpp"

#include "common/CommonUtil.hpp"
#include "common/SettingsKeys.hpp"
#include "platform/foundation/StringTable.hpp"
#include "platform/ui/Application.hpp"
#include "platform/ui/ScreenRegistry.hpp"

#include <algorithm>

namespace vx::shell {

using platform::foundation::localizedString;
using platform::foundation::NotificationCenter;
namespace ui = platform::ui;

namespace {
// One reuse identifier is enough because every row has the same style.
constexpr std::string_view kOrderCellIdentifier = "Cell";
} // namespace

PickFileOrderType::PickFileOrderType(std::string nibName) : AppOtherUIViewController(std::move(nibName)) {}

// The observer's callback captures `this`, so it must be dropped before the object goes.
PickFileOrderType::~PickFileOrderType() {
    releaseObjectsOrder();
}

void PickFileOrderType::registerScreens() {
    // The factory passes the registered nib name on, so a screen built by the registry uses the
    // same name as `kNibName`.
    ui::ScreenRegistry::shared().registerScreen(std::string(kNibName), [](const std::string& nibName) {
        return std::make_shared<PickFileOrderType>(nibName);
    });
}

void PickFileOrderType::viewDidLoad() {
    AppOtherUIViewController::viewDidLoad();
    navigationItem().setTitle(localizedString("DefaultFileOrderType"));
    const auto& root = view();
    // The table is built only once; after an unload it is null again and is rebuilt here.
    if (!settingTableView_) {
        settingTableView_ = std::make_shared<ui::TableView>(root->bounds(), ui::TableViewStyle::Grouped);
        settingTableView_->setAutoresizingMask(ui::FlexibleWidth | ui::FlexibleHeight);
        root->addSubview(settingTableView_);
    }
    settingTableView_->setDataSource(this);
    settingTableView_->setDelegate(this);
    // The grouped table's striped backdrop would hide the screen's background picture.
    if (ui::Application::sharedApplication().isPad())
        settingTableView_->setBackgroundColor(ui::Color::clear());
    // Each value equals its own row index, so a tapped row can be saved as the order directly.
    playModeArrays_ = {0, 1, 2, 3};
    // This must follow the fill above, because the search runs over `playModeArrays_`.
    computeSelectedIndex();
    // Assigning replaces any earlier observer, so a repeated load does not leave two callbacks.
    orderObserver_ = platform::foundation::ScopedObserver(std::string(keys::USFileOrderTypeChangeNotication),
                                                          nullptr, [this](const auto&) { playModeChange(); });
    settingTableView_->reloadData();
}

void PickFileOrderType::viewDidUnload() {
    AppOtherUIViewController::viewDidUnload();
    releaseObjectsOrder();
}

void PickFileOrderType::releaseObjectsOrder() {
    // The observer goes first, so no notification can reach `playModeChange` while the table is
    // being torn down.
    orderObserver_.reset();
    if (settingTableView_) {
        // The table is detached from this controller before the pointer is released, in case
        // something else still holds the table.
        settingTableView_->setDataSource(nullptr);
        settingTableView_->setDelegate(nullptr);
    }
    settingTableView_.reset();
    playModeArrays_.clear();
}

// Reads the stored order and looks it up among the values. For example, stored 2 gives row 2,
// while a stored 7 or -1 matches nothing and gives row 0.
void PickFileOrderType::computeSelectedIndex() {
    const int stored = vx::CommonUtil::getFileDisplayType();
    const auto found = std::find_if(playModeArrays_.begin(), playModeArrays_.end(), [stored](std::size_t v) {
        // A negative stored value is rejected before the cast, because casting it to size_t would
        // turn it into a huge number.
        return stored >= 0 && v == static_cast<std::size_t>(stored);
    });
    iSel_ = found == playModeArrays_.end() ? 0 : static_cast<std::size_t>(found - playModeArrays_.begin());
}

void PickFileOrderType::playModeChange() {
    computeSelectedIndex();
    if (settingTableView_)
        settingTableView_->reloadData();
}

void PickFileOrderType::savePlayMode(std::size_t value) {
    vx::CommonUtil::saveFileDisplayType(static_cast<int>(value));
}

// The row is not marked here; the checkmark moves when the notification posted below comes back
// through `playModeChange`.
void PickFileOrderType::setCurrentSelected(ui::TableView&, const ui::IndexPath& indexPath) {
    // A negative row cannot be cast to size_t, so it is ignored.
    if (indexPath.row < 0)
        return;
    savePlayMode(static_cast<std::size_t>(indexPath.row));
    NotificationCenter::defaultCenter().postNotification(std::string(keys::USFileOrderTypeChangeNotication));
}

int PickFileOrderType::numberOfRows(ui::TableView&, int) {
    return static_cast<int>(playModeArrays_.size());
}

std::shared_ptr<ui::TableViewCell> PickFileOrderType::cellForRow(ui::TableView& table,
                                                                 const ui::IndexPath& indexPath) {
    // Rows outside the list yield no cell.
    if (indexPath.row < 0 || indexPath.row >= static_cast<int>(playModeArrays_.size()))
        return nullptr;
    auto cell = table.dequeueReusableCell(std::string(kOrderCellIdentifier), ui::TableViewCellStyle::Default);
    cell->setSelectionStyle(ui::TableViewCellSelectionStyle::None);
    const auto row = static_cast<std::size_t>(indexPath.row);
    cell->textLabel()->setText(
        localizedString(vx::CommonUtil::getFileDisplayTypeString(static_cast<int>(playModeArrays_[row]))));
    // Exactly one row is checked: the one at `iSel_`, which is row 0 when the stored order is
    // unknown.
    cell->setAccessoryType(row == iSel_ ? ui::TableViewCellAccessoryType::Checkmark
                                        : ui::TableViewCellAccessoryType::None);
    return cell;
}

void PickFileOrderType::didSelectRow(ui::TableView& table, const ui::IndexPath& indexPath) {
    setCurrentSelected(table, indexPath);
}

} // namespace vx::shell
