#pragma once

#include "common/IActionProgress.hpp"
#include "platform/ui/TableView.hpp"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vx::platform::ui {
class ViewController;
}

namespace vx::browser {

// Back and forward through the shown listing for the web preview: full paths of the neighbouring
// files, folders passed over.
class WebViewPreviewSource {
public:
    using IndexPath = platform::ui::IndexPath;
    virtual ~WebViewPreviewSource() = default;
    virtual bool isCanGoBack(const std::optional<IndexPath>& current) = 0;
    virtual bool isCanGoForward(const std::optional<IndexPath>& current) = 0;
    // The neighbour's full path, or nothing; `current` moves to it.
    virtual std::optional<std::string> webViewPreviewBack(std::optional<IndexPath>& current) = 0;
    virtual std::optional<std::string> webViewPreviewForward(std::optional<IndexPath>& current) = 0;
    // Where a file stands in the listing, so that stepping starts from the opened file.
    virtual std::optional<IndexPath> indexPathOfItem(const std::string& path) const = 0;
};

// The image viewer's start: the listing's pictures by name, in listing order.
struct ImageViewRequest {
    std::int32_t displayType = 0;
    std::string folderpath; // full path of the shown folder
    std::string currentItem;
    std::vector<std::string> multiAssets;
};

// Items picked in the photo library, written into a folder by `exportTo` on the browser's worker
// (bytes reported through the delegate; stops early when the worker is cancelled).
struct PickedPhotos {
    std::size_t count = 0;
    std::uint64_t totalSize = 0;
    std::function<std::vector<std::string>(const std::string& folder, IActionProgress* delegate)> exportTo;
};

// What the browser opens that lives in other subsystems (the viewers, the address book, the photo
// library). The application supplies it; each screen factory may answer nothing, and the browser then
// shows its minimal file screen.
class BrowserServices {
public:
    using Screen = std::shared_ptr<platform::ui::ViewController>;
    virtual ~BrowserServices() = default;

    virtual Screen makePDFViewer(const std::string& /*path*/, bool /*fromBookmark*/) { return nullptr; }
    virtual Screen makeEpubReader(const std::string& /*path*/) { return nullptr; }
    virtual Screen makeWebPreview(const std::string& /*path*/, const std::optional<std::string>& /*mimeType*/,
                                  WebViewPreviewSource* /*source*/) {
        return nullptr;
    }
    virtual Screen makeImageViewer(const ImageViewRequest& /*request*/) { return nullptr; }
    // The movie player for a media file, presented by the browser.
    virtual Screen makeMoviePlayer(const std::string& /*path*/) { return nullptr; }

    // Hands one file to the desktop, which opens it with the application chosen for its kind;
    // answers whether it was taken.
    virtual bool openIn(const std::string& /*path*/) { return false; }

    // Imports the vCard files into the address book, one progressFinished(1) per file, stopping
    // between files when the calling worker is cancelled; answers the files that failed.
    virtual std::vector<std::string> vcfFilesIntoAddressBook(const std::vector<std::string>& paths,
                                                             IActionProgress* /*delegate*/) {
        return paths;
    }
    // Copies picture and video files into the photo library; `finished` runs on the main thread.
    virtual void importFilesToLibrary(const std::vector<std::string>& /*paths*/,
                                      std::function<void(const std::string&)> /*status*/,
                                      std::function<void()> finished) {
        if (finished)
            finished();
    }
    // The photo-library picker; `picked` runs on the main thread once the user confirms (empty when
    // nothing was picked) or cancels (not at all). The picker's dismissal is the browser's.
    virtual Screen makePhotoPicker(std::function<void(PickedPhotos)> /*picked*/) { return nullptr; }

    static BrowserServices& shared();
    // Not owned; null puts back the default, which opens nothing of the other subsystems.
    static void setShared(BrowserServices* services);
};

} // namespace vx::browser
