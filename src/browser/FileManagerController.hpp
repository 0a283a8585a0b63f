#pragma once

#include "browser/FileManagerBaseController.hpp"
#include "common/CommonUtil.hpp"
#include "platform/ui/ActionSheet.hpp"

#include <atomic>
#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace vx::platform::foundation {
class WorkerThread;
}

namespace vx::browser {

// The file browser screen: one folder per pushed screen, two toolbars (outside and inside edit
// mode), the selection, copy/cut/paste through the pasteboard's copy list, the name search of the
// folder and its subfolders, and the screen's single worker with the busy overlay.
//
// Long work runs on one worker at a time: starting a worker cancels the running one, and the new
// one begins only after the old one has returned. Workers check their cancelled flag between items.
class FileManagerController : public FileManagerBaseController {
public:
    using WorkerThread = platform::foundation::WorkerThread;
    using BarItem = std::shared_ptr<platform::ui::BarButtonItem>;
    using Work = std::function<void(WorkerThread&)>;

    static constexpr std::string_view kNibName = "FileManagerController";

    // Toolbar item names.
    static constexpr std::string_view kPasteItem = "PASTE_ITEM";
    static constexpr std::string_view kZipItem = "ZIP_ITEM";
    static constexpr std::string_view kUnzipItem = "UNZIP_ITEM";
    static constexpr std::string_view kAllSelectItem = "ALLSELECT_ITEM";
    static constexpr std::string_view kEmailItem = "EMAIL_ITEM";
    static constexpr std::string_view kEditItem = "EDIT_ITEM";
    static constexpr std::string_view kOrderItem = "ORDER_ITEM";
    static constexpr std::string_view kActionItem = "ACTION_ITEM";
    static constexpr std::string_view kActionItemNoEdit = "ACTION_ITEM_NOEDIT";
    static constexpr std::string_view kDeleteItem = "DELETE_ITEM";

    static constexpr std::string_view kSelectAllImage = "SelectAll.png";
    static constexpr std::string_view kDeselectAllImage = "DeselectAll.png";
    static constexpr std::string_view kOrderAscImage = "order_asc.png";
    static constexpr std::string_view kOrderDecImage = "order_dec.png";

    // Lock prompts of the clipboard operations.
    static constexpr int kCopyLockTag = 2017;
    static constexpr int kCutLockTag = 2018;
    static constexpr int kPasteLockTag = 2019;

    // How the last paste ended.
    enum class PasteOutcome { None, Done, Cancelled, Refused };

    explicit FileManagerController(std::string nibName = std::string(kNibName));
    ~FileManagerController() override;
    // Makes the browser known by its interface-file names ("FileManagerController", and the
    // tablet's subfolder screen "FileManagerController~ipad").
    static void registerScreens();

    // ---- Lifecycle -----------------------------------------------------------------------------
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void viewDidUnload() override;
    void releaseObjectsFileManager();
    bool isHadLoaded() const { return isHadLoaded_; }
    bool isAction() const { return isAction_; }
    // Set by operations that leave edit mode when the screen comes back.
    void setIsAction(bool flag) { isAction_ = flag; }
    const std::set<std::string, std::less<>>& mediaMimeTypes() const { return mediaMimeTypes_; }

    // ---- Toolbars ------------------------------------------------------------------------------
    void createToolbarItems(bool animated) override;
    const std::vector<BarItem>& toolNoEditArray() const { return toolNoEditArray_; }
    const std::vector<BarItem>& toolEditArray() const { return toolEditArray_; }
    // The item kept under `name`, else null.
    BarItem toolItem(std::string_view name) const;
    // The image the order or select-all item shows now (those two keep their state in it).
    std::string toolImageName(std::string_view name) const;
    bool isOrderAsc() const override;
    void setAscending(bool ascending);
    void setDefaultAsc() override;
    void orderChange();
    void setToolItemsEnabled();
    void setPasteItemEnabled();
    static bool isCanPaste();
    bool isCanOpenIn() const;
    bool isCanShare() const;
    bool isSupportSearch() const override { return true; }
    int getAllPasswordFilesBySelect() {
        return FileManagerBaseController::getAllPasswordFilesBySelect(selectedRows_);
    }
    // The Cancel button: the running work stops and the overlay goes.
    void cancelAction();
    const BarItem& listOrCancelButton() const { return listOrCancelButton_; }
    const BarItem& restoreBarButtonItem() const { return restoreBarButtonItem_; }

