#pragma once

#include "browser/ArchiveFlow.hpp"
#include "browser/BookMarkController.hpp"
#include "browser/BrowserServices.hpp"
#include "browser/BrowserSheets.hpp"
#include "browser/ClipboardFlow.hpp"
#include "browser/DeleteFlow.hpp"
#include "browser/FileEdits.hpp"
#include "browser/FileManagerBaseController.hpp"
#include "browser/FolderSearch.hpp"
#include "browser/IBackgroundImport.hpp"
#include "browser/ImportFlow.hpp"
#include "browser/ItemOpener.hpp"
#include "browser/JobSlot.hpp"
#include "browser/LockGate.hpp"
#include "browser/PreviewNavigator.hpp"
#include "browser/jobs/JobProgress.hpp"
#include "common/CommonUtil.hpp"
#include "platform/foundation/NotificationCenter.hpp"

#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace vx::platform::ui {
struct DropEvent;
}

namespace vx::browser {

// The file browser screen: one folder per pushed screen, two toolbars (outside and inside edit
// mode), the selection, and the busy overlay of the running job. It presents: what an action does
// lives in objects of its own (the sheets, the lock gate, the clipboard, archive, delete, edit and
// import flows, the search, the viewers' opener), which tell the screen what to show.
//
// Long work runs as jobs through the job runner, one at a time (JobSlot): the work sees only what it
// was given, never the screen; the screen shows the job's progress and the flows act on its answer.
class FileManagerController : public FileManagerBaseController {
public:
    using IndexPath = platform::ui::IndexPath;
    using BarItem = std::shared_ptr<platform::ui::BarButtonItem>;
    using PasteOutcome = ClipboardFlow::PasteOutcome;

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

    explicit FileManagerController(std::string nibName = std::string(kNibName));
    ~FileManagerController() override;
    // Makes the browser known by its interface-file names ("FileManagerController", and the
    // tablet's subfolder screen "FileManagerController~ipad").
    static void registerScreens();
    // The work Cancel stops besides the browser's own jobs; none by default. Kept, not owned.
    static void setBackgroundImport(IBackgroundImport* import);

    // ---- What the screen's actions are given to -------------------------------------------------
    BrowserSheets& sheets() { return sheets_; }
    LockGate& gate() { return gate_; }
    ClipboardFlow& clipboard() { return clipboard_; }
    ArchiveFlow& archive() { return archive_; }
    DeleteFlow& deletion() { return deletion_; }
    FileEdits& edits() { return edits_; }
    ImportFlow& imports() { return imports_; }
    FolderSearch& search() { return search_; }
    ItemOpener& opener() { return opener_; }
    PreviewNavigator& preview() { return preview_; }
    JobSlot& jobs() { return jobs_; }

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
    bool isCanOpenIn() const;
    bool isCanShare() const;
    bool isSupportSearch() const override { return true; }
    // The Cancel button: the running work stops and the overlay goes.
    void cancelAction();
    const BarItem& listOrCancelButton() const { return listOrCancelButton_; }

    // ---- Taps and the item sheet -----------------------------------------------------------------
    // In edit mode a long press moves the row to the end of the selection; outside it selects the
    // row alone; then the item sheet.
    virtual void handleLongPress(const IndexPath& indexPath);
    virtual void alertActionSheet() { sheets_.showItemSheet(); }
    void didSelectRow(platform::ui::TableView& table, const IndexPath& indexPath) override;
    // The screen pushed for a tapped folder.
    virtual std::shared_ptr<FileManagerController> createFileManager();
    void accessoryButtonTapped(platform::ui::TableView& table, const IndexPath& indexPath) override;
    bool answersCommitEditing() const override { return true; }
    void commitEditingStyle(platform::ui::TableView&, platform::ui::TableViewCellEditingStyle style,
                            const IndexPath& indexPath) override;
    // Told with the copy flag when a paste ends, however it ended.
    virtual void pasteActionEnd(bool /*isCopy*/) {}
    // Dropped files and folders are imported; so are other programs' files or picture pasted by the
    // shortcut. Always taken.
    bool performDrop(const platform::ui::DropEvent& drop) override;
    bool pasteFromOutside() override;

