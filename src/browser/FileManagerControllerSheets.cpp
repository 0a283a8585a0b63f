/*
 * Builds the browser's action sheets and carries out their answers. It sends row taps to a pushed
 * folder screen or to a viewer chosen by file kind. It runs imports into the photo library, the
 * address book and the shown folder as background jobs. It also steps preview navigation back and
 * forth over the table's sections while skipping folders. selectedRows_ is the shared state:
 * editing taps and sheet choices fill it, the posted actions read it, and several completions
 * clear it. Sheet answers are matched by tag and by comparing the tapped title with a localized
 * key, so the keys added when building a sheet must be the keys tested when answering it.
 */
#include "browser/FileManagerController.hpp"

#include "browser/FileManagerController_ipad.hpp"
#include "browser/FilePlaceholderController.hpp"
#include "browser/PictureJob.hpp"
#include "common/CommonUtil.hpp"
#include "common/FileManagerUtil.hpp"
#include "common/FileOpertion.hpp"
#include "common/FolderReader.hpp"
#include "common/PathPrimitives.hpp"
#include "common/PlayUtil.hpp"
#include "common/USupportFile.hpp"
#include "platform/foundation/AsciiText.hpp"
#include "platform/foundation/StringTable.hpp"
#include "platform/foundation/WorkerThread.hpp"
#include "platform/media/MediaPlayback.hpp"
#include "platform/mime/MediaTypes.hpp"
#include "platform/ui/Application.hpp"
#include "platform/ui/ImagePickerController.hpp"
#include "platform/ui/NavigationController.hpp"
#include "platform/ui/ScreenRegistry.hpp"
#include "shell/BluetoothTransferDelegate.hpp"
#include "shell/IAppDelegate.hpp"

#include <filesystem>
#include <sys/stat.h>

