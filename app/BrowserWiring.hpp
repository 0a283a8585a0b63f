#pragma once

#include "browser/BrowserServices.hpp"

namespace vx {

// What the file browser opens in the other subsystems: the viewers that exist, the address-book
// import and the photo library. Viewers not built yet answer nothing, and the browser shows its
// minimal file screen for them.
class BrowserWiring : public browser::BrowserServices {
public:
    static BrowserWiring& shared();

    Screen makePDFViewer(const std::string& path, bool fromBookmark) override;
    std::vector<std::string> vcfFilesIntoAddressBook(const std::vector<std::string>& paths,
                                                     IActionProgress* delegate) override;
    void importFilesToLibrary(const std::vector<std::string>& paths,
                              std::function<void(const std::string&)> status,
                              std::function<void()> finished) override;
    Screen makePhotoPicker(std::function<void(browser::PickedPhotos)> picked) override;
};

} // namespace vx
