/*
 * Base screen that shows a folder under the app's documents folder as a table. The listing is
 * built from the folder path, filter, display type and order, either at once by reloadData or on a
 * ListingLoader by reloadDataInBackground, and every table callback reads the result held in
 * current_. A DirectoryWatcher on the folder starts background reloads, which are deferred while
 * thumbnail jobs run. Thumbnails come from IconDownloader jobs kept per path and started one at a
 * time from a repeating timer; currentActiveThread_ counts running jobs, and afterThumbnailJobs_
 * holds work waiting for them to end. It also provides folder creation, copy or move, replace and
 * duplicate alerts, and password prompts.
 */
#include "browser/FileManagerBaseController.hpp"

#include "browser/ItemName.hpp"
#include "browser/jobs/ItemFiles.hpp"
#include "common/CommonUtil.hpp"
#include "common/FileManagerUtil.hpp"
#include "common/FileOpertion.hpp"
#include "common/FileUtil.hpp"
#include "common/FolderReader.hpp"
#include "common/PathPrimitives.hpp"
#include "common/PathSafety.hpp"
#include "common/USupportFile.hpp"
#include "platform/foundation/AsciiText.hpp"
#include "platform/foundation/IcuUtf8.hpp"
#include "platform/foundation/MainLoop.hpp"
#include "platform/foundation/StringTable.hpp"
#include "platform/foundation/ThreadCheck.hpp"
#include "platform/ui/Application.hpp"
#include "platform/ui/Label.hpp"
#include "platform/ui/NavigationController.hpp"
#include "platform/ui/ScreenRegistry.hpp"
#include "shell/ControlUtil.hpp"
#include "shell/EmptyStateHint.hpp"
#include "shell/MessageUtil.hpp"

#include <unicode/unistr.h>

#include <sys/stat.h>

#include <filesystem>
#include <system_error>

