/*
 * Shows an EPUB book's table of contents in a web view. The book is unpacked into a folder once,
 * and a folder remembered from an earlier unpack is reused while it still exists. A background job
 * then parses that folder into a reader and a contents page, and on reply the page is loaded with
 * the folder as its base URL. `desPath_` is set before either job starts, and both the unpack
 * result and the contents job read it. Leaving or unloading the screen cancels the jobs, and
 * clicked file links inside the book open as new chapter screens.
 */
#include "viewers/EpubChapterController.hpp"

#include "common/CommonUtil.hpp"
#include "common/EpubUtil.hpp"
#include "common/FileOpertion.hpp"
#include "framework/archive/ZipUnpacker.hpp"
#include "platform/foundation/FileStream.hpp"
#include "platform/foundation/Log.hpp"
#include "platform/foundation/StringTable.hpp"
#include "platform/ui/NavigationController.hpp"
#include "platform/ui/ScreenRegistry.hpp"
#include "viewers/WebURL.hpp"

#include <exception>
#include <filesystem>
#include <iterator>

namespace vx {

using platform::foundation::localizedString;
namespace ui = platform::ui;
namespace fs = std::filesystem;

namespace {

// Gives nullopt only when the file cannot be opened; an empty file gives an empty vector.
std::optional<std::vector<std::uint8_t>> readWhole(const std::string& path) {
    platform::foundation::InputFile in(path, std::ios::binary);
    if (!in)
        return std::nullopt;
    // The extra parentheses around the first iterator keep this from parsing as a function
    // declaration.
    return std::vector<std::uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

} // namespace

EpubChapterController::EpubChapterController(std::string nibName)
    : EpubInterfaceController(std::move(nibName)) {
    setHidesBottomBarWhenPushed(true);
}

EpubChapterController::~EpubChapterController() {
    // Cancels a running unpack without waiting for it.
    releaseThread();
}

void EpubChapterController::registerScreens() {
    ui::ScreenRegistry::shared().registerScreen(
        std::string(kNibName), [](const std::string&) { return std::make_shared<EpubChapterController>(); });
}

void EpubChapterController::viewDidLoad() {
    EpubInterfaceController::viewDidLoad();
    // The title is the book's file name without its extension, e.g. "/docs/Book.epub" gives
    // "Book".
    setTitle(CommonUtil::getFileNameNoExtension(fullpath_));
    getEpubChapter();
    if (addBookMarkItem_)
        addBookMarkItem_->setEnabled(false);
}

void EpubChapterController::viewWillDisappear(bool animated) {
    releaseThread();
    EpubInterfaceController::viewWillDisappear(animated);
}

void EpubChapterController::viewDidUnload() {
    releaseThread();
    opening_.cancel();
    EpubInterfaceController::viewDidUnload();
    epubreader_.reset();
    desPath_.clear();
}

void EpubChapterController::getEpubChapter() {
    // A remembered folder is used only while it is still a directory; otherwise the book is
    // unpacked again into a new folder.
    if (const auto cached = EpubUtil::getEpubDirectory(fullpath_); cached && !cached->empty()) {
        // The remembered path is relative to the documents directory; normalising collapses "."
        // parts and doubled separators.
        const std::string folder = fs::path(FileOpertion::applicationDocumentsDirectory() + "/" + *cached)
                                       .lexically_normal()
                                       .string();
        if (fs::is_directory(folder)) {
            desPath_ = folder;
            bindTableDelegate();
            return;
        }
    }
    // `desPath_` must be set before the job starts: `unpacked()` removes or saves it, and
    // `bindTableDelegate()` parses it.
    desPath_ = CommonUtil::getCreateFolderName(FileOpertion::getEpubDirectory(),
                                               CommonUtil::getFileNameNoExtension(fullpath_));
    startAnimating();
    // Copies are captured so the job never reads the controller's members from its own thread.
    const std::string book = fullpath_;
    const std::string destination = desPath_;
    // The screen that started the unpacking hears of its end, if it is still there. One that was left
    // meanwhile shows a book that was unpacked whole, and says nothing of one broken off.
    unzip_ = platform::dispatch::startJob(
        weak_from_this(), "epub unzip",
        [book, destination](platform::dispatch::JobContext<>& job) {
            bool succeeded = false;
            try {
                succeeded =
                    ZipUnpacker::unzipFileAtPath(book, destination, true, std::nullopt, nullptr, nullptr);
            } catch (const std::exception& error) {
                platform::foundation::log(platform::foundation::LogLevel::Warning,
                                          std::string("Exception caught: ") + error.what());
            }
            // An exception leaves `succeeded` false, so a throwing unzip counts as a failure.
            if (!job.isCancelled())
                return succeeded;
            // Broken off when the reader left: nobody remembers the folder, so it goes with the job.
            std::error_code ignored;
            fs::remove_all(destination, ignored);
            return false;
        },
        {.reply = [this](bool succeeded) { unpacked(succeeded); },
         .discarded =
             [this](bool succeeded) {
                 // A failed result here only stops the spinner: no message is shown and the folder
                 // is neither saved nor removed.
                 if (succeeded)
                     unpacked(true);
                 else
                     stopAnimating();
             }});
}

void EpubChapterController::unpacked(bool succeeded) {
    stopAnimating();
    if (!succeeded) {
        // A damaged book is not remembered: its half-made folder goes, and the reader is told.
        std::error_code error;
        // The error code keeps a failed removal from throwing; the message is shown either way.
        fs::remove_all(desPath_, error);
        showMessage(localizedString("UnZipFailed"));
        loadNotSupported();
        return;
    }
    // Saved only on success, so the next visit finds this folder at the start of
    // `getEpubChapter()` and skips unpacking.
    EpubUtil::saveEpubDirectory(fullpath_, desPath_);
    bindTableDelegate();
}

void EpubChapterController::bindTableDelegate() {
    struct Opened {
        std::unique_ptr<EpubReader> reader;
        ContentsPage page;
    };
    // Cancelling the earlier contents job means a stale reply cannot overwrite `epubreader_` with
    // another folder's reader.
    opening_.cancel();
    opening_ = platform::dispatch::startJob(weak_from_this(), "epub contents",
                                            [folder = desPath_](platform::dispatch::JobContext<>&) {
                                                auto reader = std::make_unique<EpubReader>(folder);
                                                // Parsing runs on the job's thread; the reader moves
                                                // into `Opened`, and the controller owns it only
                                                // once the reply arrives.
                                                reader->parser();
                                                auto page = readContentsPage(*reader, folder);
                                                return Opened{std::move(reader), std::move(page)};
                                            },
                                            {.reply = [this](Opened opened) {
                                                epubreader_ = std::move(opened.reader);
                                                loadEpubData(std::move(opened.page));
                                            }});
}

EpubChapterController::ContentsPage EpubChapterController::readContentsPage(const EpubReader& reader,
                                                                            const std::string& bookFolder) {
    const std::string catalog = bookFolder + "/catalog.html";
    // A catalog.html shipped with the book is preferred, with its MIME type taken from its name;
    // otherwise a page is built from the spine.
    if (auto bytes = readWhole(catalog))
        return {std::move(*bytes), CommonUtil::getEmailMimeType(catalog)};
    const std::string text = contentsPage(reader, bookFolder);
    return {std::vector<std::uint8_t>(text.begin(), text.end()), std::string("text/html")};
}

std::string EpubChapterController::contentsPage(const EpubReader& reader, const std::string& bookFolder) {
    std::string entries;
    const auto& spine = reader.spalItemList();
    const fs::path book(bookFolder);
    // Chapters are numbered by spine position, so skipped items leave gaps: a spine of three whose
    // second item has no manifest entry lists "Chapter 1" and "Chapter 3".
    for (std::size_t i = 0; i < spine.size(); ++i) {
        const auto item = reader.manifestItemDict().find(spine[i]);
        if (item == reader.manifestItemDict().end())
            continue;
        // Hrefs are relative to the package file; the page resolves against the book's folder.
        const auto full = reader.fullPathForHref(item->second.href);
        if (!full)
            continue;
        const std::string link = WebURL::fileURL(fs::path(*full).lexically_relative(book).string()).substr(7);
        entries += "<li><a href=\"" + WebURL::escapeMarkup(link) + "\">Chapter " + std::to_string(i + 1) +
                   "</a></li>";
    }
    const auto title = reader.metadataInfo().find("dc:title");
    // A book without dc:title gets an empty title in both the title tag and the heading.
    const std::string titleText =
        WebURL::escapeMarkup(title == reader.metadataInfo().end() ? "" : title->second);
    return "<html xmlns=\"http://www.w3.org/1999/xhtml\" > <head> <title>" + titleText +
           "</title><meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\" /><style "
           "type=\"text/css\">@page { margin-bottom: 5.000000pt; margin-top: 5.000000pt; "
           "}</style></head><body><h1>" +
           titleText + "<br/>" + WebURL::escapeMarkup(localizedString("Category")) + "</h1><ul>" + entries +
           "</ul></body></html>";
}

void EpubChapterController::loadEpubData(ContentsPage page) {
    // The reply may arrive when there is no web view, or before a reader is set; then nothing is
    // loaded.
    if (!defaultWebView_ || !epubreader_)
        return;
    mimeType_ = std::move(page.mimeType);
    baseURL_ = WebURL::fileURL(desPath_ + "/");
    isCompleted_ = false;
    // A page without a known MIME type loads as text/html.
    defaultWebView_->loadData(std::move(page.bytes), mimeType_.value_or("text/html"), "UTF-8", baseURL_);
}

bool EpubChapterController::shouldStartLoadWithRequest(ui::WebView& webView, const std::string& url,
                                                       ui::WebViewNavigationType type) {
    // Clicked file links are always answered false, so the web view itself never follows them; a
    // path outside the book is simply ignored.
    if (type == ui::WebViewNavigationType::LinkClicked && WebURL::scheme(url) == "file") {
        const std::string path = WebURL::pathOfFileURL(url);
        if (isInsideBook(path))
            if (auto* navigation = navigationController()) {
                // The new screen comes from the registry under the base controller's name and gets
                // this book's base URL, so its own links resolve in the same folder.
                auto chapter = std::dynamic_pointer_cast<EpubInterfaceController>(
                    ui::ScreenRegistry::shared().make(EpubInterfaceController::kNibName));
                if (chapter) {
                    chapter->setFullpath(path);
                    chapter->setBaseURL(baseURL_);
                    navigation->pushViewController(chapter, true);
                }
            }
        return false;
    }
    return EpubInterfaceController::shouldStartLoadWithRequest(webView, url, type);
}

// Not waited for: the unpacking stops at its next entry and cleans up after itself, and its answer
// finds the screen gone.
void EpubChapterController::releaseThread() {
    if (!unzip_.isFinished())
        unzip_.cancel();
    // The handle is reset even when the job had finished.
    unzip_ = {};
}

} // namespace vx