    // Operations of the item sheets, zip, rename, delete and moves; this screen only places them.
    virtual void compressFile() {}
    virtual void decompressCheck() {}
    virtual void emailFile() {}
    virtual void editFile() {}
    virtual void actionitem() {}
    virtual void actionItemNoEdit() {}
    virtual void deleteItems() {}
    virtual void addFile() {}
    virtual void copyFolder() {}
    virtual void moveFolder() {}
    virtual void alertActionSheet() {}

    // ---- Edit mode and selection (main thread) ------------------------------------------------
    bool isEditing() const { return editing_; }
    void setEditing(bool editing, bool animated);
    // From any thread: done on the main thread, a worker waiting.
    void setEditingOnMain(bool editing);
    // The standard Edit/Done item of the navigation bar.
    const BarItem& editButtonItem();
    std::vector<std::string>& selectedRows() { return selectedRows_; }
    using ViewController::setToolbarItems;
    void setToolbarItems();
    void allSelectFile();
    // In edit mode a long press moves the row to the end of the selection; outside it selects the
    // row alone; then the item sheet.
    void handleLongPress(const IndexPath& indexPath);
    std::optional<IndexPath> willSelectRow(platform::ui::TableView& table,
                                           const IndexPath& indexPath) override;
    void didDeselectRow(platform::ui::TableView& table, const IndexPath& indexPath) override;
    platform::ui::TableViewCellEditingStyle editingStyleForRow(platform::ui::TableView&,
                                                               const IndexPath&) override;
    void isSelectedTableViewCell(FileListCell& cell, const IndexPath& indexPath,
                                 const std::string& item) override;
    // Rows: bold 14-point titles, 14-point details, and a long press on every row.
    std::shared_ptr<FileListCell> createTableViewCell(platform::ui::TableView& table,
                                                      const std::string& identifier) override;
    void handleCell(FileListCell& cell, bool isDir, const std::string& path) override;

    // ---- Copy, cut and paste -------------------------------------------------------------------
    void copy();
    void cut();
    void copySingle();
    void cutSingle();
    void paste();
    // Checks the copy list on the main thread (a refusal changes nothing), then copies or moves on a
    // worker, whose end is one step posted back to the main thread.
    void pasteAction();
    void pasteSingle(WorkerThread& worker, const std::vector<std::string>& paths,
                     const std::string& destination, bool isCopy);
    // Told with the copy flag when a paste ends, however it ended.
    virtual void pasteActionEnd(bool /*isCopy*/) {}
    // The toolbar's Paste: the copy list, else the pasteboard's text as a new text file.
    void pasteFile();
    PasteOutcome lastPasteOutcome() const { return lastPasteOutcome_.load(); }

    // ---- Lock gate: every locked item of the selection is asked for before the operation -------
    void lockGate(int tag);
    void clickedButtonAtIndex(platform::ui::AlertView& alert, int index) override;

    // ---- Worker and busy overlay ----------------------------------------------------------------
    // Cancels the running worker and starts `work` on a new one; with `animating` the busy overlay
    // and the Cancel button come up first. Work never waits for the main thread: it posts its UI
    // steps there and carries on, so the screen can always join its workers.
    void startThread(Work work, bool animating = true);
    void cancelThread();
    std::shared_ptr<WorkerThread> currentThread() const;
    // Some worker, perhaps a cancelled one, has not returned yet.
    bool hasRunningWorkers() const;
    // From any thread; the main thread does the work, a worker does not wait for it.
    void startAnimating();
    void stopAnimating();
    void setEditItemOrCancelItem();
    bool toolbarTakesTouches() const { return toolbarTakesTouches_; }
    // From any thread: the notice banner.
    void displayNotice(const std::string& text) { showMessage(text); }
    // The action sheet on screen, kept so that it can be closed when the screen goes.
    const std::shared_ptr<platform::ui::ActionSheet>& actionSheet() const { return actionSheet_; }
    void setActionSheet(std::shared_ptr<platform::ui::ActionSheet> sheet) { actionSheet_ = std::move(sheet); }
    void dismissActionSheet();

