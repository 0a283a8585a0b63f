#pragma once

#include "platform/foundation/NotificationCenter.hpp"
#include "platform/ui/ActionSheet.hpp"
#include "platform/ui/AlertView.hpp"
#include "platform/ui/BarButtonItem.hpp"
#include "platform/ui/Switch.hpp"
#include "platform/ui/TableView.hpp"
#include "shell/BaseUIViewController.hpp"
#include "shell/SettingsRow.hpp"

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vx::shell {

// The settings screen: a grouped table built from a row model, leading to the default encoding,
// the passcode screens, the browser's sort order and the About screen, with the orientation-lock
// switch and an exit control that offers to quit. Shown modally inside its own navigation
// controller; the screens it opens are pushed there, made by interface-file name.
class SystemSettings : public AppOtherUIViewController,
                       public platform::ui::TableViewDataSource,
                       public platform::ui::TableViewDelegate,
                       public platform::ui::ActionSheetDelegate {
public:
    static constexpr std::string_view kNibName = "SystemSettings";
    static constexpr std::string_view kNibNameTablet = "SystemSettings~ipad";

    // What the player's switches store and announce.
    static constexpr std::string_view MFShutDownNotification = "MFShutDownNotification";
    static constexpr std::string_view MFGravityNotification = "MFGravityNotification";
    static constexpr std::string_view System_autoClose = "System_autoClose";
    static constexpr std::string_view System_GravitySensing_songs = "System_GravitySensing_songs";

    explicit SystemSettings(std::string nibName = std::string(kNibName));
    ~SystemSettings() override;

    // Makes the phone and tablet screens known to the screen registry.
    static void registerScreens();

    const std::shared_ptr<platform::ui::TableView>& setTableView() const { return setTableView_; }
    const SettingsModel& preferences() const { return preferences_; }
    // The exit control: a bar item on the right of the navigation bar.
    const std::shared_ptr<platform::ui::BarButtonItem>& exitItem() const { return exitItem_; }

    void viewDidLoad() override;
    void viewDidUnload() override;

    void loadPreferences();
    void updateSystemSettings();
    void encodingChange() { updateSystemSettings(); }
    void systemSettingsChange() { updateSystemSettings(); }

    // Row handlers.
    void loadEncoding(const platform::ui::IndexPath& indexPath);
    void loadLoginPassword(const platform::ui::IndexPath& indexPath);
    void loadFileOrderType(const platform::ui::IndexPath& indexPath);
    void loadAboutUs(const platform::ui::IndexPath& indexPath);
    void loadTransferSameFileSettings(const platform::ui::IndexPath& indexPath);
    void loadTimeSetting(const platform::ui::IndexPath& indexPath);
    void loadPlayBackground(const platform::ui::IndexPath& indexPath);
    void loadOtherBackground(const platform::ui::IndexPath& indexPath);
    void loadPlayMode(const platform::ui::IndexPath& indexPath);
    void loadInstruction(const platform::ui::IndexPath& indexPath);

    // Switch actions.
    void lockOrientiation(platform::ui::Switch& sender);
    void autoClose(platform::ui::Switch& sender);
    void gravitySystemSongs(platform::ui::Switch& sender);
    // "Show ads": the user's consent to any ad traffic.
    void showAds(platform::ui::Switch& sender);
    // "Forget Devices": asks first; once forgotten, says how many devices it forgot.
    void forgetDevices();
    // Replaces the random identifier that ad requests carry.
    void resetAdIdentifier(const platform::ui::IndexPath& indexPath);
    void eqEnabled() {}

    // Offers to quit; on the tablet the sheet points at `sender`, on the phone it rises over the table.
    void exitApp(platform::ui::BarButtonItem* sender);
    void clickedButtonAtIndex(platform::ui::ActionSheet& sheet, int index) override;

    // Table data source and delegate.
    int numberOfSections(platform::ui::TableView&) override;
    int numberOfRows(platform::ui::TableView&, int section) override;
    std::optional<std::string> titleForHeader(platform::ui::TableView&, int section) override;
    std::shared_ptr<platform::ui::TableViewCell>
    cellForRow(platform::ui::TableView& table, const platform::ui::IndexPath& indexPath) override;
    std::optional<double> heightForRow(platform::ui::TableView&,
                                       const platform::ui::IndexPath& indexPath) override;
    void didSelectRow(platform::ui::TableView& table, const platform::ui::IndexPath& indexPath) override;
    void accessoryButtonTapped(platform::ui::TableView& table,
                               const platform::ui::IndexPath& indexPath) override;

private:
    // Makes the named screen and pushes it on this screen's navigation controller; nothing when
    // no such screen is known.
    void pushScreen(std::string_view nibName, const std::optional<std::string>& title);
    void releaseObjectsSettings();

    std::shared_ptr<platform::ui::TableView> setTableView_;
    SettingsModel preferences_;
    std::shared_ptr<platform::ui::BarButtonItem> exitItem_;
    std::vector<platform::foundation::ScopedObserver> observers_;
    // Only so the sheet can be told this screen is gone; the sheet list keeps it on screen.
    std::weak_ptr<platform::ui::ActionSheet> sheet_;
    // The question before forgetting devices, answered through `forgetAnswer_`.
    std::unique_ptr<platform::ui::AlertViewDelegate> forgetAnswer_;
    std::weak_ptr<platform::ui::AlertView> forgetQuestion_;
};

// The tablet's settings screen; it differs only by its interface file.
class SystemSettings_ipad : public SystemSettings {
public:
    SystemSettings_ipad() : SystemSettings(std::string(kNibNameTablet)) {}
};

} // namespace vx::shell
