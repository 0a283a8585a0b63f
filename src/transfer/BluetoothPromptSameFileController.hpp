#pragma once

#include "platform/ui/Switch.hpp"
#include "platform/ui/TableView.hpp"
#include "shell/BaseUIViewController.hpp"
#include "transfer/IBluetoothPromptSameFileController.hpp"
#include "transfer/session/receive/ItemReceipt.hpp"

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vx {

// Asks what to do with a received item that exists already: one row per offered same-file value
// and a switch that applies the choice to the rest of the transfer. It only reports the answer;
// the opener dismisses it.
class BluetoothPromptSameFileController : public shell::AppOtherUIViewController,
                                          public platform::ui::TableViewDataSource,
                                          public platform::ui::TableViewDelegate {
public:
    static constexpr std::string_view kNibName = "BluetoothPromptSameFileController";
    // Row texts of the same-file values 1 to 7, in value order.
    static constexpr std::array<std::string_view, 7> kOptionKeys{"FTPOverrideFile",
                                                                 "FTPOverrideIfSourceFileNewer",
                                                                 "FTPOverrideIfSizeDiff",
                                                                 "FTPOverrideIfSizeDiffOrFileNewer",
                                                                 "FTPResumeIfTheFileIsSame",
                                                                 "FTPRenameFile",
                                                                 "FTPSkipFile"};
    // What the transfer screen keeps from the prompt for a file and for a contact.
    static constexpr std::array<std::int32_t, 3> kRemoveForFile{0, 2, 4};
    static constexpr std::array<std::int32_t, 6> kRemoveForContact{0, 3, 1, 6, 2, 4};

    explicit BluetoothPromptSameFileController(std::string nibName = std::string(kNibName));
    ~BluetoothPromptSameFileController() override;

    static void registerScreens();

    const std::shared_ptr<platform::ui::TableView>& tableView() const { return tableView_; }
    const std::vector<std::string>& optionsArray() const { return optionsArray_; }
    const std::vector<std::int32_t>& valuesArray() const { return valuesArray_; }
    const std::vector<std::int32_t>& removeValues() const { return removeValues_; }
    void setRemoveValues(std::vector<std::int32_t> values) { removeValues_ = std::move(values); }
    IBluetoothPromptSameFileController* delegate() const { return delegate_; }
    void setDelegate(IBluetoothPromptSameFileController* delegate) { delegate_ = delegate; }
    const std::string& filepath() const { return filepath_; }
    void setFilepath(std::string path) { filepath_ = std::move(path); }
    // What is asked about, as the session found it: the item's path, what is here (the file's size
    // and date, a partial copy) and what comes. Sets the path too.
    const receive::SameFileQuestion& question() const { return question_; }
    void setQuestion(receive::SameFileQuestion question) {
        filepath_ = question.name;
        question_ = std::move(question);
    }
    // Words above the choices about a partial copy of the item (empty: none).
    const std::string& note() const { return note_; }
    void setNote(std::string note) { note_ = std::move(note); }
    bool isApplyToAll() const { return isApplyToAll_; }
    void setIsApplyToAll(bool apply) { isApplyToAll_ = apply; }
    bool isSelected() const { return isSelected_; }
    void setIsSelected(bool selected) { isSelected_ = selected; }

    void loadView() override;
    void viewDidLoad() override;
    void viewDidUnload() override;
    virtual void initParameter();

    std::shared_ptr<platform::ui::Switch> createswitchCtl();
    void switchAction(platform::ui::Switch& control);
    // Reports a cancel instead of closing.
    void cancelAct() override;
    void selectedIndex(int index, std::optional<std::int32_t> value);

    int numberOfSections(platform::ui::TableView&) override { return 2; }
    int numberOfRows(platform::ui::TableView&, int section) override;
    std::shared_ptr<platform::ui::TableViewCell>
    cellForRow(platform::ui::TableView& table, const platform::ui::IndexPath& indexPath) override;
    std::optional<std::string> titleForHeader(platform::ui::TableView&, int section) override;
    void didSelectRow(platform::ui::TableView& table, const platform::ui::IndexPath& indexPath) override;

private:
    void releaseTable();

    std::shared_ptr<platform::ui::TableView> tableView_;
    std::vector<std::string> optionsArray_;
    std::vector<std::int32_t> valuesArray_;
    std::vector<std::int32_t> removeValues_;
    IBluetoothPromptSameFileController* delegate_ = nullptr;
    std::string filepath_;
    receive::SameFileQuestion question_;
    std::string note_;
    bool isApplyToAll_ = false;
    bool isSelected_ = false;
};

} // namespace vx
