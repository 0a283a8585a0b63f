#pragma once

#include "browser/FileListCell.hpp"
#include "browser/FolderListing.hpp"
#include "browser/IconDownloader.hpp"
#include "browser/ListingLoader.hpp"
#include "browser/RenameMutipleDelegate.hpp"
#include "browser/SearchSegmentView.hpp"
#include "common/DirectoryWatcher.hpp"
#include "common/IActionProgress.hpp"
#include "platform/ui/AlertView.hpp"
#include "platform/ui/BarButtonItem.hpp"
#include "platform/ui/TableView.hpp"
#include "shell/AdDisplayerController.hpp"
#include "shell/ITransferFolder.hpp"

#include <atomic>
#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vx::platform::foundation {
class Timer;
}

namespace vx::browser {

// The base of every folder listing screen (the browser, the destination picker, the pickers): one
// folder under the documents folder read into sections in the chosen order, its rows, watching
// the folder, and the item operations its subclasses share. The ad banner host is not built yet,
// so the screen sits directly on the background-following base.
//
// Listings are read with lstat: a linked folder is an item of its own, never entered. Item
// operations act only on paths inside the documents folder.
class FileManagerBaseController : public shell::AdDisplayerController,
                                  public platform::ui::TableViewDataSource,
                                  public platform::ui::TableViewDelegate,
                                  public platform::ui::AlertViewDelegate,
                                  public DirectoryWatcherDelegate,
                                  public IActionProgress,
                                  public RenameMutipleDelegate,
                                  public IconDownloaderDelegate,
                                  public SearchBarDelegate,
                                  public shell::ITransferFolder {
public:
    using IndexPath = platform::ui::IndexPath;
    using Sections = std::vector<std::vector<std::string>>;

    static constexpr std::string_view kCellIdentifier = "whatever";
    static constexpr std::int32_t kNoCount = std::numeric_limits<std::int32_t>::max();
    static constexpr int kDuplicateAlertTag = 80000;

    explicit FileManagerBaseController(std::string nibName = {});
    ~FileManagerBaseController() override;

    // ---- Listing state ---------------------------------------------------------------------------
    const Sections& sectionsArray() const { return current_.listing.sections; }
    const std::optional<std::vector<std::string>>& collation() const { return current_.listing.collation; }
    // The shown folder's name; "" for the documents folder.
    const std::string& folderpath() const { return folderpath_; }
    void setFolderpath(std::string name) { folderpath_ = std::move(name); }
    // The parent folder relative to the documents folder; "" for the documents folder itself.
    const std::string& parentpath() const { return parentpath_; }
    void setParentpath(std::string path) { parentpath_ = std::move(path); }
    std::string fullFolderPath() const override;
    bool isTopLevel() const { return parentpath_.empty() && folderpath_.empty(); }

    const std::shared_ptr<platform::ui::TableView>& defaultTable() const { return defaultTable_; }
    std::int32_t displayType() const { return displayType_; }
    void setDisplayType(std::int32_t type) { displayType_ = type; }
    const KindTables& kindTables() const { return kinds_; }
    const std::optional<FileKindTable>& fileterType() const { return fileterType_; }
    void setFileterType(std::optional<FileKindTable> filter) { fileterType_ = std::move(filter); }
    bool isSearchResult() const { return isSearchResult_; }
    void setIsSearchResult(bool flag) { isSearchResult_ = flag; }
    const std::optional<std::vector<std::string>>& searchArray() const { return searchArray_; }
    void setSearchArray(std::optional<std::vector<std::string>> items) { searchArray_ = std::move(items); }
    std::vector<std::string>& passwordRows() { return passwordRows_; }
    // The password field of the password alert on screen, else null.
    platform::ui::TextField* passwordTxt() const;
    const std::shared_ptr<platform::ui::AlertView>& passwordAlert() const { return passwordAlert_; }
    const std::shared_ptr<SegmentedControl>& segmentAllControl() const { return segmentAllControl_; }
    const std::string& scrollToValue() const { return scrollToValue_; }
    void setScrollToValue(std::string path) { scrollToValue_ = std::move(path); }
    // 0 copy, 1 move: the mode of copyOrCutFile on a destination picker.
    std::int32_t transferType() const { return transferType_.load(); }
    void setTransferType(std::int32_t type) { transferType_.store(type); }
    DirectoryWatcher* docWatcher() const { return docWatcher_.get(); }
    bool isDirectoryChange() const { return isDirectoryChange_.load(); }
    // Thumbnail jobs running; a folder change while any runs is folded into one later reload.
    int currentActiveThread() const { return currentActiveThread_.load(); }
    const std::shared_ptr<SearchSegmentView>& searchSegmentView() const { return searchSegmentView_; }

    // ---- Listing and reload (main thread) ----------------------------------------------------
    // Reads the folder (or the search results) and orders it.
    void configureSections();
    void reloadData() override;
    // The reload with the folder read on a worker thread; the newest request wins and a sync
    // reload in between makes it report nothing.
    void reloadDataInBackground();
    bool isReloadingInBackground() const { return loader_ && loader_->isLoading(); }
    // A background read (perhaps cancelled) is still on its worker thread.
    bool hasBackgroundReads() { return loader_ && loader_->hasRunningWorkers(); }
    std::optional<std::string> getItem(const IndexPath& indexPath) const;
    std::optional<std::string> getFullItem(const IndexPath& indexPath) const { return getItem(indexPath); }
    // Drops, last to first, every path where nothing exists any more (a dangling link still exists).
    static void checkFilesExistsAndRemove(std::vector<std::string>& paths);
    // With `isCreate` the first argument is a name in the shown folder.
    bool isExists(const std::string& nameOrPath, bool isCreate) const;
    // A folder itself is there; a link to one is not a folder.
    static bool isDirectory(const std::string& path);
    void setCurrentTitle(std::int32_t count);
    // The title again, with the count the last listing gave it.
    void refreshTitle() { setCurrentTitle(titleCount_); }
    // What the title says in place of the folder's name while rows are being chosen; none here.
    virtual std::optional<std::string> choosingTitle() const { return std::nullopt; }
    // The empty folder's hint below the rows, shown while the folder (not a search) has no items.
    void showEmptyHint();
    static constexpr int kEmptyHintTag = 7301;
    void scrollToTableViewCell();

    // ---- Folder watching (main thread) -------------------------------------------------------
    void loadWatcher() override;
    void clearWatcher() override;
    void directoryDidChange(DirectoryWatcher& watcher) override;

    // ---- Table ---------------------------------------------------------------------------------
    int numberOfSections(platform::ui::TableView&) override;
    int numberOfRows(platform::ui::TableView&, int section) override;
    std::optional<std::string> titleForHeader(platform::ui::TableView&, int section) override;
    std::vector<std::string> sectionIndexTitles(platform::ui::TableView&) override;
    std::shared_ptr<platform::ui::TableViewCell> cellForRow(platform::ui::TableView&,
                                                            const IndexPath& indexPath) override;
    std::optional<std::string> titleForTypeAhead(platform::ui::TableView&, const IndexPath& indexPath) override;
    virtual std::shared_ptr<FileListCell> createTableViewCell(platform::ui::TableView& table,
                                                              const std::string& identifier);

    // ---- Hooks for subclasses --------------------------------------------------------------------
    // `path` is the row's full item path.
    virtual void handleCell(FileListCell& /*cell*/, bool /*isDir*/, const std::string& /*path*/) {}
    virtual void isSelectedTableViewCell(FileListCell& /*cell*/, const IndexPath& /*indexPath*/,
                                         const std::string& /*item*/) {}
    // The browser adds the item to its search results or reloads; here: reload.
    virtual void addToSearchResultOrReload(const std::string& path, const std::vector<std::string>& removed);
    virtual void createToolbarItems(bool /*animated*/) {}
    virtual void loadFiles() {}
    virtual void changeAlertView(platform::ui::AlertView& /*alert*/) {}
    virtual void setDefaultAsc() {}
    // Before a reload selects a new item: edit mode ends. Here the table's; a screen with an edit mode
    // of its own ends that, selection and bars included.
    virtual void leaveEditingToSelect();
    virtual bool isSupportSearch() const { return false; }
    virtual bool isOrderAsc() const { return true; }
    virtual bool isLoadAd() const { return true; }

    // ---- Row thumbnails (main thread) ---------------------------------------------------------
    // One job at a time, only for image rows on screen, polled every 0.3 s while the table is
    // still; a still table with no rows to look at is probed again every second.
    static constexpr double kThumbnailPollSeconds = 0.3;
    static constexpr double kThumbnailProbeSeconds = 1.0;
    void startTimer();
    void startCheckTimer();
    void checkIsExistsVisbleCells() { startTimer(); }
    void stopTimer();
    // stopTimer, then `then` once every running job has reported: at once when none runs.
    void afterThumbnailJobs(std::function<void()> then);
    bool hasThumbnailTimer() const { return static_cast<bool>(timer_); }
    void loadImagesForOnscreenRows(platform::foundation::Timer& timer,
                                   const std::vector<IndexPath>& indexPaths);
    void startIconDownload(const IndexPath& indexPath);
    void appImageDidLoad(const IndexPath& indexPath) override;
    void cancelDownlaodImage();
    // Cancels every job and removes the cached pictures of their items.
    void removeAllDownloadIcons() override;
    void removeDownloadIcon(const std::string& path);
    std::shared_ptr<IconDownloader> downloadFor(const std::string& path) const;
    void scrollViewDidEndDragging(platform::ui::TableView&, bool willDecelerate) override {
        if (!willDecelerate)
            startTimer();
    }
    void scrollViewDidEndDecelerating(platform::ui::TableView&) override { startTimer(); }
    void viewDidAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;

    // ---- Header and order ------------------------------------------------------------------------
    void loadSegment();
    void segmentAction(SegmentedControl& segment);
    void loadFileDisplayType(const SegmentedControl& segment);
    // The search bar shows its cancel button while it is edited and gives up the keyboard on search
    // or cancel; the search itself belongs to the browser.
    bool searchBarShouldBeginEditing() override;
    bool searchBarShouldEndEditing() override;
    void searchBarSearchButtonClicked() override;
    void searchBarCancelButtonClicked() override;

    // ---- Shared operations -----------------------------------------------------------------------
    // Presents the new-folder screen (registered as "RenameMutipleController", tablet
    // "RenameMutipleController_ipad"); nothing when none is registered.
    void addFolder();
    bool createFolder(const std::string& name, const std::optional<std::string>& password,
                      platform::foundation::Error* error) override;
    // Copy (mode 0) or move (any other mode) an item with its lock passwords, on the calling thread.
    // Refused (false, nothing touched) when a path is empty or outside the documents folder, or when
    // the destination is the source, lies inside it or contains it.
    bool copyOrCutFile(const std::string& source, const std::string& newPath);
    bool copyOrCutFile(const std::string& source, const std::string& newPath, std::int32_t pType);
    // False, with an alert, for pasting a folder into itself or one of its own folders.
    bool isCanReplae(const std::string& source, const std::string& desPath);
    void alertDuplite(int count, const std::string& path);
    void alertDuplite(int count, const std::string& path, int tag);
    // Removes the item (a link itself, never its target), then its lock entries and cached images;
    // false, touching nothing more, when the removal fails or the path is outside the documents folder.
    bool removePath(const std::string& path);
    int getAllPasswordFilesBySelect(const std::vector<std::string>& paths);
    // The password alert; its answer goes to `delegate`, else to this screen.
    void openCheckPasswordAlert(int tag, const std::string& fullpath,
                                platform::ui::AlertViewDelegate* delegate = nullptr);
    void openPasswordView(int tag, const std::string& title,
                          platform::ui::AlertViewDelegate* delegate = nullptr);
    static std::string getAlertRelativePath(const std::string& path);
    // Strictly below the documents folder, with no way out through "..".
    static bool liesInsideDocuments(const std::string& path);
    static std::shared_ptr<platform::ui::BarButtonItem> createSpaceItem();

    // ---- Lifecycle -------------------------------------------------------------------------------
    void viewDidLoad() override;
    void viewDidUnload() override;
    void releaseObjectsFileBase();

protected:
    ListingRequest listingRequest() const;
    void applyListing(ListingResult result);

private:
    void showThumbnail(const IndexPath& indexPath);
    std::string documentsFolder() const;

    ListingResult current_;
    std::string folderpath_;
    std::string parentpath_;
    std::shared_ptr<platform::ui::TableView> defaultTable_;
    std::int32_t displayType_ = DisplayByName;
    KindTables kinds_;
    std::optional<FileKindTable> fileterType_;
    bool isSearchResult_ = false;
    std::int32_t titleCount_ = kNoCount;
    std::optional<std::vector<std::string>> searchArray_;
    std::vector<std::string> passwordRows_;
    std::shared_ptr<platform::ui::AlertView> passwordAlert_;
    std::shared_ptr<SegmentedControl> segmentAllControl_;
    std::string scrollToValue_;
    std::atomic<std::int32_t> transferType_{0};
    std::unique_ptr<DirectoryWatcher> docWatcher_;
    std::atomic<bool> isDirectoryChange_{false};
    std::atomic<int> currentActiveThread_{0};
    // What waits for the running thumbnail jobs to report, in the order it came.
    std::vector<std::function<void()>> afterThumbnailJobs_;
    std::vector<IndexPath> startIndexPaths_;
    std::map<std::string, std::shared_ptr<IconDownloader>> imageDownloadsInProgress_;
    std::shared_ptr<platform::foundation::Timer> timer_;
    std::shared_ptr<SearchSegmentView> searchSegmentView_;
    std::unique_ptr<ListingLoader> loader_;
};

} // namespace vx::browser
