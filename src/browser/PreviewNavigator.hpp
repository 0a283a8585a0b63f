#pragma once

#include "browser/BrowserServices.hpp"
#include "common/FileKindTable.hpp"

#include <optional>
#include <string>
#include <vector>

namespace vx::browser {

class FileManagerBaseController;

// Steps through the files a listing shows, for the viewers opened from it: back and forward past
// folders, and the listing's files of some kinds (the image viewer's pictures).
class PreviewNavigator : public WebViewPreviewSource {
public:
    explicit PreviewNavigator(const FileManagerBaseController& listing) : listing_(listing) {}

    bool isCanGoBack(const std::optional<IndexPath>& current) override;
    bool isCanGoForward(const std::optional<IndexPath>& current) override;
    std::optional<std::string> webViewPreviewBack(std::optional<IndexPath>& current) override;
    std::optional<std::string> webViewPreviewForward(std::optional<IndexPath>& current) override;
    std::optional<IndexPath> indexPathOfItem(const std::string& path) const override;

    // The nearest file before or after `indexPath`, folders passed over.
    std::optional<IndexPath> previousFile(const IndexPath& indexPath) const;
    std::optional<IndexPath> nextFile(const IndexPath& indexPath) const;

    // The names of the listing's files whose extension `filter` holds, in listing order.
    std::vector<std::string> fileNames(const FileKindTable& filter) const;

private:
    bool isFolder(const IndexPath& indexPath) const;

    const FileManagerBaseController& listing_;
};

} // namespace vx::browser
