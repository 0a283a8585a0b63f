#pragma once

#include "browser/RenameMutipleDelegate.hpp"
#include "browser/RenameTextView.hpp"
#include "platform/ui/TableView.hpp"
#include "shell/BaseUIViewController.hpp"

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace vx::browser {

// The modal screen that renames every selected item at once, or makes one or more new folders in the
// shown folder: one section per entry with a name editor. Names are checked together here; the
// browser that opened the screen does the file work.
class RenameMutipleController : public shell::AppOtherUIViewController,
                                public RenameMutipleScreen,
                                public platform::ui::TableViewDataSource,
                                public platform::ui::TableViewDelegate,
                                public RenameTextView::Delegate {
public:
    static constexpr std::string_view kNibName = "RenameMutipleController";
    static constexpr std::string_view kNibNameTablet = "RenameMutipleController_ipad";

    explicit RenameMutipleController(std::string nibName = std::string(kNibName));
    ~RenameMutipleController() override;
    static void registerScreens();

    void setIsOnline(bool online) override { isOnline_ = online; }
    void setIsCreate(bool create) override { isCreate_ = create; }
    void setRenameDelegate(RenameMutipleDelegate* delegate) override { delegate_ = delegate; }
    void setFilesName(const std::vector<std::string>& paths) override;
    bool isCreate() const { return isCreate_; }
    const std::vector<std::string>& files() const { return files_; }
    // One editor per entry, in section order.
    const std::vector<std::shared_ptr<RenameTextView>>& txtControls() const { return txtControls_; }
    const std::shared_ptr<platform::ui::TableView>& tableView() const { return tableView_; }
    // Adds a new-folder entry.
    void createControl();

    // Done: checks every name, then hands the work over.
    void save();
    void cancelAct() override;

    void viewDidLoad() override;
    void viewDidAppear(bool animated) override;

    int numberOfSections(platform::ui::TableView&) override;
    int numberOfRows(platform::ui::TableView&, int) override { return 1; }
    std::optional<std::string> titleForHeader(platform::ui::TableView&, int section) override;
    std::shared_ptr<platform::ui::TableViewCell>
    cellForRow(platform::ui::TableView&, const platform::ui::IndexPath& indexPath) override;
    void textFieldDidReturnWithIndexPath(const platform::ui::IndexPath& indexPath) override;

private:
    // The failing entry takes the keyboard and the alert says why.
    void refuse(std::size_t entry, std::string_view key);
    void saveFolders();
    void saveRenames();
    void finish();
    std::shared_ptr<RenameTextView> makeEditor(const std::string& name, bool isDir);

    RenameMutipleDelegate* delegate_ = nullptr;
    std::shared_ptr<platform::ui::TableView> tableView_;
    std::vector<std::string> files_;
    std::vector<std::shared_ptr<RenameTextView>> txtControls_;
    bool isCreate_ = false;
    bool isOnline_ = true;
    bool working_ = false;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace vx::browser