namespace vx::browser {

namespace fs = std::filesystem;
namespace ui = platform::ui;
using platform::foundation::localizedString;
using platform::foundation::MainLoop;

namespace {

bool lstatPath(const std::string& path, struct stat& st) {
    // lstat judges a symbolic link itself, not its target; an empty path is false without a system
    // call.
    return !path.empty() && ::lstat(path.c_str(), &st) == 0;
}

} // namespace

FileManagerBaseController::FileManagerBaseController(std::string nibName)
    : AdDisplayerController(std::move(nibName)), displayType_(CommonUtil::getFileDisplayType()) {}

FileManagerBaseController::~FileManagerBaseController() {
    // Timer, loader, watcher, table and search view are released first, then pending delayed
    // calls, such as the check timer's probe, are cancelled so none runs on a destroyed screen.
    releaseObjectsFileBase();
    MainLoop::main().cancelPerformRequests(this);
    // A job must not report to a screen that is gone; setDelegate waits for a report in flight.
    for (auto& [path, job] : imageDownloadsInProgress_) {
        job->setDelegate(nullptr);
        job->cancelDownload();
    }
}

std::string FileManagerBaseController::documentsFolder() const {
    return FileOpertion::applicationDocumentsDirectory();
}

std::string FileManagerBaseController::fullFolderPath() const {
    std::string path = documentsFolder();
    // Each of parentpath_ and folderpath_ is trimmed of slashes and appended only when non-empty;
    // e.g. "/a/" and "b" give documents/a/b, and two empty parts give the documents folder itself.
    for (const auto* part : {&parentpath_, &folderpath_}) {
        const std::string piece = std::string(platform::foundation::trimAscii(*part, "/"));
        if (!piece.empty())
            path = appendPathComponent(path, piece);
    }
    return path;
}

// ---- Listing and reload --------------------------------------------------------------------------

ListingRequest FileManagerBaseController::listingRequest() const {
    ListingRequest request;
    request.folder = fullFolderPath();
    request.topLevel = isTopLevel();
    request.filter = fileterType_;
    // In search mode only searchArray_ is listed; an unset array is passed as an empty one.
    if (isSearchResult_)
        request.searchArray = searchArray_.value_or(std::vector<std::string>{});
    request.displayType = displayType_;
    request.ascending = isOrderAsc();
    return request;
}

void FileManagerBaseController::configureSections() {
    // Outside search mode a stale search array is dropped before listing.
    if (!isSearchResult_)
        searchArray_.reset();
    auto result = FolderListing::build(listingRequest(), kinds_);
    setCurrentTitle(result.count);
    current_ = std::move(result);
}

void FileManagerBaseController::reloadData() {
    VX_ASSERT_MAIN_THREAD();
    // Stopping the timer also cancels running icon jobs, whose index paths belong to the listing
    // being replaced.
    stopTimer();
    // A background read started earlier would otherwise land on top of this newer listing.
    if (loader_)
        loader_->cancel();
    // A synchronous reload covers any change the watcher had deferred.
    isDirectoryChange_.store(false);
    if (defaultTable_) {
        // Selection and touches stay off while the sections are rebuilt and the table reloads.
        defaultTable_->setAllowsSelection(false);
        defaultTable_->setUserInteractionEnabled(false);
    }
    configureSections();
    if (defaultTable_) {
        defaultTable_->reloadData();
        defaultTable_->setUserInteractionEnabled(true);
        defaultTable_->setAllowsSelection(true);
    }
    showEmptyHint();
    scrollToTableViewCell();
}

void FileManagerBaseController::reloadDataInBackground() {
    if (!isSearchResult_)
        searchArray_.reset();
    if (!loader_)
        loader_ = std::make_unique<ListingLoader>(kinds_);
    isDirectoryChange_.store(false);
    // The loader reports its result through applyListing, which replaces current_ and restarts
    // thumbnails.
    loader_->load(listingRequest(), [this](ListingResult result) { applyListing(std::move(result)); });
}

void FileManagerBaseController::applyListing(ListingResult result) {
    setCurrentTitle(result.count);
    current_ = std::move(result);
    if (defaultTable_)
        defaultTable_->reloadData();
    showEmptyHint();
    scrollToTableViewCell();
    // Items that came while the folder is shown (a copy, a drop, a transfer) get their thumbnails too.
    startTimer();
}

std::optional<std::string> FileManagerBaseController::getItem(const IndexPath& indexPath) const {
    const auto& sections = current_.listing.sections;
    // Negative or out-of-range index paths get nullopt, so a stale path held by a timer or job
    // simply finds no item.
    if (indexPath.section < 0 || indexPath.row < 0 ||
        static_cast<std::size_t>(indexPath.section) >= sections.size())
        return std::nullopt;
    const auto& section = sections[static_cast<std::size_t>(indexPath.section)];
    if (static_cast<std::size_t>(indexPath.row) >= section.size())
        return std::nullopt;
    return section[static_cast<std::size_t>(indexPath.row)];
}

void FileManagerBaseController::checkFilesExistsAndRemove(std::vector<std::string>& paths) {
    // Walks from the end so an erase doesn't shift entries still to be checked.
    for (std::size_t i = paths.size(); i-- > 0;)
        if (!somethingAt(paths[i]))
            paths.erase(paths.begin() + static_cast<std::ptrdiff_t>(i));
}

bool FileManagerBaseController::isExists(const std::string& nameOrPath, bool isCreate) const {
    // With isCreate the argument is a bare name inside the current folder; otherwise it is a full
    // path.
    return somethingAt(isCreate ? appendPathComponent(fullFolderPath(), nameOrPath) : nameOrPath);
}

bool FileManagerBaseController::isDirectory(const std::string& path) {
    struct stat st {};
    // Uses lstat, so a link that points to a folder is not counted as a directory.
    return lstatPath(path, st) && S_ISDIR(st.st_mode);
}

void FileManagerBaseController::setCurrentTitle(std::int32_t count) {
    titleCount_ = count;
    // The title is the localized top-level name or the folder name, plus "(n)" when a count is
    // known, e.g. "Docs(3)"; a choosing title, when present, replaces all of it.
    std::string title = isTopLevel() ? localizedString("FileExplorer") : folderpath_;
    if (count != kNoCount)
        title += "(" + std::to_string(count) + ")";
    if (auto choosing = choosingTitle())
        title = std::move(*choosing);
    navigationItem().setTitle(title);
    setTitle(title);
}

void FileManagerBaseController::scrollToTableViewCell() {
    // The target is taken and cleared first, so each scroll request is used by one reload only,
    // even when the item isn't found.
    const std::string target = std::move(scrollToValue_);
    scrollToValue_.clear();
    if (target.empty() || !defaultTable_)
        return;
    const auto& sections = current_.listing.sections;
    for (std::size_t s = 0; s < sections.size(); ++s) {
        for (std::size_t r = 0; r < sections[s].size(); ++r) {
            if (sections[s][r] != target)
                continue;
            // Editing mode is left first so the row can be selected and scrolled to the middle.
            leaveEditingToSelect();
            defaultTable_->selectRow({static_cast<int>(s), static_cast<int>(r)}, false,
                                     ui::TableViewScrollPosition::Middle);
            return;
        }
    }
}

void FileManagerBaseController::leaveEditingToSelect() {
    if (defaultTable_ && defaultTable_->isEditing())
        defaultTable_->setEditing(false, false);
}

// ---- Folder watching -----------------------------------------------------------------------------

void FileManagerBaseController::loadWatcher() {
    VX_ASSERT_MAIN_THREAD();
    // The old watcher is released before the new one starts, so at most one watches this screen at
    // a time.
    docWatcher_.reset();
    docWatcher_ = DirectoryWatcher::watchFolderWithPath(fullFolderPath(), this);
}

void FileManagerBaseController::clearWatcher() {
    VX_ASSERT_MAIN_THREAD();
    docWatcher_.reset();
}

void FileManagerBaseController::directoryDidChange(DirectoryWatcher&) {
    // The screen's own operation is running; it reloads when it ends.
    if (isSearching())
        return;
    // While thumbnail jobs run, the change is only flagged; loadImagesForOnscreenRows reloads once
    // no rows are left to do.
    if (currentActiveThread_.load() != 0) {
        isDirectoryChange_.store(true);
        return;
    }
    reloadDataInBackground();
}

// ---- Table ---------------------------------------------------------------------------------------

int FileManagerBaseController::numberOfSections(ui::TableView&) {
    return static_cast<int>(current_.listing.sections.size());
}

int FileManagerBaseController::numberOfRows(ui::TableView&, int section) {
    const auto& sections = current_.listing.sections;
    return section >= 0 && static_cast<std::size_t>(section) < sections.size()
               ? static_cast<int>(sections[static_cast<std::size_t>(section)].size())
               : 0;
}

std::optional<std::string> FileManagerBaseController::titleForHeader(ui::TableView&, int section) {
    const auto& titles = current_.listing.collation;
    // Header titles come from the listing's collation; without a collation there are no headers.
    if (!titles || section < 0 || static_cast<std::size_t>(section) >= titles->size())
        return std::nullopt;
    return (*titles)[static_cast<std::size_t>(section)];
}

std::vector<std::string> FileManagerBaseController::sectionIndexTitles(ui::TableView&) {
    // No index strip in search results, or while the search bar is being typed into.
    if (isSearchResult_)
        return {};
    if (searchSegmentView_ && searchSegmentView_->searchBar() &&
        searchSegmentView_->searchBar()->isFirstResponder())
        return {};
    return current_.listing.collation.value_or(std::vector<std::string>{});
}

std::shared_ptr<FileListCell> FileManagerBaseController::createTableViewCell(ui::TableView& table,
                                                                             const std::string& identifier) {
    // Reuses a queued FileListCell; a queued cell of another class is ignored and a new Subtitle
    // cell is made.
    if (auto reused = std::dynamic_pointer_cast<FileListCell>(table.dequeueReusableCell(identifier)))
        return reused;
    auto cell = std::make_shared<FileListCell>(ui::TableViewCellStyle::Subtitle, identifier);
    cell->setAccessoryType(ui::TableViewCellAccessoryType::None);
    return cell;
}

std::shared_ptr<ui::TableViewCell> FileManagerBaseController::cellForRow(ui::TableView& table,
                                                                         const IndexPath& indexPath) {
    auto cell = createTableViewCell(table, std::string(kCellIdentifier));
    const auto item = getItem(indexPath);
    if (!item)
        return cell;
    cell->textLabel()->setText(CommonUtil::getFileName(*item));
    // A result found in a folder further down says where, below its name: the path from the
    // searched folder.
    const std::string location =
        isSearchResult_
            ? std::string(platform::foundation::trimAscii(
                  CommonUtil::getFileDirectory(FileOpertion::getRelativePath(*item, fullFolderPath())), "/"))
            : std::string();

    // A path that lstat can't read, such as one removed since the listing, keeps just its name.
    struct stat st {};
    if (!lstatPath(*item, st))
        return cell;
    // Modification time from st_mtim, nanoseconds included, converted to the system clock.
    const auto modified =
        std::chrono::system_clock::time_point(std::chrono::duration_cast<std::chrono::system_clock::duration>(
            std::chrono::seconds(st.st_mtim.tv_sec) + std::chrono::nanoseconds(st.st_mtim.tv_nsec)));
    const bool isDir = S_ISDIR(st.st_mode);
    // Only regular files report a size; folders, links and empty files show the date alone.
    const std::uint64_t size = S_ISREG(st.st_mode) ? static_cast<std::uint64_t>(st.st_size) : 0;
    // A result in a subfolder shows its folder relative to the searched one, e.g.
    // documents/A/B/c.txt found from documents/A shows "B"; every other row shows size and date.
    if (!location.empty())
        cell->setLocation(location);
    else
        cell->setSizeAndDate(size == 0 ? std::string() : CommonUtil::formattedFileSizeAll(size), modified);
    if (isDir) {
        cell->setImageNamed("Folder.png");
        cell->setAccessoryType(ui::TableViewCellAccessoryType::None);
    } else {
        cell->setAccessoryType(ui::TableViewCellAccessoryType::DetailDisclosureButton);
        const std::string extension = lowerAscii(CommonUtil::getFileExtension(*item));
        // Previewable types show their job's icon if there is one, else a placeholder, and the row
        // is queued in startIndexPaths_ for startTimer to use when no rows are reported visible
        // yet.
        if (USupportFile::isSystemPreviewByExtension(extension)) {
            const auto job = downloadFor(*item);
            if (auto icon = job ? job->icon() : nullptr)
                cell->setThumbnail(std::move(icon));
            else
                cell->setImageNamed("Placeholder.png");
            startIndexPaths_.push_back(indexPath);
        } else {
            cell->setImageNamed(CommonUtil::getFileTypeImageByExtension(extension));
        }
    }
    handleCell(*cell, isDir, *item);
    isSelectedTableViewCell(*cell, indexPath, *item);
    return cell;
}

void FileManagerBaseController::addToSearchResultOrReload(const std::string&,
                                                          const std::vector<std::string>&) {
    // The base version ignores both arguments and reloads the whole listing.
    reloadData();
}

// ---- Row thumbnails ------------------------------------------------------------------------------

void FileManagerBaseController::viewDidAppear(bool animated) {
    AdDisplayerController::viewDidAppear(animated);
    startTimer();
}

void FileManagerBaseController::viewWillDisappear(bool animated) {
    stopTimer();
    AdDisplayerController::viewWillDisappear(animated);
}

void FileManagerBaseController::startTimer() {
    // No thumbnails while searching, without a table, or when the navigation stack's visible
    // screen is not a file screen.
    if (isSearching() || !defaultTable_)
        return;
    auto* nav = navigationController();
    if (!nav || !dynamic_cast<FileManagerBaseController*>(nav->visibleViewController()))
        return;
    stopTimer();
    auto indexPaths = defaultTable_->indexPathsForVisibleRows();
    // Before the table reports visible rows, the rows cellForRow queued stand in for them.
    if (indexPaths.empty())
        indexPaths = startIndexPaths_;
    if (indexPaths.empty()) {
        // With nothing to poll but a listing present, checkIsExistsVisbleCells is scheduled after
        // kThumbnailProbeSeconds.
        if (!current_.listing.sections.empty())
            startCheckTimer();
        return;
    }
    // Repeats every kThumbnailPollSeconds over the index paths captured here; a later startTimer
    // replaces the timer.
    timer_ =
        platform::foundation::Timer::scheduled(platform::foundation::Seconds(kThumbnailPollSeconds), true,
                                               [this, indexPaths](platform::foundation::Timer& timer) {
                                                   loadImagesForOnscreenRows(timer, indexPaths);
                                               });
}

void FileManagerBaseController::startCheckTimer() {
    // Earlier delayed calls for this object are cancelled, so probes don't pile up.
    MainLoop::main().cancelPerformRequests(this);
    MainLoop::main().performAfterDelay(this, platform::foundation::Seconds(kThumbnailProbeSeconds),
                                       [this] { checkIsExistsVisbleCells(); });
}

void FileManagerBaseController::stopTimer() {
    if (!timer_)
        return;
    timer_->invalidate();
    timer_.reset();
    // Stopping also cancels every icon job; per the reports counted in appImageDidLoad, their
    // answers still bring currentActiveThread_ down.
    cancelDownlaodImage();
}

void FileManagerBaseController::afterThumbnailJobs(std::function<void()> then) {
    // The task runs at once only when no job runs and nothing is already waiting, which keeps
    // queued tasks in order; otherwise appImageDidLoad runs it after the last report.
    stopTimer();
    if (currentActiveThread_.load() <= 0 && afterThumbnailJobs_.empty())
        then();
    else
        afterThumbnailJobs_.push_back(std::move(then));
}

void FileManagerBaseController::loadImagesForOnscreenRows(platform::foundation::Timer& timer,
                                                          const std::vector<IndexPath>& indexPaths) {
    // One job at a time: the tick waits while one runs.
    if (currentActiveThread_.load() >= 1)
        return;
    if (!current_.listing.sections.empty()) {
        for (const auto& indexPath : indexPaths) {
            const auto item = getItem(indexPath);
            // Rows gone from disk, or ticks of a timer already invalidated, are skipped.
            if (!item || !somethingAt(*item) || !timer.isValid())
                continue;
            if (!USupportFile::isSystemPreview(*item) || isDirectory(*item))
                continue;
            const auto job = downloadFor(*item);
            // Finished or running jobs are skipped; the first row still needing work starts its
            // job and ends this tick.
            if (job && (job->isFinished() || job->isSearching()))
                continue;
            startIconDownload(indexPath);
            return;
        }
    }
    // All rows are done: the timer stops, and a folder change the watcher deferred is applied now.
    stopTimer();
    if (isDirectoryChange_.load())
        reloadData();
}

void FileManagerBaseController::startIconDownload(const IndexPath& indexPath) {
    const auto item = getItem(indexPath);
    if (!item)
        return;
    auto job = downloadFor(*item);
    // A path without a job gets a new one recorded; an idle unfinished job is reused with the
    // row's current index path; a finished or running job is left alone.
    if (!job) {
        job = std::make_shared<IconDownloader>();
        job->setFilepath(*item);
        job->setIndexPathInTableView(indexPath);
        job->setDelegate(this);
        imageDownloadsInProgress_[*item] = job;
    } else if (!job->isFinished() && !job->isSearching()) {
        job->setDelegate(this);
        job->setIndexPathInTableView(indexPath);
    } else {
        return;
    }
    // Counted before the start, so a tick during the job already sees one running.
    ++currentActiveThread_;
    job->startDownload();
}

void FileManagerBaseController::appImageDidLoad(const IndexPath& indexPath) {
    // The icon job answers on the main thread.
    VX_ASSERT_MAIN_THREAD();
    showThumbnail(indexPath);
    int running = currentActiveThread_.load();
    // Decrements without going below zero, retrying when the count changed in between.
    while (running > 0 && !currentActiveThread_.compare_exchange_weak(running, running - 1)) {
    }
    // The cancelled jobs have all reported: what waited for them goes on.
    while (currentActiveThread_.load() <= 0 && !afterThumbnailJobs_.empty()) {
        // Each task is taken off the front before it runs, so a task that queues more work doesn't
        // disturb the loop.
        auto next = std::move(afterThumbnailJobs_.front());
        afterThumbnailJobs_.erase(afterThumbnailJobs_.begin());
        next();
    }
}

void FileManagerBaseController::showThumbnail(const IndexPath& indexPath) {
    const auto item = getItem(indexPath);
    const auto job = item ? downloadFor(*item) : nullptr;
    auto icon = job ? job->icon() : nullptr;
    if (!icon || !defaultTable_)
        return;
    // Only a cell currently shown is updated; another row picks up the icon in cellForRow.
    if (auto cell = std::dynamic_pointer_cast<FileListCell>(defaultTable_->cellForRow(indexPath)))
        cell->setThumbnail(std::move(icon));
}

void FileManagerBaseController::cancelDownlaodImage() {
    for (auto& [path, job] : imageDownloadsInProgress_)
        job->cancelDownload();
}

// Deletes the stored thumbnail and screen image of every path that has a job, then forgets all
// jobs.
void FileManagerBaseController::removeAllDownloadIcons() {
    cancelDownlaodImage();
    for (auto& [path, job] : imageDownloadsInProgress_)
        FileManagerUtil::removeThumbAndScreenImage(path);
    imageDownloadsInProgress_.clear();
}

void FileManagerBaseController::removeDownloadIcon(const std::string& path) {
    const auto found = imageDownloadsInProgress_.find(path);
    if (found == imageDownloadsInProgress_.end())
        return;
    found->second->cancelDownload();
    // Once cancelled and forgotten, the row shows a placeholder in cellForRow and a later tick
    // starts a fresh job.
    imageDownloadsInProgress_.erase(found);
}

std::shared_ptr<IconDownloader> FileManagerBaseController::downloadFor(const std::string& path) const {
    const auto found = imageDownloadsInProgress_.find(path);
    return found == imageDownloadsInProgress_.end() ? nullptr : found->second;
}

// ---- Header and order ----------------------------------------------------------------------------

void FileManagerBaseController::loadSegment() {
    const auto& root = view();
    const bool pad = ui::Application::sharedApplication().isPad();
    // Header height is 48 on a tablet and 40 otherwise, plus the search bar's height when search
    // is supported.
    const double height = (pad ? 48 : 40) + (isSupportSearch() ? SearchSegmentView::kSearchBarHeight : 0);
    searchSegmentView_ = std::make_shared<SearchSegmentView>(
        ui::Rect(0, 0, root->bounds().size.width, height), isSupportSearch());
    searchSegmentView_->setAutoresizingMask(ui::FlexibleWidth | ui::FlexibleTopMargin |
                                            ui::FlexibleBottomMargin);
    auto& segment = *searchSegmentView_->segment();
    segment.setSelectedSegmentIndex(displayType_);
    segment.addTarget(
        this, [this](ui::Control& control) { segmentAction(static_cast<SegmentedControl&>(control)); },
        ui::ControlEventValueChanged);
    searchSegmentView_->setSearchDelegate(this);
    if (defaultTable_)
        defaultTable_->setTableHeaderView(searchSegmentView_);
}

bool FileManagerBaseController::searchBarShouldBeginEditing() {
    searchSegmentView_->setShowsCancelButton(true);
    return true;
}

bool FileManagerBaseController::searchBarShouldEndEditing() {
    searchSegmentView_->setShowsCancelButton(false);
    return true;
}

void FileManagerBaseController::searchBarSearchButtonClicked() {
    if (const auto& bar = searchSegmentView_->searchBar())
        bar->resignFirstResponder();
}

void FileManagerBaseController::searchBarCancelButtonClicked() {
    searchBarSearchButtonClicked();
}

void FileManagerBaseController::segmentAction(SegmentedControl& segment) {
    loadFileDisplayType(segment);
    // The order is reset for the new display type before the listing reloads.
    setDefaultAsc();
    reloadData();
}

void FileManagerBaseController::loadFileDisplayType(const SegmentedControl& segment) {
    const int index = segment.selectedSegmentIndex();
    // Any index outside DisplayByDate..DisplayBySize falls back to DisplayByName.
    displayType_ = index >= DisplayByDate && index <= DisplayBySize ? index : DisplayByName;
}

// ---- Shared operations ---------------------------------------------------------------------------

void FileManagerBaseController::addFolder() {
    const bool pad = ui::Application::sharedApplication().isPad();
    auto& registry = ui::ScreenRegistry::shared();
    // The same rename screen as in FileEdits, but in create mode with this screen as its delegate.
    auto screen = registry.make(pad && registry.contains("RenameMutipleController_ipad")
                                    ? "RenameMutipleController_ipad"
                                    : "RenameMutipleController");
    if (!screen)
        return;
    if (auto* face = dynamic_cast<RenameMutipleScreen*>(screen.get())) {
        face->setIsOnline(true);
        face->setIsCreate(true);
        face->setRenameDelegate(this);
    }
    screen->setTitle(localizedString("CreateFolder"));
    presentModalViewController(std::make_shared<ui::NavigationController>(screen), true);
}

bool FileManagerBaseController::createFolder(const std::string& name,
                                             const std::optional<std::string>& password,
                                             platform::foundation::Error*) {
    // One segment, inside the documents folder and outside its private working folder.
    const std::string path = ItemName::placeIn(fullFolderPath(), name);
    // A refused name or an existing item fails before the disk is touched.
    if (path.empty() || somethingAt(path))
        return false;
    // The watcher is off during the change, and the new folder is selected on the next reload.
    clearWatcher();
    scrollToValue_ = path;
    std::error_code ec;
    // A lock is stored only for a folder that was made: a stray entry would lock whatever later
    // takes the name.
    if (fs::create_directories(path, ec)) {
        FileManagerUtil::saveFilePassword(path, password);
        addToSearchResultOrReload(path, {});
    }
    loadWatcher();
    return true;
}

bool FileManagerBaseController::copyOrCutFile(const std::string& source, const std::string& newPath) {
    return copyOrCutFile(source, newPath, transferType_.load());
}

bool FileManagerBaseController::copyOrCutFile(const std::string& source, const std::string& newPath,
                                              std::int32_t pType) {
    return item_files::copyOrMoveItem(source, newPath, pType == 0, this);
}

bool FileManagerBaseController::isCanReplae(const std::string& source, const std::string& desPath) {
    // Only folders can be refused: replacing fails when the source and destination are the same or
    // one lies inside the other, e.g. moving documents/A onto documents/A/B.
    if (!isDirectory(source))
        return true;
    if (!item_files::isSameOrInside(desPath, source) && !item_files::isSameOrInside(source, desPath))
        return true;
    std::string message = localizedString("CanNotReplace");
    const std::string name = CommonUtil::getFileName(desPath);
    // The first "%@" in the localized text is replaced with the destination's name; text without
    // one is shown unchanged.
    if (const auto at = message.find("%@"); at != std::string::npos)
        message.replace(at, 2, name);
    shell::MessageUtil::alertMsg(message);
    return false;
}

void FileManagerBaseController::alertDuplite(int count, const std::string& path) {
    alertDuplite(count, path, kDuplicateAlertTag);
}

void FileManagerBaseController::alertDuplite(int count, const std::string& path, int tag) {
    std::string title = localizedString("OverrideFileOrFolder");
    // The name without its extension is shortened by convertLongNameToShort before it goes into
    // the title.
    const std::string name = CommonUtil::convertLongNameToShort(CommonUtil::getFileNameNoExtension(path), 10);
    if (const auto at = title.find("%@"); at != std::string::npos)
        title.replace(at, 2, name);
    auto alert = ui::AlertView::create(title, "\n", this, "Cancel",
                                       {localizedString("Replace"), localizedString("NoReplace")});
    alert->setTag(tag);
    segmentAllControl_.reset();
    // With two or more clashes a "No All"/"All" choice is prepared, starting on "No All"; with one
    // clash there is none.
    if (count >= 2) {
        segmentAllControl_ = std::make_shared<SegmentedControl>(std::vector<std::string>{"No All", "All"},
                                                                ui::Rect(12, 45, 260, 25));
        segmentAllControl_->setSelectedSegmentIndex(0);
    }
    alert->show();
}

bool FileManagerBaseController::removePath(const std::string& path) {
    return item_files::removeItem(path);
}

std::optional<std::string> FileManagerBaseController::titleForTypeAhead(ui::TableView&,
                                                                        const IndexPath& indexPath) {
    const auto item = getItem(indexPath);
    return item ? std::optional(CommonUtil::getFileName(*item)) : std::nullopt;
}

int FileManagerBaseController::getAllPasswordFilesBySelect(const std::vector<std::string>& paths) {
    // Collects, for each given path, the protected paths getAllPasswordFileList reports; the list
    // stays in passwordRows_ and its size is returned.
    passwordRows_.clear();
    for (const auto& path : paths) {
        auto locked = FileManagerUtil::getAllPasswordFileList(path);
        passwordRows_.insert(passwordRows_.end(), locked.begin(), locked.end());
    }
    return static_cast<int>(passwordRows_.size());
}

bool FileManagerBaseController::liesInsideDocuments(const std::string& path) {
    // An empty path never counts as inside.
    return !path.empty() && liesInside(FileOpertion::applicationDocumentsDirectory(), path);
}

std::string FileManagerBaseController::getAlertRelativePath(const std::string& path) {
    const std::string relative =
        std::string(platform::foundation::trimAscii(FileOpertion::getDocumentRelativePath(path), "/"));
    const auto text = icu::UnicodeString::fromUTF8(relative);
    // Length is counted in ICU's UTF-16 units: up to 23 units show whole, and a longer path, say
    // 30 units, shows ".." followed by its last 23.
    if (text.length() < 24)
        return relative;
    return ".." + platform::foundation::utf8Of(text.tempSubString(text.length() - 23));
}

void FileManagerBaseController::openCheckPasswordAlert(int tag, const std::string& fullpath,
                                                       ui::AlertViewDelegate* delegate) {
    openPasswordView(tag, getAlertRelativePath(fullpath), delegate);
}

void FileManagerBaseController::openPasswordView(int tag, const std::string& title,
                                                 ui::AlertViewDelegate* delegate) {
    // Without a given delegate, this screen answers the alert.
    passwordAlert_ = ui::AlertView::create(title, "\n\n", delegate ? delegate : this,
                                           localizedString("Cancel"), {localizedString("OK")});
    passwordAlert_->setTag(tag);
    passwordAlert_->setAlertViewStyle(ui::AlertViewStyle::SecureTextInput);
    if (auto* field = passwordAlert_->textFieldAtIndex(0)) {
        field->setBackgroundColor(ui::Color::white(1));
        field->setPlaceholder(localizedString("Password"));
        field->setClearButtonMode(ui::TextFieldViewMode::WhileEditing);
        field->setSecureTextEntry(true);
    }
    passwordAlert_->show();
    if (auto* field = passwordAlert_->textFieldAtIndex(0))
        field->becomeFirstResponder();
}

ui::TextField* FileManagerBaseController::passwordTxt() const {
    // Gives the field only while the alert is showing; otherwise null.
    return passwordAlert_ && passwordAlert_->isVisible() ? passwordAlert_->textFieldAtIndex(0) : nullptr;
}

std::shared_ptr<ui::BarButtonItem> FileManagerBaseController::createSpaceItem() {
    return shell::ControlUtil::createSpaceItem();
}

// ---- Lifecycle -----------------------------------------------------------------------------------

void FileManagerBaseController::viewDidLoad() {
    AdDisplayerController::viewDidLoad();
    const bool pad = ui::Application::sharedApplication().isPad();
    if (auto* nav = navigationController())
        nav->setToolbarHidden(false);
    // The cancel button appears only at a phone's top level.
    if (!pad && isTopLevel())
        createCancel();
    createToolbarItems(false);
    const auto& root = view();
    if (!defaultTable_) {
        defaultTable_ = std::make_shared<ui::TableView>(root->bounds());
        root->addSubview(defaultTable_);
    }
    defaultTable_->setAutoresizingMask(ui::FlexibleWidth | ui::FlexibleHeight | ui::FlexibleLeftMargin |
                                       ui::FlexibleRightMargin | ui::FlexibleTopMargin |
                                       ui::FlexibleBottomMargin);
    defaultTable_->setBackgroundColor(ui::Color::clear());
    defaultTable_->setDataSource(this);
    defaultTable_->setDelegate(this);
    // The title has no count until a listing is built.
    setCurrentTitle(kNoCount);
    loadSegment();
    // The type tables are set before configureSections, which passes them to the first listing.
    kinds_ = KindTables::initTypes();
    configureSections();
    passwordRows_.clear();
    loadWatcher();
    startIndexPaths_.clear();
    // What to do in an empty folder, in the space below the (missing) rows.
    auto footer = shell::emptyStateFooter(root->bounds().size.width, pad ? 90 : 64, kEmptyHintTag);
    defaultTable_->setTableFooterView(footer);
    defaultTable_->reloadData();
    showEmptyHint();
}

void FileManagerBaseController::showEmptyHint() {
    const auto& footer = defaultTable_ ? defaultTable_->tableFooterView() : nullptr;
    auto* hint = footer ? dynamic_cast<ui::Label*>(footer->viewWithTag(kEmptyHintTag)) : nullptr;
    if (!hint)
        return;
    // The phone's and tablet's screens stay as they were; a desktop window explains itself.
    const bool empty = ui::Application::sharedApplication().isInDesktopWindow() && !isSearchResult_ &&
                       current_.listing.itemCount() == 0;
    // As wide as the list shows, which a split's column or a resized window may have changed.
    const double width = defaultTable_->bounds().width();
    // Footer and hint are resized on each call; the hint keeps 16 points on each side, and its
    // width never goes below zero.
    footer->setFrame({footer->frame().x(), footer->frame().y(), width, footer->frame().height()});
    hint->setFrame({16, hint->frame().y(), std::max(0.0, width - 32), hint->frame().height()});
    hint->setText(empty ? localizedString("EmptyFolderHint") : std::string());
}

void FileManagerBaseController::viewDidUnload() {
    AdDisplayerController::viewDidUnload();
    releaseObjectsFileBase();
}

void FileManagerBaseController::releaseObjectsFileBase() {
    // Timer and jobs stop first; then the table and search view drop their links back to this
    // screen before release, so neither calls into a half-released screen.
    stopTimer();
    loader_.reset();
    docWatcher_.reset();
    if (defaultTable_) {
        defaultTable_->setDataSource(nullptr);
        defaultTable_->setDelegate(nullptr);
    }
    defaultTable_.reset();
    if (searchSegmentView_) {
        searchSegmentView_->segment()->removeTarget(this);
        searchSegmentView_->setSearchDelegate(nullptr);
    }
    searchSegmentView_.reset();
    // Listing and per-view state are cleared here and rebuilt by viewDidLoad.
    current_ = {};
    segmentAllControl_.reset();
    scrollToValue_.clear();
    if (passwordAlert_)
        passwordAlert_->setDelegate(nullptr);
    passwordAlert_.reset();
    passwordRows_.clear();
    searchArray_.reset();
    startIndexPaths_.clear();
}

} // namespace vx::browser
