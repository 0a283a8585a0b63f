#pragma once

#include "platform/ui/TableView.hpp"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vx::platform::photos {
class Asset;
class AssetsGroup;
} // namespace vx::platform::photos

namespace vx::shell {

class IWebViewPreview;

// The neighbouring files of the listing the web preview was opened from. The back and forward
// steps set the screen's current index path to the new position and answer the full path of the
// previous or next file (nullopt when none).
class WebViewPreviewDataSource {
public:
    using IndexPath = platform::ui::IndexPath;
    virtual ~WebViewPreviewDataSource() = default;
    virtual int numberOfSectionsInWebViewPreview(IWebViewPreview&) { return 0; }
    virtual int webViewPreviewNumberOfRowsInSection(IWebViewPreview&, int /*section*/) { return 0; }
    virtual std::optional<std::string> webViewPreviewForwardIndexPath(IWebViewPreview& screen,
                                                                      std::optional<IndexPath> current) = 0;
    virtual std::optional<std::string> webViewPreviewBackIndexPath(IWebViewPreview& screen,
                                                                   std::optional<IndexPath> current) = 0;
};

// Whether the listing has a file before or after the given position.
class WebViewPreviewDelegate {
public:
    using IndexPath = platform::ui::IndexPath;
    virtual ~WebViewPreviewDelegate() = default;
    virtual bool isCanGoBack(std::optional<IndexPath> current) = 0;
    virtual bool isCanGoForward(std::optional<IndexPath> current) = 0;
};

// The web preview as its opener and its data source see it (the screen is made by name through the
// screen registry: "WebViewPreviewController", "WebViewPreviewController_ipad"). The opener sets, in
// this order, the data source, the media type (none), the full path and the delegate, then presents
// it in a navigation controller. Neither the data source nor the delegate is owned.
class IWebViewPreview {
public:
    using IndexPath = platform::ui::IndexPath;
    virtual ~IWebViewPreview() = default;
    virtual void setDataSource(WebViewPreviewDataSource* dataSource) = 0;
    virtual void setDelegate(WebViewPreviewDelegate* delegate) = 0;
    virtual void setMimeType(std::optional<std::string> mimeType) = 0;
    virtual void setFullpath(std::string fullpath) = 0;
    virtual const std::optional<IndexPath>& currentIndexPath() const = 0;
    virtual void setCurrentIndexPath(std::optional<IndexPath> indexPath) = 0;
};

// The e-book reader as its opener sets it ("EpubChapterController"): the book's full path, and
// isCancel YES for a close button when it is presented.
class IEpubViewer {
public:
    virtual ~IEpubViewer() = default;
    virtual void setFullpath(std::string fullpath) = 0;
    virtual void setIsCancel(bool on) = 0;
};

// The image viewer as its opener sets it ("ImageViewScrollController", "ImageViewScrollController~ipad"):
// the browser's display type, the folder of the images, the name shown first and the names of the
// folder's images in listing order.
class IImageViewer {
public:
    virtual ~IImageViewer() = default;
    virtual void setDisplayType(std::int32_t displayType) = 0;
    virtual void setFolderpath(std::string folder) = 0;
    virtual void setCurrentItem(std::string name) = 0;
    virtual void setMultiAssets(std::vector<std::string> names) = 0;
    // Library mode (no folder set): the photo library's items to page through, the first shown
    // named by its URL through setCurrentItem; an album given leaves the trash button off.
    virtual void setLibraryAssets(std::vector<std::shared_ptr<platform::photos::Asset>> assets) = 0;
    virtual void setGroup(std::shared_ptr<platform::photos::AssetsGroup> group) = 0;
};

// The PDF reader as its openers set it ("PDFViewScrollController", "PDFViewScrollController~ipad").
class IPDFViewer {
public:
    virtual ~IPDFViewer() = default;
    virtual void setFilepath(std::string path) = 0;
    virtual void setIsCancel(bool on) = 0;
    virtual void setIsLoadFromBookMark(bool on) = 0;
};

} // namespace vx::shell
