/*
 * Supplies the file browser's services: opening viewers, handing files to the system, importing
 * contacts and photos, and picking photos. Most viewers are made by screen name and cast to the
 * interface the browser needs; when the name is not registered or the screen lacks that interface,
 * the caller gets null. Two globals keep helper objects alive for screens that hold them only by
 * raw pointer: the newest picker's relay and one stepper per open web preview. Photo import
 * reports its end through a one-shot notification observer that passes the finish back to the main
 * loop.
 */
#include "BrowserWiring.hpp"

#include "contacts/ContactsUtil.hpp"
#include "contacts/MultiImagePickerController.hpp"
#include "contacts/MultiImagePickerControllerDelegate.hpp"
#include "contacts/UAudioCommonUtil.hpp"
#include "contacts/UPickPhotoUtil.hpp"
#include "platform/foundation/MainLoop.hpp"
#include "platform/foundation/NotificationCenter.hpp"
#include "platform/ui/Application.hpp"
#include "platform/ui/ScreenRegistry.hpp"
#include "shell/WebViewPreviewDataSource.hpp"
#include "viewers/PDFViewScrollController.hpp"
#include "viewers/UMoviePlayer.hpp"
#include "viewers/WebURL.hpp"

#include <memory>
#include <utility>

namespace vx {

namespace {

// Hands the picked items to the browser; lives as long as its picker.
class PickerRelay : public MultiImagePickerControllerDelegate {
public:
    explicit PickerRelay(std::function<void(browser::PickedPhotos)> picked) : picked_(std::move(picked)) {}
    // On cancel the relay dismisses the picker itself and calls nothing back.
    void multiImagePickerControllerDidCancel(MultiImagePickerController& picker) override {
        picker.dismissModalViewControllerAnimated(true);
    }
    void
    multiImagePickerController(MultiImagePickerController&,
                               const std::vector<std::shared_ptr<platform::photos::Asset>>& assets) override {
        browser::PickedPhotos photos;
        // The export is deferred: the closure keeps its own copy of the asset list, so the browser
        // can export to a folder it picks later. Only the count and total size are known at once.
        photos.count = assets.size();
        photos.totalSize = UAudioCommonUtil::getPhotosFileSize(assets);
        photos.exportTo = [assets](const std::string& folder, IActionProgress* delegate) {
            return UPickPhotoUtil::exportAssetsFromLibrary(assets, folder, delegate);
        };
        // An empty callback is allowed; the selection is then dropped.
        if (picked_)
            picked_(std::move(photos));
    }

private:
    std::function<void(browser::PickedPhotos)> picked_;
};

// One picker at a time: the relay of the newest one.
std::shared_ptr<PickerRelay> gRelay;

// The web preview steps through the browser's listing; the browser answers in its own terms.
class PreviewStepper : public shell::WebViewPreviewDataSource, public shell::WebViewPreviewDelegate {
public:
    using IndexPath = platform::ui::IndexPath;
    explicit PreviewStepper(browser::WebViewPreviewSource* source) : source_(source) {}
    std::optional<std::string> webViewPreviewForwardIndexPath(shell::IWebViewPreview& screen,
                                                              std::optional<IndexPath> current) override {
        // The source answers first; the screen is then set to current.
        auto answer = source_->webViewPreviewForward(current);
        screen.setCurrentIndexPath(current);
        return answer;
    }
    std::optional<std::string> webViewPreviewBackIndexPath(shell::IWebViewPreview& screen,
                                                           std::optional<IndexPath> current) override {
        auto answer = source_->webViewPreviewBack(current);
        screen.setCurrentIndexPath(current);
        return answer;
    }
    bool isCanGoBack(std::optional<IndexPath> current) override { return source_->isCanGoBack(current); }
    bool isCanGoForward(std::optional<IndexPath> current) override {
        return source_->isCanGoForward(current);
    }

private:
    browser::WebViewPreviewSource* source_;
};

// The preview holds its data source without owning it: each stepper lives while its preview does.
std::vector<std::pair<std::weak_ptr<platform::ui::ViewController>, std::unique_ptr<PreviewStepper>>>
    gSteppers;

template <class Interface>
std::pair<BrowserWiring::Screen, Interface*> asViewer(BrowserWiring::Screen screen) {
    // On a failed cast both halves come back null, so the made screen is released rather than
    // returned.
    auto* face = dynamic_cast<Interface*>(screen.get());
    if (!face)
        return {nullptr, nullptr};
    return {std::move(screen), face};
}

bool onTablet() {
    return platform::ui::Application::sharedApplication().isPad();
}

} // namespace

BrowserWiring& BrowserWiring::shared() {
    static BrowserWiring wiring;
    return wiring;
}

BrowserWiring::Screen BrowserWiring::makePDFViewer(const std::string& path, bool fromBookmark) {
    // Built directly rather than through the registry, so this viewer is never null.
    auto viewer = std::make_shared<PDFViewScrollController>();
    viewer->setFilepath(path);
    viewer->setIsCancel(true);
    viewer->setIsLoadFromBookMark(fromBookmark);
    return viewer;
}

BrowserWiring::Screen BrowserWiring::makeEpubReader(const std::string& path) {
    auto [screen, reader] =
        asViewer<shell::IEpubViewer>(platform::ui::ScreenRegistry::shared().make("EpubChapterController"));
    if (!reader)
        return nullptr;
    reader->setFullpath(path);
    reader->setIsCancel(true);
    return screen;
}

BrowserWiring::Screen BrowserWiring::makeWebPreview(const std::string& path,
                                                    const std::optional<std::string>& mimeType,
                                                    browser::WebViewPreviewSource* source) {
    auto [screen, preview] = asViewer<shell::IWebViewPreview>(
        onTablet() ? platform::ui::ScreenRegistry::shared().make("WebViewPreviewController_ipad")
                   : platform::ui::ScreenRegistry::shared().make("WebViewPreviewController"));
    if (!preview)
        return nullptr;
    // Entries whose previews have closed are dropped before a new one is added. Example: with
    // three closed previews listed, this call removes all three.
    std::erase_if(gSteppers, [](const auto& entry) { return entry.first.expired(); });
    PreviewStepper* stepper = nullptr;
    // Without a source no stepper is made, and the preview gets null for both its data source and
    // its delegate.
    if (source) {
        gSteppers.emplace_back(screen, std::make_unique<PreviewStepper>(source));
        // The vector owns the stepper; the preview gets only this raw pointer.
        stepper = gSteppers.back().second.get();
    }
    preview->setDataSource(stepper);
    preview->setMimeType(mimeType);
    preview->setFullpath(path);
    preview->setDelegate(stepper);
    // Stepping starts from the opened file rather than the top of the listing.
    if (source)
        preview->setCurrentIndexPath(source->indexPathOfItem(path));
    return screen;
}

BrowserWiring::Screen BrowserWiring::makeImageViewer(const browser::ImageViewRequest& request) {
    auto [screen, viewer] = asViewer<shell::IImageViewer>(
        platform::ui::ScreenRegistry::shared().makeForDevice("ImageViewScrollController"));
    if (!viewer)
        return nullptr;
    viewer->setDisplayType(request.displayType);
    viewer->setFolderpath(request.folderpath);
    viewer->setCurrentItem(request.currentItem);
    viewer->setMultiAssets(request.multiAssets);
    return screen;
}

BrowserWiring::Screen BrowserWiring::makeMoviePlayer(const std::string& path) {
    // The player screen is made from the file's URL.
    return UMoviePlayer::playingScreen(WebURL::fileURL(path));
}

bool BrowserWiring::openIn(const std::string& path) {
    // The result is whatever openURL returns for the file's URL.
    return platform::ui::Application::sharedApplication().openURL(WebURL::fileURL(path));
}

std::vector<std::string> BrowserWiring::vcfFilesIntoAddressBook(const std::vector<std::string>& paths,
                                                                IActionProgress* delegate) {
    return ContactsUtil::vcfFilesIntoAddressBook(paths, delegate);
}

void BrowserWiring::importFilesToLibrary(const std::vector<std::string>& paths,
                                         std::function<void(const std::string&)> status,
                                         std::function<void()> finished) {
    auto& center = platform::foundation::NotificationCenter::defaultCenter();
    // The token is shared so the observer can remove itself on the first notification, making it
    // one-shot. It starts at 0 and gets the real token once addObserver returns.
    auto token = std::make_shared<platform::foundation::ObserverToken>(0);
    *token = center.addObserver(
        "PhotoImportFinishedNotification", nullptr, [token, finished = std::move(finished)](const auto&) {
            platform::foundation::NotificationCenter::defaultCenter().removeObserver(*token);
            // The end is announced on the library's queue; the screen it ends is the main thread's
            // (and checks there whether it is still open).
            if (finished)
                platform::foundation::MainLoop::main().post(finished, "photo import finished");
        });
    // The documents stay where they are: the library gets copies.
    UAudioCommonUtil::currentAudioCommonUtil().setIsCopy(true);
    UAudioCommonUtil::importFilesToLibrary(paths, std::move(status));
}

BrowserWiring::Screen BrowserWiring::makePhotoPicker(std::function<void(browser::PickedPhotos)> picked) {
    auto relay = std::make_shared<PickerRelay>(std::move(picked));
    auto picker = MultiImagePickerController::create(relay.get());
    if (!picker)
        return nullptr;
    // The relay is kept only when a picker was made; otherwise it is freed here and the caller
    // gets null.
    gRelay = relay;
    return picker;
}

} // namespace vx
