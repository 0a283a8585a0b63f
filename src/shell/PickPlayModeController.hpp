/*
 * Declares the play-mode picker. It is a view controller and also the table's data source and
 * delegate. It holds the notification name it both posts and observes, and the `kNotFound` marker
 * for "no row selected".
 */
#pragma once

#include "platform/foundation/NotificationCenter.hpp"
#include "platform/ui/TableView.hpp"
#include "shell/BaseUIViewController.hpp"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vx::shell {

// A checkmark list of the player's four play modes; a choice is stored at once and the picker
// stays open.
class PickPlayModeController : public AppOtherUIViewController,
                               public platform::ui::TableViewDataSource,
                               public platform::ui::TableViewDelegate {
public:
    static constexpr std::string_view kNibName = "PickPlayModeController";
    // Posted after each saved choice and observed by this controller to refresh its checkmark.
    static constexpr std::string_view MFPlayModeNotification = "MFPlayModeNotification";
    // The value `iSel_` holds when the stored mode is none of the listed values.
    static constexpr int kNotFound = -1;

    // Defaults to `kNibName`; the registry factory always uses this default.
    explicit PickPlayModeController(std::string nibName = std::string(kNibName));
    ~PickPlayModeController() override;

    static void registerScreens();

    const std::shared_ptr<platform::ui::TableView>& settingTableView() const { return settingTableView_; }
    // The mode values in row order, set to 0 to 3 on load and emptied on unload.
    const std::vector<std::intptr_t>& playModeArrays() const { return playModeArrays_; }
    // The row carrying the checkmark; kNotFound when the stored mode is none of the rows.
    int iSel() const { return iSel_; }

    void viewDidLoad() override;
    void viewDidUnload() override;

    void computeSelectedIndex();
    void playModeChange();
    void setCurrentSelected(platform::ui::TableView& table, const platform::ui::IndexPath& indexPath);

    // The table has a single section, the four modes.
    int numberOfSections(platform::ui::TableView&) override { return 1; }
    int numberOfRows(platform::ui::TableView&, int section) override;
    std::shared_ptr<platform::ui::TableViewCell>
    cellForRow(platform::ui::TableView& table, const platform::ui::IndexPath& indexPath) override;
    void didSelectRow(platform::ui::TableView& table, const platform::ui::IndexPath& indexPath) override;

private:
    // Detaches and drops the table; it does nothing when there is no table.
    void releaseTable();

    // Created on the first load and rebuilt after an unload.
    std::shared_ptr<platform::ui::TableView> settingTableView_;
    std::vector<std::intptr_t> playModeArrays_;
    int iSel_ = kNotFound;
    // Its callback calls `playModeChange` on `this`; the destructor resets it first.
    platform::foundation::ScopedObserver observer_;
};

} // namespace vx::shell
