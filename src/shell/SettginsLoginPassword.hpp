#pragma once

#include "platform/ui/AlertView.hpp"
#include "platform/ui/TableView.hpp"
#include "platform/ui/TextField.hpp"
#include "shell/BaseUIViewController.hpp"
#include "shell/MultiTextfieldCell.hpp"

#include <array>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace vx::shell {

// Sets, changes or clears the Wi-Fi share password and the local passcode, each typed twice.
// Changing a stored passcode needs the current one. Stored passwords are never shown: a section
// whose password is set starts with a stand-in text and keeps the stored password untouched until
// the user types into it; a section typed empty removes its password.
class SettginsLoginPassword : public AppOtherUIViewController,
                              public MultiTextFieldDelegate,
                              public platform::ui::TableViewDataSource,
                              public platform::ui::TableViewDelegate,
                              public platform::ui::AlertViewDelegate {
public:
    static constexpr std::string_view kNibName = "SettginsLoginPassword";
    static constexpr int kOldPasswordAlertTag = 1024;
    static constexpr double kBeginEditingBottomInset = 200;
    // Shown in both fields of a section whose password is stored; never a password itself.
    static constexpr std::string_view kStoredStandIn = "\u2022\u2022\u2022\u2022\u2022\u2022\u2022\u2022";

    enum Section { WifiSection = 0, LocalSection = 1 };

    explicit SettginsLoginPassword(std::string nibName = std::string(kNibName));
    ~SettginsLoginPassword() override;

    static void registerScreens();

    const std::shared_ptr<platform::ui::TableView>& defaultTable() const { return defaultTable_; }
    const std::vector<std::string>& labels() const { return labels_; }
    const std::vector<std::string>& labels2() const { return labels2_; }
    // The old-passcode alert while it exists, and its field.
    const std::shared_ptr<platform::ui::AlertView>& oldPasswordAlert() const { return oldPasswordAlert_; }
    platform::ui::TextField* mynewUrlField() const;
    // The field of a row, kept by the screen whether the row is on screen or not; null before the
    // view is loaded.
    platform::ui::TextField* fieldAt(const platform::ui::IndexPath& indexPath) const;
    // Whether the section still stands for its stored password, untouched.
    bool keepsStoredPassword(int section) const;

    void viewDidLoad() override;
    void viewDidUnload() override;

    // The Done item: checks both confirmations, then saves or first asks for the current passcode.
    void savePassword(const void* sender);
    // Saves both sections (an empty one removes its password) and closes the screen.
    void savePassword();
    void openOldPasswordAlert(const void* sender);
    void clickedButtonAtIndex(platform::ui::AlertView& alert, int index) override;

    void configureCell(MultiTextfieldCell& cell, const platform::ui::IndexPath& indexPath);

    bool respondsToTextFieldDidReturn() const override { return true; }
    void textFieldDidReturnWithIndexPath(const platform::ui::IndexPath& indexPath) override;
    bool respondsToTextFieldDidBeginEditing() const override { return true; }
    void textFieldDidBeginEditingWithIndexPath(const platform::ui::IndexPath& indexPath) override;
    void updateTextLabelAtIndexPath(const platform::ui::IndexPath& indexPath,
                                    const std::string& text) override;

    int numberOfSections(platform::ui::TableView&) override { return 2; }
    int numberOfRows(platform::ui::TableView&, int section) override;
    std::optional<std::string> titleForHeader(platform::ui::TableView&, int section) override;
    std::shared_ptr<platform::ui::TableViewCell>
    cellForRow(platform::ui::TableView& table, const platform::ui::IndexPath& indexPath) override;

private:
    std::string fieldText(const platform::ui::IndexPath& indexPath) const;
    void fieldChanged(const platform::ui::IndexPath& indexPath);
    void closeScreen();
    void dropOldPasswordAlert();
    void releaseObjectsPassword();

    std::shared_ptr<platform::ui::TableView> defaultTable_;
    std::shared_ptr<platform::ui::AlertView> oldPasswordAlert_;
    std::vector<std::string> labels_;
    std::vector<std::string> labels2_;
    std::vector<std::string> placeholders_;
    std::vector<std::string> placeholders2_;
    // Made once with the view so that typed text survives rows scrolling out of sight.
    std::array<std::array<std::shared_ptr<MultiTextfieldCell>, 2>, 2> cells_{};
    std::array<bool, 2> standsForStored_{};
};

} // namespace vx::shell
