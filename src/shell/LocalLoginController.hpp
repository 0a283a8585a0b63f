#pragma once

#include "platform/ui/ActionSheet.hpp"
#include "platform/ui/AlertView.hpp"
#include "platform/ui/Button.hpp"
#include "platform/ui/TableView.hpp"
#include "platform/ui/TextField.hpp"
#include "shell/BaseUIViewController.hpp"
#include "shell/ILocalLogin.hpp"
#include "shell/MultiTextfieldCell.hpp"

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace vx::shell {

// The passcode screen laid over the whole window while the application is locked: one secure field,
// a "Login" button, and an exit control that offers to quit the application. A correct passcode is
// reported to the delegate, which takes the screen away; anything else gets an alert.
class LocalLoginController : public AppOtherUIViewController,
                             public MultiTextFieldDelegate,
                             public platform::ui::TableViewDataSource,
                             public platform::ui::TableViewDelegate,
                             public platform::ui::ActionSheetDelegate,
                             public platform::ui::AlertViewDelegate {
public:
    static constexpr std::string_view kNibName = "LocalLoginController";
    static constexpr std::string_view kNibNameTablet = "LocalLoginController_ipad";

    explicit LocalLoginController(std::string nibName = std::string(kNibName));
    ~LocalLoginController() override;

    // Makes the screen known to the screen registry under its phone and tablet interface-file names.
    static void registerScreens();

    ILocalLogin* delegate() const { return delegate_; }
    void setDelegate(ILocalLogin* delegate) { delegate_ = delegate; }
    const std::shared_ptr<platform::ui::TextField>& txtField() const { return txtField_; }
    const std::shared_ptr<platform::ui::TableView>& defaultTable() const { return defaultTable_; }
    const std::shared_ptr<platform::ui::ActionSheet>& actionSheet() const { return action_Sheet_; }
    const std::shared_ptr<platform::ui::Button>& exitButton() const { return exitButton_; }
    const std::vector<std::string>& labels() const { return labels_; }

    void viewDidLoad() override;
    void viewDidAppear(bool animated) override;
    void viewDidUnload() override;

    void LoginSystem();
    void exitSystem();
    void dismissActionSheet();
    void clickedButtonAtIndex(platform::ui::ActionSheet& sheet, int index) override;
    // The wrong-passcode alert's OK: the field takes the keyboard back for the next try.
    void clickedButtonAtIndex(platform::ui::AlertView& alert, int index) override;

    bool respondsToTextFieldDidReturn() const override { return true; }
    void textFieldDidReturnWithIndexPath(const platform::ui::IndexPath& indexPath) override;
    bool respondsToTextFieldDidBeginEditing() const override { return true; }
    void textFieldDidBeginEditingWithIndexPath(const platform::ui::IndexPath& indexPath) override;
    void updateTextLabelAtIndexPath(const platform::ui::IndexPath& indexPath,
                                    const std::string& text) override;

    int numberOfSections(platform::ui::TableView&) override { return 1; }
    int numberOfRows(platform::ui::TableView&, int section) override;
    std::optional<std::string> titleForHeader(platform::ui::TableView&, int section) override;
    std::shared_ptr<platform::ui::TableViewCell>
    cellForRow(platform::ui::TableView& table, const platform::ui::IndexPath& indexPath) override;

    static constexpr double kBeginEditingBottomInset = 160;

private:
    MultiTextfieldCell* fieldCell(const platform::ui::IndexPath& indexPath) const;
    void releaseObjectsLogin();

    std::shared_ptr<platform::ui::TextField> txtField_;
    std::vector<std::string> labels_;
    std::shared_ptr<platform::ui::TableView> defaultTable_;
    ILocalLogin* delegate_ = nullptr;
    std::shared_ptr<platform::ui::ActionSheet> action_Sheet_;
    std::shared_ptr<platform::ui::AlertView> wrongAlert_;
    std::vector<std::string> placeholders_;
    std::shared_ptr<platform::ui::Button> exitButton_;
};

} // namespace vx::shell