    // ---- Edit mode and selection (main thread) ------------------------------------------------
    bool isEditing() const { return editing_; }
    void setEditing(bool editing, bool animated);
    // Edit mode as asked, nothing done when it is so already.
    void setEditingObject(bool editing);
    // The standard Edit/Done item of the navigation bar.
    const BarItem& editButtonItem();
    std::vector<std::string>& selectedRows() { return selectedRows_; }
    using ViewController::setToolbarItems;
    // After every change of the chosen rows: the toolbar for them, and the title that counts them.
    void setToolbarItems();
    // "3 Selected" while rows are chosen in edit mode.
    std::optional<std::string> choosingTitle() const override;
    void allSelectFile();
    // Ctrl+A: edit mode with every row chosen.
    void selectAllItems();
    bool toggleRow(platform::ui::TableView& table, const IndexPath& indexPath) override;
    bool extendChoice(platform::ui::TableView& table, const IndexPath& from, const IndexPath& to) override;
    // The list's and the browser's keys (FileManagerControllerKeys.cpp): Delete, F2, Ctrl+C/X/V/N/F/A,
    // Backspace or Alt+Up to the parent folder, Escape out of a search.
    bool keyCommand(const platform::ui::KeyEvent& key) override;
    std::optional<IndexPath> willSelectRow(platform::ui::TableView& table,
                                           const IndexPath& indexPath) override;
    void didDeselectRow(platform::ui::TableView& table, const IndexPath& indexPath) override;
    void willDisplayCell(platform::ui::TableView& table, platform::ui::TableViewCell& cell,
                         const IndexPath& indexPath) override;
    platform::ui::TableViewCellEditingStyle editingStyleForRow(platform::ui::TableView&,
                                                               const IndexPath&) override;
    void isSelectedTableViewCell(FileListCell& cell, const IndexPath& indexPath,
                                 const std::string& item) override;
    // Rows: bold 14-point titles, 14-point details, and a long press on every row.
    std::shared_ptr<FileListCell> createTableViewCell(platform::ui::TableView& table,
                                                      const std::string& identifier) override;
    void handleCell(FileListCell& cell, bool isDir, const std::string& path) override;

    // ---- Jobs and busy overlay -------------------------------------------------------------------
    // Runs `work(worker, progress)` as the screen's job (cancelling the running one) under the busy
    // overlay, `actionKey` naming it there; `done(result)` on the main thread, a cancelled job's too.
    template <class Work, class Done> void runJob(std::string actionKey, Work work, Done done) {
        actionFlag_ = std::move(actionKey);
        currentSize_ = totalSize_ = 0;
        startAnimating();
        jobs_.start(
            "browser-job",
            [work = std::move(work)](platform::foundation::WorkerThread& worker, JobProgress& progress) {
                // The device stays awake while the work runs.
                const KeepAwake awake;
                return work(worker, progress);
            },
            [weak = weak_from_this(), done = std::move(done)](auto result) {
                // Held while the answer runs: one that closes the screen must not pull it away under itself.
                const auto self = weak.lock();
                done(std::move(result));
            },
            busyGeneration());
    }
    // A job of browser/jobs (DeleteJob, ZipJob, …) as the screen's job.
    template <class Job, class Done> void startJob(std::string actionKey, Job job, Done done) {
        runJob(
            std::move(actionKey),
            [job = std::move(job)](platform::foundation::WorkerThread& worker, JobProgress& progress) {
                return job.run(worker, progress);
            },
            std::move(done));
    }
    void cancelThread();
    // Some job, perhaps a cancelled one, has not answered yet.
    bool hasRunningWorkers() const { return jobs_.busy() || search_.busy(); }
    // The busy box, with the right bar button and the toolbar following it.
    void startAnimating();
    void stopAnimating();
    void setEditItemOrCancelItem();
    bool toolbarTakesTouches() const { return toolbarTakesTouches_; }