    void progressFinished(std::uint32_t count) override;
    void progressUpdateCurrentSize(std::uint64_t size) override;
    std::uint64_t currentSize() override { return currentSize_.load(); }
    std::uint64_t totalSize() override { return totalSize_.load(); }
    void setCurrentSize(std::uint64_t size) { currentSize_.store(size); }
    void setTotalSize(std::uint64_t size) { totalSize_.store(size); }
    // The localisation key of the running operation's name, or empty.
    void setActionFlag(std::string key);
    // The progress text, shown in the overlay.
    std::string statusText() const;
    void showStatus();

    // ---- Search ----------------------------------------------------------------------------------
    void searchBarTextDidChange(const std::string& text) override;
    void searchBarCancelButtonClicked() override;
    // The keyboard goes once the list comes to rest.
    void scrollViewDidEndDecelerating() override;
    void searchChange(const std::string& text);
    void searchThread(WorkerThread& worker, const std::string& text);
    // false enters the running-search state, true leaves it (main thread).
    void restoreSearchState(bool finished);
    bool isCurrentSearching() const;
    bool isCurrentSearchResult() const;
    std::string searchText() const;
    // Containment ignoring case and diacritics.
    static CommonUtil::NamePredicate getMatchPredicate(const std::string& text);
    void reloadOnMain();
    // Dropped while the busy overlay is up.
    void reloadData() override;
    bool isReloadData() const { return isReloadData_; }
    void searchOrReload();
    void addToSearchResultOrReload(const std::string& path, const std::vector<std::string>& removed) override;
    void addToSearchResultOrReload(const std::vector<std::string>& added,
                                   const std::vector<std::string>& removed);

private:
    struct Running {
        std::shared_ptr<WorkerThread> thread;
        std::shared_future<void> done;
    };

    void onMain(std::function<void()> work) { postToMainThread(std::move(work)); }
    void startAnimatingThread();
    void stopAnimatingThread();
    void setEditItemOrCancelItemThread();
    void setEditingObject(bool editing);
    void runLockedOperation(int tag);
    void applySearchResult(std::vector<std::string> matches, bool isResult);
    void pasteText(const std::string& text);
    void waitForWorkers();
    void pruneWorkers();

    std::vector<std::string> selectedRows_;
    std::vector<BarItem> toolNoEditArray_;
    std::vector<BarItem> toolEditArray_;
    std::map<std::string, BarItem, std::less<>> toolDictionary_;
    std::map<std::string, std::string, std::less<>> toolImages_;
    BarItem listOrCancelButton_;
    BarItem restoreBarButtonItem_;
    BarItem editButtonItem_;
    std::shared_ptr<platform::ui::ActionSheet> actionSheet_;
    std::set<std::string, std::less<>> mediaMimeTypes_;
    bool isAction_ = false;
    bool isHadLoaded_ = false;
    bool editing_ = false;
    bool toolbarTakesTouches_ = true;
    bool isReloadData_ = false;
    int pendingLockTag_ = 0;

    mutable std::mutex workerMutex_;
    std::shared_ptr<WorkerThread> currentThread_;
    std::vector<Running> workers_;
    std::shared_future<void> lastDone_;

    std::atomic<std::uint64_t> currentSize_{0};
    std::atomic<std::uint64_t> totalSize_{0};
    mutable std::mutex textMutex_;
    std::string actionFlag_;
    std::string actionObject_;
    std::string searchText_;
    std::atomic<PasteOutcome> lastPasteOutcome_{PasteOutcome::None};
};

} // namespace vx::browser
