/*
 * Runs the About screen. `registerScreens` gives the screen registry a factory for the phone name
 * and one for the tablet name. On load the controller builds a grouped table that fills the root
 * view, with a logo header, and makes itself the table's data source and delegate; it then loads
 * an empty model into `preferences_`. The table callbacks read `preferences_` through
 * `settingsRowAt` and `settingsSectionTitle`. `releaseTable` detaches the table on unload and on
 * destruction.
 */
#include "shell/AboutUsController.hpp"

#include "platform/ui/ScreenRegistry.hpp"
#include "shell/LogoView.hpp"

namespace vx::shell {

namespace ui = platform::ui;

AboutUsController::AboutUsController(std::string nibName) : AppOtherUIViewController(std::move(nibName)) {}

AboutUsController::~AboutUsController() {
    // Clears the table's data source and delegate, which point at this controller, before it goes
    // away.
    releaseTable();
}

void AboutUsController::registerScreens() {
    auto& registry = ui::ScreenRegistry::shared();
    // Each factory ignores the name it is given and builds the phone or the tablet class.
    registry.registerScreen(std::string(kNibName),
                            [](const std::string&) { return std::make_shared<AboutUsController>(); });
    registry.registerScreen(std::string(kNibNameTablet),
                            [](const std::string&) { return std::make_shared<AboutUsController_ipad>(); });
}

void AboutUsController::viewDidLoad() {
    AppOtherUIViewController::viewDidLoad();
    // The table is built before the preferences are loaded, so that `reloadData` in
    // `loadPreferences` reaches it.
    loadTableView();
    loadPreferences();
}

void AboutUsController::viewDidUnload() {
    AppOtherUIViewController::viewDidUnload();
    releaseTable();
}

void AboutUsController::releaseTable() {
    // Does nothing when there is no table. Otherwise the data source and delegate are cleared
    // before removal, so the table no longer calls back into this controller.
    if (!tableView_)
        return;
    tableView_->setDataSource(nullptr);
    tableView_->setDelegate(nullptr);
    tableView_->removeFromSuperview();
    tableView_.reset();
}

void AboutUsController::loadTableView() {
    const auto& root = view();
    // Calling this twice replaces the old table instead of stacking a second one on the root view.
    releaseTable();
    tableView_ = std::make_shared<ui::TableView>(root->bounds(), ui::TableViewStyle::Grouped);
    tableView_->setAutoresizingMask(ui::FlexibleWidth | ui::FlexibleHeight | ui::FlexibleLeftMargin |
                                    ui::FlexibleRightMargin | ui::FlexibleTopMargin |
                                    ui::FlexibleBottomMargin);
    tableView_->setDataSource(this);
    tableView_->setDelegate(this);
    // The header is as wide as the root view and `kHeaderHeight` (67) points tall.
    tableView_->setTableHeaderView(
        std::make_shared<LogoView>(ui::Rect(0, 0, root->bounds().width(), kHeaderHeight)));
    root->addSubview(tableView_);
}

void AboutUsController::loadPreferences() {
    // The logo header is the whole content: no rows.
    preferences_ = SettingsModel{};
    if (tableView_)
        tableView_->reloadData();
}

int AboutUsController::numberOfSections(ui::TableView&) {
    return static_cast<int>(preferences_.size());
}

int AboutUsController::numberOfRows(ui::TableView&, int section) {
    // An out-of-range section has no rows, so it never indexes `preferences_`.
    if (section < 0 || section >= static_cast<int>(preferences_.size()))
        return 0;
    return static_cast<int>(preferences_[static_cast<std::size_t>(section)].size());
}

std::optional<std::string> AboutUsController::titleForHeader(ui::TableView&, int section) {
    return settingsSectionTitle(preferences_, section);
}

std::shared_ptr<ui::TableViewCell> AboutUsController::cellForRow(ui::TableView& table,
                                                                 const ui::IndexPath& indexPath) {
    const SettingsRow* row = settingsRowAt(preferences_, indexPath);
    // A path with no row gets no cell.
    if (!row)
        return nullptr;
    // Cells share the reuse name "Cell" and the Subtitle style; with no selection style, a tap
    // gives no highlight.
    auto cell = table.dequeueReusableCell("Cell", ui::TableViewCellStyle::Subtitle);
    cell->setSelectionStyle(ui::TableViewCellSelectionStyle::None);
    row->fillCell(*cell);
    return cell;
}

void AboutUsController::didSelectRow(ui::TableView&, const ui::IndexPath& indexPath) {
    if (const SettingsRow* row = settingsRowAt(preferences_, indexPath)) {
        // `perform` runs on a copy rather than on an element of `preferences_` itself.
        const SettingsRow selected = *row;
        selected.perform(indexPath);
    }
}

// A tap on the accessory button is handled as a tap on the row by the table's delegate; with no
// delegate, nothing happens.
void AboutUsController::accessoryButtonTapped(ui::TableView& table, const ui::IndexPath& indexPath) {
    if (auto* delegate = table.delegate())
        delegate->didSelectRow(table, indexPath);
}

} // namespace vx::shell
