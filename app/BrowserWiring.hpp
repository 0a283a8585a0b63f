#pragma once

#include "browser/BrowserServices.hpp"

namespace vx {

// What the file browser opens in the other subsystems: the viewers (made by their screen names, so a
// viewer that is not registered answers nothing and the browser shows its minimal file screen), the
// address-book import and the photo library.
class BrowserWiring : public browser::BrowserServices {
public:
    static BrowserWiring& shared();

    Screen makePDFViewer(const std::string& path, bool fromBookmark) override;
    Screen makeEpubReader(const std::string& path) override;
    Screen makeWebPreview(const std::string& path, const std::optional<std::string>& mimeType,
                          browser::WebViewPreviewSource* source) override;
    Screen makeImageViewer(const browser::ImageViewRequest& request) override;
    Screen makeMoviePlayer(const std::string& path) override;
    bool openIn(const std::string& path) override;
    std::vector<std::string> vcfFilesIntoAddressBook(const std::vector<std::string>& paths,
                                                     IActionProgress* delegate) override;
    void importFilesToLibrary(const std::vector<std::string>& paths,
                              std::function<void(const std::string&)> status,
                              std::function<void()> finished) override;
    Screen makePhotoPicker(std::function<void(browser::PickedPhotos)> picked) override;
};

} // namespace vx
