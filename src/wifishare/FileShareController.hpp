#pragma once

#include "platform/foundation/NotificationCenter.hpp"
#include "platform/foundation/TaskReply.hpp"
#include "platform/ui/ActionSheet.hpp"
#include "platform/ui/TableView.hpp"
#include "shell/AdDisplayerController.hpp"
#include "wifishare/IWifiShare.hpp"
#include "wifishare/WiFiShare.hpp"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vx {

// The Wi-Fi share screen: one row with the address a browser opens. It owns the share's server,
// which starts with the screen, stops while the application is in the background and starts again
// when it returns.
class FileShareController : public shell::AdDisplayerController,
                            public platform::ui::TableViewDataSource,
                            public platform::ui::TableViewDelegate,
                            public platform::ui::ActionSheetDelegate,
                            public IWifiShare {
public:
    struct Row {
        std::string sectionTitle;
        std::string text;
        std::optional<std::string> detailText;
        // Words in place of the address (the port is taken, say): shown whole, over the lines they need.
        bool wraps = false;
        std::function<void(const platform::ui::IndexPath&)> event;
    };

    // The share's server starts here. `interface` and `publish` as for WiFiShare.
    explicit FileShareController(std::string nibName = "FileShareController",
                                 std::uint16_t port = WiFiShare::kDefaultPort,
                                 std::optional<std::string> interface = std::nullopt, bool publish = true);
    ~FileShareController() override;

    WiFiShare* httpServer() const { return httpServer_.get(); }
    bool isCancel() const { return isCancel_; }
    void setIsCancel(bool cancel) { isCancel_ = cancel; }
    const std::shared_ptr<platform::ui::TableView>& tableView() const { return tableView_; }
    const std::vector<std::vector<Row>>& preferences() const { return preferences_; }

    void enterBackground();
    void enterForeground();

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    void viewDidUnload() override;

    void loadPreferences();
    // "http://<address>:<port>", or "" without an address.
    std::string address();
    // What the row says without an address: why the share did not start, else that there is no network.
    std::string unavailableWords() const;
    // Refreshes the table on the main thread: at once there, posted (without waiting) from elsewhere.
    void reloadData() override;
    void reloadDataMain();
    void loadWifiInfo(const platform::ui::IndexPath&) {}
    // Whether an interface named en0 or en1 has an IPv4 address.
    static bool IsWIFIConnection();

    int numberOfSections(platform::ui::TableView&) override;
    int numberOfRows(platform::ui::TableView&, int section) override;
    std::optional<std::string> titleForHeader(platform::ui::TableView&, int section) override;
    std::shared_ptr<platform::ui::TableViewCell>
    cellForRow(platform::ui::TableView&, const platform::ui::IndexPath& indexPath) override;
    void didSelectRow(platform::ui::TableView&, const platform::ui::IndexPath& indexPath) override;
    std::optional<double> heightForRow(platform::ui::TableView& table,
                                       const platform::ui::IndexPath& indexPath) override;
    void accessoryButtonTapped(platform::ui::TableView& table,
                               const platform::ui::IndexPath& indexPath) override;

    // The address as any text on a desktop: Ctrl+C copies it, and the right button offers "Copy".
    void copyAddress();
    bool keyCommand(const platform::ui::KeyEvent& key) override;
    void clickedButtonAtIndex(platform::ui::ActionSheet& sheet, int index) override;

private:
    void releaseObjectsShare();
    // The row's text label as the row's text needs it.
    static void styleText(platform::ui::Label& label, const Row& row);

    std::unique_ptr<WiFiShare> httpServer_;
    bool isCancel_ = false;
    std::shared_ptr<platform::ui::TableView> tableView_;
    std::vector<std::vector<Row>> preferences_;
    platform::foundation::ScopedObserver backgroundObserver_;
    platform::foundation::ScopedObserver foregroundObserver_;
    std::weak_ptr<platform::ui::ActionSheet> copySheet_;
    // Refreshes posted from other threads run only while the screen lives.
    platform::foundation::ReplyOwner replies_;
};

// The tablet layout: the same screen from its own interface file.
class FileShareController_ipad : public FileShareController {
public:
    explicit FileShareController_ipad(std::uint16_t port = WiFiShare::kDefaultPort,
                                      std::optional<std::string> interface = std::nullopt,
                                      bool publish = true)
        : FileShareController("FileShareController_ipad", port, std::move(interface), publish) {}
};

} // namespace vx
