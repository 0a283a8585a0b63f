#pragma once

#include "platform/ui/TableView.hpp"
#include "shell/BaseUIViewController.hpp"

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace vx::shell {

// Picks a text encoding from the shipped list: the default encoding when pushed from the settings,
// or one file's encoding when presented for that file (with a cancel button, closing after the
// choice). Every load of the current encoding is announced, also when the picker opens.
class PickSystemLanguage : public AppOtherUIViewController,
                           public platform::ui::TableViewDataSource,
                           public platform::ui::TableViewDelegate {
public:
    static constexpr std::string_view kNibName = "PickSystemLanguage";

    explicit PickSystemLanguage(std::string nibName = std::string(kNibName));
    ~PickSystemLanguage() override;

    static void registerScreens();

    // The encoding names of the resource table "WebEncodings", sorted; empty when it is missing.
    static std::vector<std::string> loadEncodingNames();

    bool isCancel() const { return isCancel_; }
    void setIsCancel(bool isCancel) { isCancel_ = isCancel; }
    const std::string& fullpath() const { return fullpath_; }
    void setFullpath(std::string fullpath) { fullpath_ = std::move(fullpath); }
    // The encoding the file is shown in when the user picked none (a guess from its bytes): checked.
    void setShownEncoding(std::string encoding) { shownEncoding_ = std::move(encoding); }
    int iSel() const { return iSel_; }
    const std::shared_ptr<platform::ui::TableView>& settingTableView() const { return settingTableView_; }
    const std::string& systemLanguage() const { return systemLanguage_; }
    const std::vector<std::string>& languagesArray() const { return languagesArray_; }

    void viewDidLoad() override;
    void viewDidAppear(bool animated) override;
    void viewDidUnload() override;

    void loadSystemLangueage();
    // The first row whose name is the current encoding, letter case ignored; -1 when none is.
    int getSelectInt() const;
    void setCurrentSelected(platform::ui::TableView& table, const platform::ui::IndexPath& indexPath);
    void toggleView();

    int numberOfRows(platform::ui::TableView&, int section) override;
    std::shared_ptr<platform::ui::TableViewCell>
    cellForRow(platform::ui::TableView& table, const platform::ui::IndexPath& indexPath) override;
    void didSelectRow(platform::ui::TableView& table, const platform::ui::IndexPath& indexPath) override;

private:
    void releaseObjectsLanguage();

    bool isCancel_ = false;
    std::string fullpath_;
    std::string shownEncoding_;
    int iSel_ = -1;
    std::shared_ptr<platform::ui::TableView> settingTableView_;
    std::string systemLanguage_;
    std::vector<std::string> languagesArray_;
};

} // namespace vx::shell
