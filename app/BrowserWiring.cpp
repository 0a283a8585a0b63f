#include "BrowserWiring.hpp"

#include "contacts/ContactsUtil.hpp"
#include "contacts/MultiImagePickerController.hpp"
#include "contacts/MultiImagePickerControllerDelegate.hpp"
#include "contacts/UAudioCommonUtil.hpp"
#include "contacts/UPickPhotoUtil.hpp"
#include "platform/foundation/NotificationCenter.hpp"
#include "viewers/PDFViewScrollController.hpp"

#include <memory>

namespace vx {

namespace {

// Hands the picked items to the browser; lives as long as its picker.
class PickerRelay : public MultiImagePickerControllerDelegate {
public:
    explicit PickerRelay(std::function<void(browser::PickedPhotos)> picked) : picked_(std::move(picked)) {}
    void multiImagePickerControllerDidCancel(MultiImagePickerController& picker) override {
        picker.dismissModalViewControllerAnimated(true);
    }
    void
    multiImagePickerController(MultiImagePickerController&,
                               const std::vector<std::shared_ptr<platform::photos::Asset>>& assets) override {
        browser::PickedPhotos photos;
        photos.count = assets.size();
        photos.totalSize = UAudioCommonUtil::getPhotosFileSize(assets);
        photos.exportTo = [assets](const std::string& folder, IActionProgress* delegate) {
            return UPickPhotoUtil::exportAssetsFromLibrary(assets, folder, delegate);
        };
        if (picked_)
            picked_(std::move(photos));
    }

private:
    std::function<void(browser::PickedPhotos)> picked_;
};

// One picker at a time: the relay of the newest one.
std::shared_ptr<PickerRelay> gRelay;

} // namespace

BrowserWiring& BrowserWiring::shared() {
    static BrowserWiring wiring;
    return wiring;
}

BrowserWiring::Screen BrowserWiring::makePDFViewer(const std::string& path, bool fromBookmark) {
    auto viewer = std::make_shared<PDFViewScrollController>();
    viewer->setFilepath(path);
    viewer->setIsCancel(true);
    viewer->setIsLoadFromBookMark(fromBookmark);
    return viewer;
}

std::vector<std::string> BrowserWiring::vcfFilesIntoAddressBook(const std::vector<std::string>& paths,
                                                                IActionProgress* delegate) {
    return ContactsUtil::vcfFilesIntoAddressBook(paths, delegate);
}

void BrowserWiring::importFilesToLibrary(const std::vector<std::string>& paths,
                                         std::function<void(const std::string&)> status,
                                         std::function<void()> finished) {
    auto& center = platform::foundation::NotificationCenter::defaultCenter();
    auto token = std::make_shared<platform::foundation::ObserverToken>(0);
    *token = center.addObserver(
        "PhotoImportFinishedNotification", nullptr, [token, finished = std::move(finished)](const auto&) {
            platform::foundation::NotificationCenter::defaultCenter().removeObserver(*token);
            if (finished)
                finished();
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
    gRelay = relay;
    return picker;
}

} // namespace vx
