#pragma once

#include "common/IActionProgress.hpp"
#include "contacts/ABPersonViewController.hpp"
#include "contacts/IPickMultiplePeopleController.hpp"
#include "platform/addressbook/AddressBook.hpp"
#include "platform/dispatch/JobRunner.hpp"
#include "platform/ui/ActionSheet.hpp"
#include "platform/ui/BarButtonItem.hpp"
#include "platform/ui/TableView.hpp"
#include "shell/BaseUIViewController.hpp"

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vx {

// The screen on which the user chooses people of the address book to send them to the peer, back
// them up as vCard files into the documents folder, or delete them. People are listed in A-Z index
// sections; the choice is kept by record identifier, so it survives the book being re-read when
// another book or process changes it (people who left the book leave the choice).
class PickMultiplePeopleController : public shell::AppOtherUIViewController,
                                     public platform::ui::TableViewDataSource,
                                     public platform::ui::TableViewDelegate,
                                     public platform::ui::ActionSheetDelegate,
                                     public ABPersonViewControllerDelegate,
                                     public IActionProgress,
                                     public IPeoplePicker {
public:
    using RecordRef = platform::addressbook::RecordRef;
    using RecordID = platform::addressbook::RecordID;
    using Book = std::shared_ptr<platform::addressbook::AddressBook>;

    static constexpr std::string_view kNibName = "PickMultiplePeopleController";
    static constexpr std::string_view kCellIdentifier = "Cell";
    static constexpr std::string_view kSelectAllImage = "SelectAll.png";
    static constexpr std::string_view kDeselectAllImage = "DeselectAll.png";
    static constexpr int kActionSheetTag = 79999;
    static constexpr int kDeleteSheetTag = 80002;

    // Opens its own view of the application home's address book.
    PickMultiplePeopleController();
    ~PickMultiplePeopleController() override;

    static void registerScreens();

    IPickMultiplePeopleController* delegate() const { return delegate_; }
    void setDelegate(IPickMultiplePeopleController* delegate) override { delegate_ = delegate; }

    // State, for the screen's host and for tests.
    const std::vector<RecordRef>& list() const { return list_; }
    const std::vector<RecordRef>& selectedRows() const { return selectedRows_; }
    const std::vector<std::vector<RecordRef>>& sectionsArray() const { return sectionsArray_; }
    const std::vector<std::string>& collation() const { return collation_; }
    const std::shared_ptr<platform::ui::TableView>& tableView() const { return tableView_; }
    const std::shared_ptr<platform::ui::BarButtonItem>& actionItem() const { return actionItem_; }
    const std::shared_ptr<platform::ui::BarButtonItem>& selectAllItem() const { return selectAllItem_; }
    const std::shared_ptr<platform::ui::BarButtonItem>& deleteBarItem() const { return deleteBarItem_; }
    const std::shared_ptr<platform::ui::BarButtonItem>& listOrCancelButton() const {
        return listOrCancelButton_;
    }
    const std::shared_ptr<platform::ui::ActionSheet>& actionSheet() const { return actionSheet_; }
    const std::string& selectAllImageName() const { return selectAllImage_; }
    bool barsUserInteractionEnabled() const { return barsEnabled_; }
    bool isJobRunning() const;
    // Workers of every picker still running, forgotten ones included (shutdown and tests wait on it).
    static int runningJobs();
    const Book& addressBook() const { return addressBook_; }

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    void viewDidUnload() override;

    void reloadData();
    RecordRef getItem(const platform::ui::IndexPath& indexPath) const;

    // Toolbar and navigation actions.
    void completedSelected();
    void action();
    void allSelectFile();
    void deleteItems();
    void cancelAction();

    // Counts people done by the running backup and shows the share done in the busy overlay.
    void progressFinished(std::uint32_t count) override;
    unsigned answeredOperations() const override { return ProgressFinished; }

    // Table.
    int numberOfSections(platform::ui::TableView&) override;
    int numberOfRows(platform::ui::TableView&, int section) override;
    std::shared_ptr<platform::ui::TableViewCell>
    cellForRow(platform::ui::TableView& table, const platform::ui::IndexPath& indexPath) override;
    std::optional<std::string> titleForHeader(platform::ui::TableView&, int section) override;
    std::vector<std::string> sectionIndexTitles(platform::ui::TableView&) override;
    bool answersCommitEditing() const override { return true; }
    void commitEditingStyle(platform::ui::TableView&, platform::ui::TableViewCellEditingStyle style,
                            const platform::ui::IndexPath& indexPath) override;
    void didSelectRow(platform::ui::TableView& table, const platform::ui::IndexPath& indexPath) override;
    void accessoryButtonTapped(platform::ui::TableView&, const platform::ui::IndexPath& indexPath) override;

    void clickedButtonAtIndex(platform::ui::ActionSheet& sheet, int index) override;
    bool shouldPerformDefaultActionForPerson(ABPersonViewController&, const RecordRef&,
                                             platform::addressbook::PropertyID, int) override {
        return false;
    }

    // The title of the navigation bar for a number of chosen people and people in all.
    static std::string navigationTitle(std::size_t chosen, std::size_t all);
    // The busy overlay's text for a share done.
    static std::string progressText(std::uint64_t done, std::uint64_t total, std::string_view text);

private:
    enum class Job { Backup, Delete };
    struct JobState;

    void initParameter();
    void createAddressBook();
    void releaseAddressBook();
    void releasePickMultiplePeopleController();
    void configurationSections();
    void setNavigationTitle();
    void setRightItemEnalbed();
    void loadTableView();
    void createToolbarItems();
    void isSelectedTableViewCell(platform::ui::TableViewCell& cell, const RecordRef& person) const;
    bool isSelected(const RecordRef& person) const;
    void selectAllPeopleTableView(bool select);
    void alertActionSheet();
    void deleteFileActionSheet();
    void dismissActionSheet();
    void startThread(Job job);
    void cancelThread();
    void setEditItemOrCancelItemThread();
    void setBarsUserInteractionEnabled(bool enabled) { barsEnabled_ = enabled; }
    std::vector<RecordID> selectedIDs() const;

    struct BackupEnd {
        bool cancelled = false;
        bool failed = false;
    };
    // On the job's worker: they read the people from a book of their own.
    static BackupEnd bakAddressBook(JobState& state, const std::vector<RecordID>& people);
    static bool deletePeople(JobState& state, const std::vector<RecordID>& people);
    void finishBackup(bool cancelled, bool failed);
    void finishDelete(bool failed);

    Book addressBook_;
    std::uint64_t changeToken_ = 0;
    IPickMultiplePeopleController* delegate_ = nullptr;
    std::vector<RecordRef> list_;
    std::vector<RecordRef> selectedRows_;
    std::vector<std::vector<RecordRef>> sectionsArray_;
    std::vector<std::string> collation_;
    std::shared_ptr<platform::ui::TableView> tableView_;
    std::shared_ptr<platform::ui::BarButtonItem> actionItem_;
    std::shared_ptr<platform::ui::BarButtonItem> selectAllItem_;
    std::shared_ptr<platform::ui::BarButtonItem> deleteBarItem_;
    std::shared_ptr<platform::ui::BarButtonItem> listOrCancelButton_;
    std::shared_ptr<platform::ui::BarButtonItem> restoreBarButtonItem_;
    std::shared_ptr<platform::ui::BarButtonItem> editItem_;
    std::shared_ptr<platform::ui::ActionSheet> actionSheet_;
    std::string selectAllImage_{kSelectAllImage};
    bool barsEnabled_ = true;
    std::shared_ptr<JobState> currentJob_;
    platform::dispatch::Job job_;
    // Cleared first in the destructor: a change callback already queued then finds no screen.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace vx
