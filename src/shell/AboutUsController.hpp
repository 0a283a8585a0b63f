#pragma once

#include "platform/ui/TableView.hpp"
#include "shell/BaseUIViewController.hpp"
#include "shell/SettingsRow.hpp"

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace vx::shell {

// The About screen: the application's icon, name and version at the top of a grouped table whose
// rows come from the same row model as the settings screen.
class AboutUsController : public AppOtherUIViewController,
                          public platform::ui::TableViewDataSource,
                          public platform::ui::TableViewDelegate {
public:
    static constexpr std::string_view kNibName = "AboutUsController";
    static constexpr std::string_view kNibNameTablet = "AboutUsController~ipad";
    static constexpr double kHeaderHeight = 67;

    explicit AboutUsController(std::string nibName = std::string(kNibName));
    ~AboutUsController() override;

    // Makes the phone and tablet screens known to the screen registry.
    static void registerScreens();

    const std::shared_ptr<platform::ui::TableView>& tableView() const { return tableView_; }
    const SettingsModel& preferences() const { return preferences_; }

    void viewDidLoad() override;
    void viewDidUnload() override;
    void loadTableView();
    void loadPreferences();

    int numberOfSections(platform::ui::TableView&) override;
    int numberOfRows(platform::ui::TableView&, int section) override;
    std::optional<std::string> titleForHeader(platform::ui::TableView&, int section) override;
    std::shared_ptr<platform::ui::TableViewCell>
    cellForRow(platform::ui::TableView& table, const platform::ui::IndexPath& indexPath) override;
    void didSelectRow(platform::ui::TableView& table, const platform::ui::IndexPath& indexPath) override;
    void accessoryButtonTapped(platform::ui::TableView& table,
                               const platform::ui::IndexPath& indexPath) override;

private:
    void releaseTable();

    std::shared_ptr<platform::ui::TableView> tableView_;
    SettingsModel preferences_;
};

// The tablet's About screen; it differs only by its interface file.
class AboutUsController_ipad : public AboutUsController {
public:
    AboutUsController_ipad() : AboutUsController(std::string(kNibNameTablet)) {}
};

} // namespace vx::shell
