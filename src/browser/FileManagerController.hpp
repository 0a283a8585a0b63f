#pragma once

#include "browser/BookMarkController.hpp"
#include "browser/BrowserServices.hpp"
#include "browser/FileManagerBaseController.hpp"
#include "browser/IBackgroundImport.hpp"
#include "browser/ICreateFile.hpp"
#include "browser/JobSlot.hpp"
#include "browser/jobs/JobProgress.hpp"
#include "common/CommonUtil.hpp"
#include "platform/foundation/NotificationCenter.hpp"
#include "platform/ui/ActionSheet.hpp"
#include "platform/ui/ImagePickerController.hpp"
#include "shell/UEmail.hpp"

#include <atomic>
#include <cstdint>
#include <filesystem>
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
// mode), the selection, copy/cut/paste through the pasteboard's copy list, the name search of the
// folder and its subfolders, and the busy overlay of the running job.
//
// Long work runs as jobs through the job runner, one at a time (JobSlot): the work sees only what it
// was given, never the screen; the screen shows the job's progress and acts on its answer.
class FileManagerController : public FileManagerBaseController,
                              public platform::ui::ActionSheetDelegate,
                              public ICreateFile,
                              public IBookMarkControllerDelegate,
                              public WebViewPreviewSource,
                              public platform::ui::ImagePickerControllerDelegate {
public:
    using IndexPath = platform::ui::IndexPath;
    using BarItem = std::shared_ptr<platform::ui::BarButtonItem>;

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

    // Lock prompts of the other operations, and the unzip password.
    static constexpr int kRenameLockTag = 2011;
    static constexpr int kOpenFolderLockTag = 2012;
    static constexpr int kEmailLockTag = 2013;
    static constexpr int kZipLockTag = 2014;
    static constexpr int kCopyToLockTag = 2015;
    static constexpr int kMoveToLockTag = 2016;
    static constexpr int kDeleteLockTag = 2020;
    static constexpr int kUnzipPasswordTag = 2023;
    // Action sheets.
    static constexpr int kItemSheetTag = 79999;
    static constexpr int kUnzipSheetTag = 80001;
    static constexpr int kDeleteSheetTag = 80002;
    static constexpr int kFolderSheetTag = 80003;

    // How the last paste ended.
    enum class PasteOutcome { None, Done, Cancelled, Refused };

    explicit FileManagerController(std::string nibName = std::string(kNibName));
    ~FileManagerController() override;
    // Makes the browser known by its interface-file names ("FileManagerController", and the
    // tablet's subfolder screen "FileManagerController~ipad").
    static void registerScreens();
    // The work Cancel stops besides the browser's own worker; none by default. Kept, not owned.
    static void setBackgroundImport(IBackgroundImport* import);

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

    // ---- Zip and unzip (FileManagerControllerZip.cpp) ------------------------------------------
    // 0 and 2 unpack into the shown folder, 1 and 3 into a new folder per archive; 2 and 3 ask for
    // a password first.
    std::int32_t unzipMode() const { return unzipMode_; }
    void setUnzipMode(std::int32_t mode) { unzipMode_ = mode; }
    void compressFile();
    void compressFileThread();
    void decompressCheck();
    void alertIsUnzip();
    bool isAllRarFiles() const;
    // Only a password typed for the archives themselves is used: a lock prompt's text never is.
    void decompressFile(std::optional<std::string> password = std::nullopt);
    // The notice key the last zip or unzip ended with ("" while none ended).
    std::string lastArchiveMessage() const;

    // ---- New, edit, rename, move and delete (FileManagerControllerItems.cpp) -------------------
    void addFile();
    void addFileWithPath(const std::string& path, std::int32_t addType);
    void editFile();
    void CreateFile(const std::string& name, const std::string& content, std::int32_t addType,
                    const std::optional<std::string>& oldName, std::function<void(bool)> written) override;
    void renameFiles();
    void openRenameController(const std::vector<std::string>& paths);
    bool isNameTaken(const std::string& name) const override { return isExists(name, true); }
    void renameItems(std::vector<std::pair<std::string, std::string>> renames,
                     std::function<void(RenameOutcome)> done) override;
    void cancelRename() override { cancelAction(); }
    void copyFolder();
    void moveFolder();
    void moveToFolder(std::int32_t type);
    void deleteItems();
    void deleteFileActionSheet();
    void deleteAction();
    bool answersCommitEditing() const override { return true; }
    void commitEditingStyle(platform::ui::TableView&, platform::ui::TableViewCellEditingStyle style,
                            const IndexPath& indexPath) override;

    // ---- Sheets, taps and viewers (FileManagerControllerSheets.cpp) ------------------------------
    void actionitem() { alertActionSheet(); }
    void actionItemNoEdit() { alertActionSheetNoEdit(); }
    virtual void alertActionSheet();
    void alertActionSheetNoEdit();
    void clickedButtonAtIndex(platform::ui::ActionSheet& sheet, int index) override;
    bool isCanUnZip() const;
    bool isCanImportToAddressBook() const;
    static bool isSupportImportToPhotoLib(const std::vector<std::string>& paths);
    void didSelectRow(platform::ui::TableView& table, const IndexPath& indexPath) override;
    void tableViewSelect(const IndexPath& indexPath);
    void loadFilePath(const std::string& path);
    // The screen pushed for a tapped folder.
    virtual std::shared_ptr<FileManagerController> createFileManager();
    void openEpub(const std::string& path);
    void openPDF(const std::string& path);
    void openWebViewController(const std::optional<std::string>& mimeType, const std::string& path);
    void openImageViewController(const std::string& path);
    void openMoveController(const std::string& path);
    static bool playsAsMedia(const std::string& path);
    void openBookMark();
    void openBookMarkPath(const std::string& relativePath) override;
    // The document hand-over of one file, from the item sheet or a row's detail button.
    void handOpenIn(const std::string& path);
    void accessoryButtonTapped(platform::ui::TableView& table, const IndexPath& indexPath) override;
    void transferFileToBluetooth();
    void emailFile();
    void emailStart();
    void importAction();
    void importIntoAddressBook();
    void openPicture();
    // The camera, where a host offers one: the picture lands as "Picture.jpg" (then "Picture 2.jpg").
    void cameraImage();
    void imagePickerController(platform::ui::ImagePickerController& picker,
                               const platform::ui::ImagePickerMediaInfo& info) override;
    void imagePickerControllerDidCancel(platform::ui::ImagePickerController& picker) override;
    void importPhotos(PickedPhotos photos);

    // ---- Preview navigation ---------------------------------------------------------------------
    const std::vector<std::string>& previewFiles() const { return previewFiles_; }
    void loadPreviewFilesFilter(const FileKindTable& filter);
    void loadPreviewFilesFileNameFilter(const FileKindTable& filter);
    std::optional<IndexPath> getPrevIndexPathNoDirectory(const IndexPath& indexPath) const;
    std::optional<IndexPath> getFowardIndexPathNoDirectory(const IndexPath& indexPath) const;
    bool isCanGoBack(const std::optional<IndexPath>& current) override;
    bool isCanGoForward(const std::optional<IndexPath>& current) override;
    std::optional<std::string> webViewPreviewBack(std::optional<IndexPath>& current) override;
    std::optional<std::string> webViewPreviewForward(std::optional<IndexPath>& current) override;
    std::optional<IndexPath> indexPathOfItem(const std::string& path) const override;

    // ---- Edit mode and selection (main thread) ------------------------------------------------
    bool isEditing() const { return editing_; }
    void setEditing(bool editing, bool animated);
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
    // In edit mode a long press moves the row to the end of the selection; outside it selects the
    // row alone; then the item sheet.
    virtual void handleLongPress(const IndexPath& indexPath);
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

    // ---- Copy, cut and paste -------------------------------------------------------------------
    void copy();
    void cut();
    void copySingle();
    void cutSingle();
    void paste();
    // Checks the copy list on the main thread (a refusal changes nothing), then copies or moves on a
    // worker, whose end is one step posted back to the main thread.
    void pasteAction();
    // Told with the copy flag when a paste ends, however it ended.
    virtual void pasteActionEnd(bool /*isCopy*/) {}
    // The toolbar's Paste: other programs' files or picture on the desktop's clipboard, else the copy
    // list, else the pasteboard's text as a new text file.
    void pasteFile();
    // Encoded pictures (PNG, JPEG, …) saved into the folder as new JPEG files ("Picture.jpg").
    void pasteImages(const std::vector<std::vector<std::uint8_t>>& images);
    // Other programs' files or picture on the desktop's clipboard, fetched and then imported or
    // saved; false when there are none.
    bool pasteFromOutsideClipboard();
    // Items another program hands over, copied (moved when it cut them) into the folder under the
    // busy overlay; a notice names what was not copied.
    void importOutsideItems(std::vector<std::filesystem::path> items, bool move = false);
    // Dropped files and folders are imported; so are other programs' files or picture pasted by the
    // shortcut. Always taken.
    bool performDrop(const platform::ui::DropEvent& drop) override;
    bool pasteFromOutside() override;
    PasteOutcome lastPasteOutcome() const { return lastPasteOutcome_; }

    // ---- Lock gate: every locked item of the selection is asked for before the operation -------
    void lockGate(int tag);
    void clickedButtonAtIndex(platform::ui::AlertView& alert, int index) override;

    // ---- Jobs and busy overlay -------------------------------------------------------------------
    // Runs `work(worker, progress)` as the screen's job (cancelling the running one) under the busy
    // overlay, `actionKey` naming it there; `done(result)` on the main thread, a cancelled job's too.
    template <class Work, class Done> void runJob(std::string actionKey, Work work, Done done) {
        setActionFlag(std::move(actionKey));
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
    JobSlot& jobs() { return jobs_; }
    void cancelThread();
    // Some job, perhaps a cancelled one, has not answered yet.
    bool hasRunningWorkers() const { return jobs_.busy() || searchJob_.busy(); }
    // From any thread; the main thread does the work, a worker does not wait for it.
    void startAnimating();
    void stopAnimating();
    void setEditItemOrCancelItem();
    bool toolbarTakesTouches() const { return toolbarTakesTouches_; }
    // The notice banner (from any thread).
    void displayNotice(const std::string& text) { showMessage(text); }
    // The action sheet on screen, kept so that it can be closed when the screen goes.
    const std::shared_ptr<platform::ui::ActionSheet>& actionSheet() const { return actionSheet_; }
    void setActionSheet(std::shared_ptr<platform::ui::ActionSheet> sheet) { actionSheet_ = std::move(sheet); }
    void dismissActionSheet();

    void progressFinished(std::uint32_t count) override;
    void progressUpdateCurrentSize(std::uint64_t size) override;
    std::uint64_t currentSize() override { return currentSize_; }
    std::uint64_t totalSize() override { return totalSize_; }
    void setCurrentSize(std::uint64_t size) { currentSize_ = size; }
    void setTotalSize(std::uint64_t size) { totalSize_ = size; }
    // The localisation key of the running operation's name, or empty (main thread).
    void setActionFlag(std::string key);
    // The progress text, shown in the overlay.
    std::string statusText() const;
    void showStatus();

    // ---- Search ----------------------------------------------------------------------------------
    void searchBarTextDidChange(const std::string& text) override;
    void searchBarCancelButtonClicked() override;
    // The keyboard goes once the list comes to rest.
    void scrollViewDidEndDecelerating(platform::ui::TableView& table) override;
    void searchChange(const std::string& text);
    // false enters the running-search state, true leaves it (main thread).
    void restoreSearchState(bool finished);
    bool isCurrentSearching() const;
    bool isCurrentSearchResult() const;
    std::string searchText() const;
    // Dropped while the busy overlay is up.
    void reloadData() override;
    bool isReloadData() const { return isReloadData_; }
    void searchOrReload();
    void addToSearchResultOrReload(const std::string& path, const std::vector<std::string>& removed) override;
    void addToSearchResultOrReload(const std::vector<std::string>& added,
                                   const std::vector<std::string>& removed);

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
    void startAnimatingThread();
    void stopAnimatingThread();
    void showFigures(JobSlot::Figures figures);
    // A job that threw still takes its box down and lets the folder be watched again.
    void jobFailed();
    void setEditItemOrCancelItemThread();
    void setEditingObject(bool editing);
    // In edit mode each shown row is drawn chosen exactly when it is in the selection.
    void markChosenRows();
    // The image of a toolbar item that keeps its state in its picture (order, select all).
    void setToolImage(std::string_view name, std::string_view image);
    void leaveEditingToSelect() override;
    void runLockedOperation(int tag);
    void applySearchResult(std::vector<std::string> matches, bool isResult);
    void pasteText(const std::string& text);
    // The items a key acts on: the chosen rows in edit mode, else the focused row alone.
    bool chooseForKeys();
    void leaveSearch();
    bool goToParentFolder();
    void presentViewer(std::shared_ptr<platform::ui::ViewController> viewer, const std::string& path);
    bool isItemFolder(const IndexPath& indexPath) const;
    // One notice: the outcome, then each further notice key on a line of its own (why it failed).
    void finishArchiveJob(std::string message, bool cancelled, const std::vector<std::string>& notices = {});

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

    std::uint64_t currentSize_ = 0;
    std::uint64_t totalSize_ = 0;
    std::string actionFlag_;
    std::string actionObject_;
    std::string searchText_;
    PasteOutcome lastPasteOutcome_ = PasteOutcome::None;
    std::int32_t unzipMode_ = 0;
    std::string pendingOpen_;
    std::vector<std::string> previewFiles_;
    std::string lastArchiveMessage_;
    std::unique_ptr<shell::UEmail> email_;
    // Paste follows what other programs offer.
    platform::foundation::ScopedObserver outsideClipboardObserver_;
    // Declared last: gone first, so that no answer of theirs runs on a screen being taken down.
    JobSlot jobs_{[this](JobSlot::Figures figures) { showFigures(figures); },
                  [this](const std::string&) { jobFailed(); }};
    JobSlot searchJob_;
};

} // namespace vx::browser
