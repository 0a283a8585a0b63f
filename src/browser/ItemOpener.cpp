/*
 * Opens a tapped item once the row thumbnail jobs have reported. openNow chooses by kind. A folder
 * pushes a new browser from createFileManager, so a picker pushes a picker. A partial copy shows a
 * message, and an archive goes to the unzip sheet. Images, movies, playable media, EPUB, PDF and
 * everything else go to viewers from BrowserServices. When a service returns no viewer,
 * orPlaceholder puts a FilePlaceholderController named after that viewer's interface file in its
 * place. Bookmarked paths and Open In are checked before anything opens.
 */
#include "browser/ItemOpener.hpp"

#include "browser/FileManagerController.hpp"
#include "browser/FilePlaceholderController.hpp"
#include "common/CommonUtil.hpp"
#include "common/FileOpertion.hpp"
#include "common/FolderReader.hpp"
#include "common/PartialMark.hpp"
#include "common/PathPrimitives.hpp"
#include "common/USupportFile.hpp"
#include "platform/foundation/AsciiText.hpp"
#include "platform/media/MediaPlayback.hpp"
#include "platform/mime/MediaTypes.hpp"
#include "platform/ui/Application.hpp"
#include "platform/ui/NavigationController.hpp"

#include <filesystem>

namespace vx::browser {

namespace ui = platform::ui;
using platform::foundation::lowerAscii;

void ItemOpener::open(const std::string& path) {
    // The row thumbnails stop first; the item opens once their jobs have reported.
    screen_.afterThumbnailJobs([this, path] { openNow(path); });
}

void ItemOpener::openNow(const std::string& path) {
    const std::string name = CommonUtil::getFileName(path);
    // Lower-cased, so "PDF" and "pdf" choose the same viewer.
    const std::string extension = lowerAscii(CommonUtil::getFileExtension(name));
    auto& services = BrowserServices::shared();
    if (FileManagerBaseController::isDirectory(path)) {
        // The child keeps the filter type; its folder path is the item's name, and its parent path
        // is the item's documents-relative directory with slashes trimmed from both ends.
        auto next = screen_.createFileManager();
        next->setFileterType(screen_.fileterType());
        next->setFolderpath(name);
        next->setParentpath(std::string(platform::foundation::trimAscii(
            CommonUtil::getFileDirectory(FileOpertion::getDocumentRelativePath(path)), "/")));
        // With no navigation controller, the folder does not open.
        if (auto* nav = screen_.navigationController())
            nav->pushViewController(next, true);
        return;
    }
    // A partial copy is no file of its kind yet: what it is, and how it becomes one.
    if (const auto partial = partialStateOf(path)) {
        screen_.showMessage(partialWords(*partial));
        return;
    }
    // Order decides overlaps: system-preview kinds win over movie kinds, and anything unmatched
    // falls through to the web preview.
    if (USupportFile::isSystemPreview(name))
        openImage(path);
    else if (USupportFile::isMoveMedia(name) || playsAsMedia(path))
        openMovie(path);
    else if (extension == "zip" || extension == "rar" || extension == "cbr") {
        // The archive is appended to the chosen rows, not put in their place, so the unzip sheet
        // acts on it.
        screen_.selectedRows().push_back(path);
        screen_.archive().showUnzipSheet();
    } else if (extension == "epub")
        present(orPlaceholder(services.makeEpubReader(path), path, "EpubChapterController"));
    else if (extension == "pdf")
        openPDF(path);
    else
        present(orPlaceholder(services.makeWebPreview(path, std::nullopt, &screen_.preview()), path,
                              "WebViewPreviewController", "WebViewPreviewController_ipad"));
}

// Sound and video beyond the table above (Ogg, Opus, FLAC, WebM, Matroska, ...) play when the
// desktop's media stack takes them, rather than reaching the document viewer's "Not Supported".
bool ItemOpener::playsAsMedia(const std::string& path) {
    // Both checks must pass; a file with no known MIME type never plays here.
    const auto type = platform::mime::MediaTypes::typeOfFile(path);
    if (!type || !(type->starts_with("audio/") || type->starts_with("video/")))
        return false;
    return platform::media::MediaPlayback::canPlayFile(path);
}

std::shared_ptr<ui::ViewController> ItemOpener::orPlaceholder(std::shared_ptr<ui::ViewController> viewer,
                                                              const std::string& path,
                                                              std::string_view placeholder,
                                                              std::string_view tablet) {
    if (viewer)
        return viewer;
    // The tablet name is used only on an iPad-class device and only when one is given.
    const bool pad = ui::Application::sharedApplication().isPad() && !tablet.empty();
    return std::make_shared<FilePlaceholderController>(path, std::string(pad ? tablet : placeholder));
}

void ItemOpener::present(std::shared_ptr<ui::ViewController> viewer) {
    // Viewers get a navigation controller of their own; openMovie presents the player bare.
    screen_.presentModalViewController(std::make_shared<ui::NavigationController>(std::move(viewer)), true);
}

void ItemOpener::openPDF(const std::string& path) {
    present(orPlaceholder(BrowserServices::shared().makePDFViewer(path, false), path,
                          "PDFViewScrollController", "PDFViewScrollController~ipad"));
}

void ItemOpener::openImage(const std::string& path) {
    screen_.stopTimer();
    // The image viewer gets the display type and the folder's image names, so it can move among
    // the folder's pictures.
    ImageViewRequest request;
    request.displayType = screen_.displayType();
    request.folderpath = screen_.fullFolderPath();
    request.currentItem = CommonUtil::getFileName(path);
    request.multiAssets = screen_.preview().fileNames(USupportFile::imageExtension());
    present(orPlaceholder(BrowserServices::shared().makeImageViewer(request), path,
                          "ImageViewScrollController", "ImageViewScrollController~ipad"));
}

void ItemOpener::openMovie(const std::string& path) {
    screen_.presentModalViewController(
        orPlaceholder(BrowserServices::shared().makeMoviePlayer(path), path, "UMoviePlayer"), true);
}

void ItemOpener::openBookMark() {
    auto bookmarks = std::make_shared<BookMarkController>();
    bookmarks->setDelegate(this);
    screen_.presentModalViewController(std::make_shared<ui::NavigationController>(bookmarks), true);
}

void ItemOpener::openBookMarkPath(const std::string& relativePath) {
    // A stored path opens only what lies inside the documents folder.
    const std::string path =
        appendPathComponent(FileOpertion::applicationDocumentsDirectory(),
                            std::string(platform::foundation::trimAscii(relativePath, "/")));
    if (!FileManagerBaseController::liesInsideDocuments(path))
        return;
    // A PDF file tries the PDF viewer with its second argument true first; if no viewer is made,
    // it goes through open like any other item.
    if (!FileManagerBaseController::isDirectory(path) &&
        lowerAscii(CommonUtil::getFileExtension(path)) == "pdf") {
        if (auto viewer = BrowserServices::shared().makePDFViewer(path, true)) {
            present(viewer);
            return;
        }
    }
    open(path);
}

void ItemOpener::handOpenIn(const std::string& path) {
    // A file itself, never a folder or what a link points to.
    std::error_code ec;
    // symlink_status does not follow links, so a link is never a regular file; on error the status
    // is not a regular file either, and nothing is handed over.
    if (std::filesystem::is_regular_file(std::filesystem::symlink_status(path, ec)))
        BrowserServices::shared().openIn(path);
}

} // namespace vx::browser