namespace vx::browser {

namespace ui = platform::ui;
using platform::foundation::localizedString;
using platform::foundation::lowerAscii;
using platform::foundation::WorkerThread;

namespace {

// Walks the selection: false at the first existing item that is a folder or has another extension.
bool allOfKind(const std::vector<std::string>& paths, std::string_view extension) {
    for (const auto& path : paths) {
        // Paths with nothing at them are skipped, so an empty selection, or one holding only
        // missing paths, counts as all of the kind.
        if (!somethingAt(path))
            continue;
        if (FileManagerBaseController::isDirectory(path) ||
            lowerAscii(CommonUtil::getFileExtension(path)) != extension)
            return false;
    }
    return true;
}

// Negative coordinates are clamped to zero before the unsigned conversion, so a row of -1 becomes
// 0 instead of wrapping to a huge value.
vx::IndexPath toPlay(const ui::IndexPath& path) {
    return {static_cast<std::size_t>(std::max(path.row, 0)),
            static_cast<std::size_t>(std::max(path.section, 0))};
}

// Reverses toPlay for non-negative coordinates; the navigation tests compare the round-tripped
// path with the current one to see whether the step moved at all.
ui::IndexPath fromPlay(const vx::IndexPath& path) {
    return {static_cast<int>(path.section), static_cast<int>(path.row)};
}

} // namespace

// ---- Row tests -----------------------------------------------------------------------------------

bool FileManagerController::isCanUnZip() const {
    // Reads selectedRows_, so the answer reflects what was chosen before the sheet opened.
    return allOfKind(selectedRows_, "zip");
}

bool FileManagerController::isCanImportToAddressBook() const {
    return allOfKind(selectedRows_, "vcf");
}

// Unlike allOfKind, a missing path is not skipped, and any folder or unlisted extension gives
// false; an empty list gives true.
bool FileManagerController::isSupportImportToPhotoLib(const std::vector<std::string>& paths) {
    // Extensions are lowered before lookup, so "IMG.JPG" matches "jpg".
    static const std::set<std::string, std::less<>> kinds{"mp4",  "mov", "m4v", "3gp", "jpg",
                                                          "jpeg", "bmp", "gif", "ico", "png"};
    for (const auto& path : paths)
        if (isDirectory(path) || !kinds.contains(lowerAscii(CommonUtil::getFileExtension(path))))
            return false;
    return true;
}

// ---- Sheets --------------------------------------------------------------------------------------

void FileManagerController::alertActionSheet() {
    // Any sheet still shown is dismissed first, so actionSheet_ only ever holds the sheet on
    // screen.
    dismissActionSheet();
    // rows holds untranslated keys; clickedButtonAtIndex recognizes each tap by localizing the
    // same key and comparing it with the tapped title.
    std::vector<std::string> rows;
    auto* app = shell::IAppDelegate::sharedAppDelegate();
    // Without an app delegate or a transfer object, the Bluetooth row is left out instead of
    // failing.
    auto* transfer = app ? app->transferDelete() : nullptr;
    if (transfer && transfer->isConnected())
        rows.push_back("Send files via Bluetooth");
    if (!isEditing())
        rows.push_back("Delete");
    for (const auto* key : {"Copy", "Cut", "Email"})
        rows.emplace_back(key);
    if (isCanPaste())
        rows.push_back("Paste");
    rows.push_back("Rename");
    // The two imports exclude each other: {a.zip, b.ZIP} offers UnZip, {c.vcf} offers the
    // address-book import, and a mixed selection offers neither.
    if (isCanUnZip())
        rows.push_back("UnZip");
    else if (isCanImportToAddressBook())
        rows.push_back("Import into address book");
    if (isCanOpenIn())
        rows.push_back("Open In...");
    if (isSupportImportToPhotoLib(selectedRows_))
        rows.push_back("ImportToPhotoLibrary");
    std::vector<std::string> titles;
    for (const auto& key : rows)
        titles.push_back(localizedString(key));
    // The delegate is this, so the tap comes back through clickedButtonAtIndex, where
    // kItemSheetTag routes it to the item branch.
    actionSheet_ = ui::ActionSheet::create({}, this, localizedString("Cancel"), {}, titles);
    actionSheet_->setTag(kItemSheetTag);
    actionSheet_->showInView(defaultTable().get());
}

void FileManagerController::alertActionSheetNoEdit() {
    dismissActionSheet();
    // PhotoLibrary always comes first, and Camera appears only when the device reports a camera
    // source.
    std::vector<std::string> titles{localizedString("PhotoLibrary")};
    if (ui::ImagePickerController::isSourceTypeAvailable(ui::ImagePickerControllerSourceType::Camera))
        titles.push_back(localizedString("Camera"));
    titles.push_back(localizedString("Bookmarks"));
    actionSheet_ = ui::ActionSheet::create({}, this, localizedString("Cancel"), {}, titles);
    actionSheet_->setTag(kFolderSheetTag);
    // This sheet hangs from the toolbar's no-edit action item, not from the table.
    actionSheet_->showFromBarButtonItem(toolItem(kActionItemNoEdit).get(), true);
}

void FileManagerController::clickedButtonAtIndex(ui::ActionSheet& sheet, int index) {
    const int tag = sheet.tag();
    const bool cancel = index == sheet.cancelButtonIndex();
    const std::string title = sheet.buttonTitleAtIndex(index);
    // title is captured by value so the posted lambdas compare against it after the sheet is gone.
    const auto is = [title](std::string_view key) { return title == localizedString(key); };
    // Answers run at once; a sheet one of them builds dismisses this one first.
    switch (tag) {
    case kItemSheetTag:
        if (cancel) {
            // When editing, a cancel keeps the selection so the user can go on choosing.
            if (!isEditing()) {
                selectedRows_.clear();
                // Nothing is acted on: nothing stays highlighted.
                if (const auto& table = defaultTable())
                    if (const auto selected = table->indexPathForSelectedRow())
                        table->deselectRow(*selected, false);
            }
            return;
        }
        // The lambda holds this as a raw pointer, so the controller must still exist when the
        // posted call runs.
        postToMainThread([this, is] {
            if (is("Send files via Bluetooth"))
                transferFileToBluetooth();
            else if (is("Delete"))
                deleteItems();
            else if (is("Copy"))
                copy();
            else if (is("Cut"))
                cut();
            else if (is("Email"))
                emailFile();
            else if (is("Rename"))
                renameFiles();
            else if (is("Paste"))
                pasteFile();
            else if (is("ImportToPhotoLibrary"))
                importAction();
            else if (is("Open In...")) {
                // Open In hands over only the first selected path, and only if there is one.
                if (!selectedRows_.empty())
                    handOpenIn(selectedRows_.front());
            } else if (is("UnZip"))
                decompressFile();
            else if (is("Import into address book"))
                importIntoAddressBook();
        });
        return;
    case kUnzipSheetTag:
        if (cancel) {
            selectedRows_.clear();
            if (isEditing())
                setEditing(false, false);
            return;
        }
        // Cancel is caught above, so an index from 0 to 3 is one of alertIsUnzip's rows. Indices 0
        // and 1 unpack at once; 2 and 3 first ask for a password.
        if (index >= 0 && index <= 3) {
            // decompressFile reads unzipMode_ later, including after the password prompt, so it is
            // stored before either path is posted.
            unzipMode_ = index;
            if (index <= 1)
                postToMainThread([this] { decompressFile(); });
            else
                postToMainThread([this] {
                    // With an empty selection the prompt gets an empty file name.
                    openPasswordView(kUnzipPasswordTag, selectedRows_.empty()
                                                            ? std::string()
                                                            : CommonUtil::getFileName(selectedRows_.front()));
                });
        }
        return;
    case kDeleteSheetTag:
        // Only index 0 confirms the delete, and even then the delete goes through lockGate rather
        // than running here.
        if (index == 0)
            postToMainThread([this] { lockGate(kDeleteLockTag); });
        return;
    case kFolderSheetTag:
        if (cancel)
            return;
        postToMainThread([this, is] {
            if (is("PhotoLibrary"))
                openPicture();
            else if (is("Camera"))
                cameraImage();
            else if (is("Bookmarks"))
                openBookMark();
        });
        return;
    // A sheet with any other tag is ignored.
    default:
        return;
    }
}

// ---- Tap dispatch --------------------------------------------------------------------------------

void FileManagerController::didSelectRow(ui::TableView&, const IndexPath& indexPath) {
    // A tap first takes the keyboard away from the search bar.
    if (const auto& header = searchSegmentView();
        header && header->searchBar() && header->searchBar()->isFirstResponder())
        header->searchBar()->resignFirstResponder();
    // While a search is active, taps open nothing from here.
    if (isCurrentSearching())
        return;
    const auto item = getItem(indexPath);
    if (!item)
        return;
    // Editing taps only collect the item and refresh the toolbar; nothing opens.
    if (isEditing()) {
        selectedRows_.push_back(*item);
        setToolbarItems();
        return;
    }
    if (isDirectory(*item)) {
        // A folder with a non-empty stored password is not opened here; the password check is
        // asked for instead, with pendingOpen_ and passwordRows() both holding the folder.
        const auto own = FileManagerUtil::getFilePassword(*item);
        if (own && !own->empty()) {
            passwordRows() = {*item};
            pendingOpen_ = *item;
            openCheckPasswordAlert(kOpenFolderLockTag, *item);
            return;
        }
    }
    tableViewSelect(indexPath);
}

// Repeats the lookup and the editing test, so it gives the same result when called directly rather
// than from didSelectRow.
void FileManagerController::tableViewSelect(const IndexPath& indexPath) {
    const auto item = getItem(indexPath);
    if (!item)
        return;
    if (isEditing()) {
        selectedRows_.push_back(*item);
        setToolbarItems();
        return;
    }
    loadFilePath(*item);
}

std::shared_ptr<FileManagerController> FileManagerController::createFileManager() {
    // On a tablet, each pushed folder screen uses the _ipad subclass with its own nib name.
    if (ui::Application::sharedApplication().isPad())
        return std::make_shared<FileManagerController_ipad>(
            std::string(FileManagerController_ipad::kNibName));
    return std::make_shared<FileManagerController>();
}

void FileManagerController::loadFilePath(const std::string& path) {
    waitStopTimer();
    const std::string name = CommonUtil::getFileName(path);
    const std::string extension = lowerAscii(CommonUtil::getFileExtension(name));
    // A folder gets a new browser screen with the same filter. Its parent path is the
    // documents-relative directory with slashes trimmed, so "/Music/" becomes "Music".
    if (isDirectory(path)) {
        auto screen = createFileManager();
        screen->setFileterType(fileterType());
        screen->setFolderpath(name);
        screen->setParentpath(std::string(platform::foundation::trimAscii(
            CommonUtil::getFileDirectory(FileOpertion::getDocumentRelativePath(path)), "/")));
        if (auto* nav = navigationController())
            nav->pushViewController(screen, true);
        return;
    }
    // The order decides: a name accepted by isSystemPreview never reaches the media, archive, epub
    // or pdf tests, and anything unmatched goes to the web preview.
    if (USupportFile::isSystemPreview(name))
        openImageViewController(path);
    else if (USupportFile::isMoveMedia(name) || playsAsMedia(path))
        openMoveController(path);
    else if (extension == "zip" || extension == "rar" || extension == "cbr") {
        // The archive is appended to selectedRows_, not put in place of it, before the unzip sheet
        // asks where to unpack.
        selectedRows_.push_back(path);
        alertIsUnzip();
    } else if (extension == "epub")
        openEpub(path);
    else if (extension == "pdf")
        openPDF(path);
    else
        openWebViewController(std::nullopt, path);
}

// Sound and video beyond the table above (Ogg, Opus, FLAC, WebM, Matroska, ...) play when the
// desktop's media stack takes them, rather than reaching the document viewer's "Not Supported".
bool FileManagerController::playsAsMedia(const std::string& path) {
    const auto type = platform::mime::MediaTypes::typeOfFile(path);
    // Only audio/ and video/ MIME types are offered to the media stack, and a missing type means
    // false.
    if (!type || !(type->starts_with("audio/") || type->starts_with("video/")))
        return false;
    return platform::media::MediaPlayback::canPlayFile(path);
}

void FileManagerController::presentViewer(std::shared_ptr<ui::ViewController> viewer,
                                          const std::string& path) {
    // Every viewer is shown modally inside its own navigation controller.
    presentModalViewController(std::make_shared<ui::NavigationController>(std::move(viewer)), true);
    (void)path;
}

namespace {
// Returns the tablet variant of a viewer name on a tablet and the base name elsewhere.
std::string deviceName(std::string_view base, std::string_view tablet) {
    return std::string(ui::Application::sharedApplication().isPad() ? tablet : base);
}
} // namespace

void FileManagerController::openEpub(const std::string& path) {
    auto viewer = BrowserServices::shared().makeEpubReader(path);
    // When no reader can be made, a placeholder screen carrying the reader's name is shown
    // instead, so the tap still opens something.
    if (!viewer)
        viewer = std::make_shared<FilePlaceholderController>(path, "EpubChapterController");
    presentViewer(viewer, path);
}

void FileManagerController::openPDF(const std::string& path) {
    auto viewer = BrowserServices::shared().makePDFViewer(path, false);
    if (!viewer)
        viewer = std::make_shared<FilePlaceholderController>(
            path, deviceName("PDFViewScrollController", "PDFViewScrollController~ipad"));
    presentViewer(viewer, path);
}

void FileManagerController::openWebViewController(const std::optional<std::string>& mimeType,
                                                  const std::string& path) {
    auto viewer = BrowserServices::shared().makeWebPreview(path, mimeType, this);
    if (!viewer)
        viewer = std::make_shared<FilePlaceholderController>(
            path, deviceName("WebViewPreviewController", "WebViewPreviewController_ipad"));
    presentViewer(viewer, path);
}

void FileManagerController::openImageViewController(const std::string& path) {
    // The filtered names let the image viewer page over the folder's other images, starting at
    // currentItem.
    stopTimer();
    loadPreviewFilesFileNameFilter(USupportFile::imageExtension());
    ImageViewRequest request;
    request.displayType = displayType();
    request.folderpath = fullFolderPath();
    request.currentItem = CommonUtil::getFileName(path);
    // previewFiles_ holds bare file names here, because loadPreviewFilesFileNameFilter has just
    // replaced the paths.
    request.multiAssets = previewFiles_;
    auto viewer = BrowserServices::shared().makeImageViewer(request);
    if (!viewer)
        viewer = std::make_shared<FilePlaceholderController>(
            path, deviceName("ImageViewScrollController", "ImageViewScrollController~ipad"));
    presentViewer(viewer, path);
}

void FileManagerController::openMoveController(const std::string& path) {
    auto player = BrowserServices::shared().makeMoviePlayer(path);
    if (!player)
        player = std::make_shared<FilePlaceholderController>(path, "UMoviePlayer");
    // The movie player is presented as it is, without the navigation controller that presentViewer
    // adds.
    presentModalViewController(player, true);
}

void FileManagerController::openBookMark() {
    auto screen = std::make_shared<BookMarkController>();
    screen->setDelegate(this);
    presentModalViewController(std::make_shared<ui::NavigationController>(screen), true);
}

void FileManagerController::openBookMarkPath(const std::string& relativePath) {
    // A stored path opens only what lies inside the documents folder.
    const std::string path =
        appendPathComponent(FileOpertion::applicationDocumentsDirectory(),
                            std::string(platform::foundation::trimAscii(relativePath, "/")));
    // The check runs on the joined path, so a stored path that leads outside the documents folder
    // opens nothing.
    if (!liesInsideDocuments(path))
        return;
    // A PDF bookmark gets the viewer made with true. Folders, other files, and a PDF whose viewer
    // cannot be made go through loadFilePath.
    if (!isDirectory(path) && lowerAscii(CommonUtil::getFileExtension(path)) == "pdf") {
        auto viewer = BrowserServices::shared().makePDFViewer(path, true);
        if (viewer) {
            presentViewer(viewer, path);
            return;
        }
    }
    loadFilePath(path);
}

void FileManagerController::handOpenIn(const std::string& path) {
    // A file itself, never a folder or what a link points to.
    std::error_code ec;
    // symlink_status does not follow links, and on error ec is set and the status is not a regular
    // file, so nothing is handed over.
    if (std::filesystem::is_regular_file(std::filesystem::symlink_status(path, ec)))
        BrowserServices::shared().openIn(path);
}

void FileManagerController::accessoryButtonTapped(ui::TableView&, const IndexPath& indexPath) {
    if (const auto item = getFullItem(indexPath))
        handOpenIn(*item);
}

// ---- Send, mail, imports -------------------------------------------------------------------------

void FileManagerController::transferFileToBluetooth() {
    auto* app = shell::IAppDelegate::sharedAppDelegate();
    auto* transfer = app ? app->transferDelete() : nullptr;
    // When the Bluetooth check fails, nothing is sent and the selection stays as it was.
    if (!transfer || !transfer->checkBluetoothStatus())
        return;
    transfer->startUploadFiles(selectedRows_);
    // Sent: nothing stays chosen, in sight or scrolled away, to go again with the next Send.
    if (isEditing()) {
        setEditing(false, false);
        return;
    }
    selectedRows_.clear();
    if (const auto& table = defaultTable())
        if (const auto selected = table->indexPathForSelectedRow())
            table->deselectRow(*selected, false);
}

void FileManagerController::emailFile() {
    // Mail is not started here; it goes through lockGate with kEmailLockTag.
    lockGate(kEmailLockTag);
}

void FileManagerController::emailStart() {
    // email_ keeps the mailer alive while it works, and a new send replaces and destroys the
    // previous one.
    email_ = std::make_unique<shell::UEmail>(this);
    email_->emailFile(selectedRows_);
}

void FileManagerController::importAction() {
    // The folder watcher is cleared for the import and loaded again in the completion, so the
    // import's own writes are not picked up mid-run.
    clearWatcher();
    startAnimating();
    // Both callbacks test weak before touching this, so a controller already destroyed is never
    // used.
    std::weak_ptr<ui::ViewController> weak = weak_from_this();
    BrowserServices::shared().importFilesToLibrary(
        selectedRows_,
        [this, weak](const std::string& status) {
            if (!weak.expired())
                updateAnimating(status);
        },
        [this, weak] {
            if (weak.expired())
                return;
            selectedRows_.clear();
            setEditingObject(false);
            stopAnimating();
            loadWatcher();
        });
}

void FileManagerController::importIntoAddressBook() {
    runJob(
        {},
        [files = selectedRows_](WorkerThread&, JobProgress& progress) {
            progress.begin(files.size());
            return BrowserServices::shared().vcfFilesIntoAddressBook(files, &progress);
        },
        [this](const std::vector<std::string>& failed) {
            // Editing ends only when the run was not cancelled.
            if (!jobs_.answerIsCancelled())
                setEditingObject(false);
            std::string message;
            if (failed.empty()) {
                message = localizedString("Successfully");
            } else {
                message = localizedString("Failure") + "\r\n";
                for (const auto& path : failed)
                    message += CommonUtil::getFileName(path) + "; ";
            }
            showMessage(message);
            stopAnimating();
        });
}

void FileManagerController::openPicture() {
    std::weak_ptr<ui::ViewController> weak = weak_from_this();
    auto picker = BrowserServices::shared().makePhotoPicker([this, weak](PickedPhotos photos) {
        if (weak.expired())
            return;
        // The picker is dismissed first, then the result is dropped when no photos came back or
        // they have no export function.
        if (modalViewController())
            dismissModalViewControllerAnimated(true);
        if (photos.count == 0 || !photos.exportTo)
            return;
        importPhotos(std::move(photos));
    });
    // When no picker can be made, nothing is shown.
    if (picker)
        presentModalViewController(picker, true);
}

void FileManagerController::importPhotos(PickedPhotos photos) {
    clearWatcher();
    runJob(
        {},
        [photos = std::move(photos), folder = fullFolderPath()](WorkerThread&, JobProgress& progress) {
            progress.begin(photos.totalSize);
            return photos.exportTo(folder, &progress);
        },
        [this](const std::vector<std::string>& paths) {
            // The table scrolls to the first written file; an empty result leaves the scroll
            // target untouched.
            if (!paths.empty())
                setScrollToValue(paths.front());
            stopAnimating();
            addToSearchResultOrReload(paths, {});
            showMessage(localizedString("ImportedSuccessfully"));
            loadWatcher();
        });
}

void FileManagerController::cameraImage() {
    // Without a camera source, this returns without showing anything.
    if (!ui::ImagePickerController::isSourceTypeAvailable(ui::ImagePickerControllerSourceType::Camera))
        return;
    auto picker = std::make_shared<ui::ImagePickerController>();
    picker->setSourceType(ui::ImagePickerControllerSourceType::Camera);
    picker->setDelegate(this);
    presentModalViewController(picker, true);
}

void FileManagerController::imagePickerController(ui::ImagePickerController& picker,
                                                  const ui::ImagePickerMediaInfo& info) {
    // The delegate is cleared first so the finished picker cannot call back again.
    picker.setDelegate(nullptr);
    if (modalViewController())
        dismissModalViewControllerAnimated(true);
    clearWatcher();
    startJob({}, PictureJob(fullFolderPath(), {}, {info.originalImage}),
             [this](const std::vector<std::string>& written) {
                 stopAnimating();
                 if (!written.empty()) {
                     // For a camera capture, the scroll target is the last written file.
                     setScrollToValue(written.back());
                     addToSearchResultOrReload(written, {});
                 }
                 loadWatcher();
                 showMessage(localizedString("ImportedSuccessfully"));
             });
}

void FileManagerController::imagePickerControllerDidCancel(ui::ImagePickerController& picker) {
    picker.setDelegate(nullptr);
    if (modalViewController())
        dismissModalViewControllerAnimated(true);
}

// ---- Preview navigation --------------------------------------------------------------------------

void FileManagerController::loadPreviewFilesFilter(const FileKindTable& filter) {
    // Rebuilds the list in table order, keeping only files whose lowered extension is in the
    // filter.
    previewFiles_.clear();
    for (const auto& section : sectionsArray())
        for (const auto& item : section)
            if (filter.contains(lowerAscii(CommonUtil::getFileExtension(item))) && !isDirectory(item))
                previewFiles_.push_back(item);
}

void FileManagerController::loadPreviewFilesFileNameFilter(const FileKindTable& filter) {
    loadPreviewFilesFilter(filter);
    for (auto& item : previewFiles_)
        item = CommonUtil::getFileName(item);
}

bool FileManagerController::isItemFolder(const IndexPath& indexPath) const {
    const auto item = getItem(indexPath);
    return item && isDirectory(*item);
}

std::optional<FileManagerController::IndexPath>
FileManagerController::getPrevIndexPathNoDirectory(const IndexPath& indexPath) const {
    // The index path must lie inside sections, since a row-0 start reads the section before it.
    const auto& sections = sectionsArray();
    IndexPath at = indexPath;
    // The walk stops at {0,0}, after that item has been tested, or at the first earlier
    // non-folder. With section sizes [2,0,3], stepping back from {2,0} skips the empty section and
    // lands on {0,1}.
    while (!(at.section == 0 && at.row == 0)) {
        if (at.row > 0) {
            --at.row;
        } else {
            int section = at.section - 1;
            while (section >= 0 && sections[static_cast<std::size_t>(section)].empty())
                --section;
            if (section < 0)
                return std::nullopt;
            at = {section, static_cast<int>(sections[static_cast<std::size_t>(section)].size()) - 1};
        }
        if (const auto item = getItem(at); item && !isDirectory(*item))
            return at;
    }
    return std::nullopt;
}

std::optional<FileManagerController::IndexPath>
FileManagerController::getFowardIndexPathNoDirectory(const IndexPath& indexPath) const {
    // With section sizes [2,0,3], stepping forward from {0,1} skips the empty section and lands on
    // {2,0}; a start section out of range gives nullopt.
    const auto& sections = sectionsArray();
    IndexPath at = indexPath;
    while (true) {
        if (at.section < 0 || static_cast<std::size_t>(at.section) >= sections.size())
            return std::nullopt;
        const auto rows = static_cast<int>(sections[static_cast<std::size_t>(at.section)].size());
        if (at.row + 1 < rows) {
            ++at.row;
        } else {
            std::size_t section = static_cast<std::size_t>(at.section) + 1;
            while (section < sections.size() && sections[section].empty())
                ++section;
            if (section >= sections.size())
                return std::nullopt;
            at = {static_cast<int>(section), 0};
        }
        if (const auto item = getItem(at); item && !isDirectory(*item))
            return at;
    }
}

bool FileManagerController::isCanGoBack(const std::optional<IndexPath>& current) {
    const auto& sections = sectionsArray();
    const IndexPath at = current.value_or(IndexPath{0, 0});
    // No current path means {0,0}, which has nothing before it.
    if (sections.empty() || (at.section == 0 && at.row == 0))
        return false;
    const auto previous = PlayUtil::getPrevIndexPath(toPlay(at), sections);
    // If PlayUtil's step hands back the same path, there is nowhere to go.
    if (!previous || fromPlay(*previous) == at)
        return false;
    if (!getItem(fromPlay(*previous)))
        return false;
    // If the step lands on a folder, going back is possible only when some earlier non-folder
    // exists.
    return !isItemFolder(fromPlay(*previous)) || getPrevIndexPathNoDirectory(at).has_value();
}

bool FileManagerController::isCanGoForward(const std::optional<IndexPath>& current) {
    const auto& sections = sectionsArray();
    const IndexPath at = current.value_or(IndexPath{0, 0});
    if (sections.empty())
        return false;
    const int lastSection = static_cast<int>(sections.size()) - 1;
    // No current path means {0,0}. From the last row of the last section, or from any path past
    // it, there is nothing ahead.
    if (at.section >= lastSection && at.row >= static_cast<int>(sections.back().size()) - 1)
        return false;
    const auto next = PlayUtil::getNextIndexPath(toPlay(at), sections);
    if (!next || fromPlay(*next) == at || !getItem(fromPlay(*next)))
        return false;
    return !isItemFolder(fromPlay(*next)) || getFowardIndexPathNoDirectory(at).has_value();
}

// current is updated in place. It is reset when no earlier file exists, but left unchanged when
// PlayUtil's step does not move.
std::optional<std::string> FileManagerController::webViewPreviewBack(std::optional<IndexPath>& current) {
    const IndexPath at = current.value_or(IndexPath{0, 0});
    const auto previous = PlayUtil::getPrevIndexPath(toPlay(at), sectionsArray());
    if (!previous) {
        current.reset();
        return std::nullopt;
    }
    std::optional<IndexPath> n = fromPlay(*previous);
    if (*n == at)
        return std::nullopt;
    if (isItemFolder(*n))
        n = getPrevIndexPathNoDirectory(at);
    if (!n) {
        current.reset();
        return std::nullopt;
    }
    current = n;
    return getItem(*n);
}

std::optional<std::string> FileManagerController::webViewPreviewForward(std::optional<IndexPath>& current) {
    const IndexPath at = current.value_or(IndexPath{0, 0});
    const auto next = PlayUtil::getNextIndexPath(toPlay(at), sectionsArray());
    // Unlike going back, a missing next step leaves current as it was.
    if (!next)
        return std::nullopt;
    std::optional<IndexPath> n = fromPlay(*next);
    if (isItemFolder(*n))
        n = getFowardIndexPathNoDirectory(at);
    if (!n) {
        current.reset();
        return std::nullopt;
    }
    current = n;
    return getItem(*n);
}

// Linear scan in table order; the first exact match of the full string wins.
std::optional<FileManagerController::IndexPath>
FileManagerController::indexPathOfItem(const std::string& path) const {
    const auto& sections = sectionsArray();
    for (std::size_t s = 0; s < sections.size(); ++s)
        for (std::size_t r = 0; r < sections[s].size(); ++r)
            if (sections[s][r] == path)
                return IndexPath{static_cast<int>(s), static_cast<int>(r)};
    return std::nullopt;
}

} // namespace vx::browser
