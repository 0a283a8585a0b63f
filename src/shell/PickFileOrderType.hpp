#pragma once

#include "platform/foundation/NotificationCenter.hpp"
#include "platform/ui/TableView.hpp"
#include "shell/BaseUIViewController.hpp"

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace vx::shell {

// Picks the order in which the file browser sorts its listings (name, date, type, size). Each
// choice is stored at once and announced; the picker stays open.
class PickFileOrderType : public AppOtherUIViewController,
                          public platform::ui::TableViewDataSource,
                          public platform::ui::TableViewDelegate {
public:
    static constexpr std::string_view kNibName = "PickFileOrderType";

    explicit PickFileOrderType(std::string nibName = std::string(kNibName));
    ~PickFileOrderType() override;

    static void registerScreens();

    const std::shared_ptr<platform::ui::TableView>& settingTableView() const { return settingTableView_; }
    const std::vector<std::size_t>& playModeArrays() const { return playModeArrays_; }
    std::size_t iSel() const { return iSel_; }

    void viewDidLoad() override;
    void viewDidUnload() override;

    // The row of the stored order; 0 when the stored order is none of the values.
    void computeSelectedIndex();
    void playModeChange();
    void setCurrentSelected(platform::ui::TableView& table, const platform::ui::IndexPath& indexPath);
    void savePlayMode(std::size_t value);

    int numberOfRows(platform::ui::TableView&, int section) override;
    std::shared_ptr<platform::ui::TableViewCell>
    cellForRow(platform::ui::TableView& table, const platform::ui::IndexPath& indexPath) override;
    void didSelectRow(platform::ui::TableView& table, const platform::ui::IndexPath& indexPath) override;

private:
    void releaseObjectsOrder();

    std::shared_ptr<platform::ui::TableView> settingTableView_;
    std::vector<std::size_t> playModeArrays_;
    std::size_t iSel_ = 0;
    platform::foundation::ScopedObserver orderObserver_;
};

} // namespace vx::shell