    void progressFinished(std::uint32_t count) override;
    void progressUpdateCurrentSize(std::uint64_t size) override;
    std::uint64_t currentSize() override { return currentSize_; }
    std::uint64_t totalSize() override { return totalSize_; }
    void setCurrentSize(std::uint64_t size) { currentSize_ = size; }
    void setTotalSize(std::uint64_t size) { totalSize_ = size; }
    // The localisation key of the running operation's name, or empty.
    void setActionFlag(std::string key) { actionFlag_ = std::move(key); }
    // The progress text, shown in the overlay.
    std::string statusText() const;

    // ---- Search ----------------------------------------------------------------------------------
    void searchBarTextDidChange(const std::string& text) override { search_.start(text); }
    void searchBarCancelButtonClicked() override;
    // The keyboard goes once the list comes to rest.
    void scrollViewDidEndDecelerating(platform::ui::TableView& table) override;
    // A search runs: rows take no part.
    bool isCurrentSearching() const;
    // Dropped while the busy overlay is up.
    void reloadData() override;
    void addToSearchResultOrReload(const std::string& path, const std::vector<std::string>& removed) override;

protected:
    // Keeps a toolbar item under its name; with an image, the item keeps its state in that picture.
    void keepToolItem(std::string_view name, BarItem item, std::string_view image = {});

private:
    // A keep-awake hold for as long as it lives.
    struct KeepAwake {
        KeepAwake();
        ~KeepAwake();
        KeepAwake(const KeepAwake&) = delete;
        KeepAwake& operator=(const KeepAwake&) = delete;
    };
    void showFigures(JobSlot::Figures figures);
    // In edit mode each shown row is drawn chosen exactly when it is in the selection.
    void markChosenRows();
    // The image of a toolbar item that keeps its state in its picture (order, select all).
    void setToolImage(std::string_view name, std::string_view image);
    void leaveEditingToSelect() override;
    // The items a key acts on: the chosen rows in edit mode, else the focused row alone.
    bool chooseForKeys();
    void leaveSearch();
    bool goToParentFolder();

    std::vector<std::string> selectedRows_;
    std::vector<BarItem> toolNoEditArray_;
    std::vector<BarItem> toolEditArray_;
    std::map<std::string, BarItem, std::less<>> toolDictionary_;
    std::map<std::string, std::string, std::less<>> toolImages_;
    BarItem listOrCancelButton_;
    BarItem restoreBarButtonItem_;
    BarItem editButtonItem_;
    bool isAction_ = false;
    bool isHadLoaded_ = false;
    bool editing_ = false;
    bool toolbarTakesTouches_ = true;

    std::uint64_t currentSize_ = 0;
    std::uint64_t totalSize_ = 0;
    std::string actionFlag_;
    // Paste follows what other programs offer.
    platform::foundation::ScopedObserver outsideClipboardObserver_;

    PreviewNavigator preview_{*this};
    ItemOpener opener_{*this};
    LockGate gate_{*this};
    BrowserSheets sheets_{*this};
    ClipboardFlow clipboard_{*this};
    ArchiveFlow archive_{*this};
    DeleteFlow deletion_{*this};
    FileEdits edits_{*this};
    ImportFlow imports_{*this};
    FolderSearch search_{*this};
    // Declared last: gone first, so that no answer of a job runs on a screen being taken down.
    JobSlot jobs_{[this](JobSlot::Figures figures) { showFigures(figures); },
                  [this](const std::string&) {
                      // A job that threw still takes its box down and lets the folder be watched again.
                      stopAnimating();
                      loadWatcher();
                  }};
};

} // namespace vx::browser
