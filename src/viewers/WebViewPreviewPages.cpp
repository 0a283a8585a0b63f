// How the shown file becomes a page, and which navigations the page may follow.
#include "viewers/WebViewPreviewController.hpp"

#include "common/CommonUtil.hpp"
#include "common/EncodingUtil.hpp"
#include "common/StringUtil.hpp"
#include "platform/foundation/NumberText.hpp"
#include "platform/foundation/StringTable.hpp"
#include "platform/ui/Application.hpp"
#include "shell/CommonUtil.hpp"
#include "viewers/WebURL.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>
#include <fstream>
#include <iterator>

namespace vx {

using platform::foundation::localizedString;
namespace ui = platform::ui;

namespace {

std::optional<std::vector<std::uint8_t>> readWholeFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return std::nullopt;
    std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad())
        return std::nullopt;
    return bytes;
}

std::string lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && lower(std::string(a)) == lower(std::string(b));
}

// Types a desktop shows as text although the page engine would offer them for download: every
// text/* type but HTML (rendered as a page), and the structured text formats filed under application/.
bool showsAsPlainText(const std::string& type) {
    static const std::array<std::string_view, 6> applicationText = {
        "application/json", "application/xml",    "application/javascript",
        "application/x-sh", "application/x-yaml", "application/toml"};
    if (type.starts_with("text/"))
        return type != "text/html";
    return std::find(applicationText.begin(), applicationText.end(), type) != applicationText.end();
}

bool portrait(ui::InterfaceOrientation orientation) {
    return orientation == ui::InterfaceOrientation::Portrait ||
           orientation == ui::InterfaceOrientation::PortraitUpsideDown;
}

} // namespace

void WebViewPreviewController::loadNotSupported() {
    loadType_ = notSupportedLoadType;
    if (defaultWebView_)
        defaultWebView_->loadHTMLString(std::string(notSupportedPage), "");
}

void WebViewPreviewController::loadTooLarge() {
    loadType_ = notSupportedLoadType;
    if (defaultWebView_)
        defaultWebView_->loadHTMLString("<html><br/><br/><center><font size=+5 color='Blue'>" +
                                            WebURL::escapeMarkup(localizedString("TooLargeToPreview")) +
                                            "</font></center></html>",
                                        "");
}

void WebViewPreviewController::loadRequest(const std::string& url) {
    if (defaultWebView_)
        defaultWebView_->loadRequest(url);
}

void WebViewPreviewController::loadData() {
    isCompleted_ = false;
    scrollY_ = 0; // until the new page tells
    // The page of a read still on its way is not the one wanted any more.
    textReading_.cancel();
    readingText_ = false;
    if (!isSupport_) {
        loadNotSupported();
        return;
    }
    navigationItem().setRightBarButtonItem(nullptr);
    encodingName_.reset();
    const std::string name = CommonUtil::getFileName(fullpath_);
    const std::string extension = lower(CommonUtil::getFileExtension(name));
    setTitle(name);
    if (!defaultWebView_)
        return;
    fileWatch_.watch(fullpath_, [this] { shownFileRemoved(); });

    if (mediaMimeTypes_.contains(extension)) {
        // Only the shown file is reachable from the page.
        defaultWebView_->loadHTMLString(videoPage(fullpath_), WebURL::fileURL(fullpath_));
        return;
    }
    const std::uint64_t size = CommonUtil::getFileSize(fullpath_);
    if (size > maximumFileSize) {
        loadNotSupported();
        return;
    }
    mimeType_ = CommonUtil::getEmailMimeType(fullpath_);
    // Text the tables above do not name is shown as it is, with the encoding picker.
    const bool plainText = mimeType_ && showsAsPlainText(*mimeType_) && !textTypes_.contains(extension);
    if (docMimeTypes_.contains(extension) && !plainText) {
        loadType_ = 0;
        sizeZoomType_ = 1;
        loadRequest(WebURL::fileURL(fullpath_));
        return;
    }
    if (mimeType_ && (loadDataTypes_.contains(*mimeType_) || plainText)) {
        sizeZoomType_ = 0;
        if (size > maximumTextPageSize) {
            loadTooLarge();
            return;
        }
        if (!navigationItem().rightBarButtonItem())
            shell::CommonUtil::createRightButtonItem(
                *this, [this] { pickChangeEncoding(); }, localizedString("Encoding"));
        loadType_ = 1;
        readText(plainText ? "text/plain" : *mimeType_);
        return;
    }
    if (textTypes_.contains(extension)) {
        sizeZoomType_ = 1;
        loadType_ = 3;
        if (size > maximumTextPageSize) {
            loadTooLarge();
            return;
        }
        readText(std::nullopt);
        return;
    }
    loadNotSupported();
}

void WebViewPreviewController::readText(std::optional<std::string> dataType) {
    readingText_ = true;
    textReading_ = platform::dispatch::startJob(
        weak_from_this(), "text preview",
        [path = fullpath_](platform::dispatch::JobContext<>&) { return readWholeFile(path); },
        {.reply = [this, path = fullpath_,
                   dataType = std::move(dataType)](std::optional<std::vector<std::uint8_t>> bytes) mutable {
            // Filling the page may run the loop (the engine), where an Escape can close this screen.
            const auto keepAlive = weak_from_this().lock();
            readingText_ = false;
            showText(path, std::move(dataType), std::move(bytes));
        }});
}

void WebViewPreviewController::showText(const std::string& path, std::optional<std::string> dataType,
                                        std::optional<std::vector<std::uint8_t>> bytes) {
    if (!defaultWebView_)
        return;
    if (dataType) {
        if (!bytes)
            return;
        encodingName_ = EncodingUtil::shownFileEncoding(path, *bytes);
        // Relative references resolve nowhere: the page reaches no other file.
        defaultWebView_->loadData(std::move(*bytes), *dataType, *encodingName_, "");
        return;
    }
    const auto whole = std::move(bytes).value_or(std::vector<std::uint8_t>{});
    encodingName_ = EncodingUtil::shownFileEncoding(path, whole);
    std::optional<std::string> text;
    if (equalsIgnoringCase(*encodingName_, "utf-8"))
        text = EncodingUtil::autoDetectReturnString(whole);
    else
        text =
            EncodingUtil::decodeBytes(whole, EncodingUtil::convertStringToNSStringEncoding(*encodingName_));
    if (!text || text->empty()) {
        loadNotSupported();
        return;
    }
    defaultWebView_->loadHTMLString("<html>" + StringUtil::encodeUrl(*text) + "</html>", "");
}

void WebViewPreviewController::encodingChange() {
    if (!encodingName_ || encodingName_->empty())
        return;
    // A file shown in a guessed encoding reloads once the user picks another.
    if (const auto picked = EncodingUtil::rememberedFileEncoding(fullpath_);
        picked && !equalsIgnoringCase(*picked, *encodingName_))
        loadData();
}

std::string WebViewPreviewController::videoPage(const std::string& path) {
    const auto frame = ui::Application::sharedApplication().applicationFrame();
    double width = frame.size.width;
    double height = frame.size.height;
    if (!portrait(interfaceOrientation()))
        std::swap(width, height);
    using platform::foundation::fixedText;
    const std::string viewport = "<meta name='viewport' content='width=" + fixedText(width, 6) +
                                 "; minimum-scale=1.0; maximum-scale=" + fixedText(6.0, 6) +
                                 "; user-scalable=1;'/>";
    // The path goes into an attribute: escaped so that no name can end it.
    const std::string source = WebURL::fileURL(path);
    const std::string size = "width=\"" + fixedText(width, 0) + "\" height=\"" + fixedText(height, 0) + "\"";
    return "<html> \t\t\t<head>" + viewport +
           " \t\t\t<title></title> \t\t\t<meta http-equiv=\"Content-Type\" content=\"text/html; "
           "charset=utf-8\" />"
           "\t\t\t</head> \t\t\t<body  style=\"margin:0\"> \t\t\t<video id=\"myVideo\"  src=\"" +
           WebURL::escapeMarkup(source) + "\" autoplay " + size +
           " controls> \t\t\t</video> \t\t\t</body> \t\t\t</html>";
}

void WebViewPreviewController::loadImage(const std::string& path) {
    const auto frame = ui::Application::sharedApplication().applicationFrame();
    const double width = portrait(interfaceOrientation()) ? frame.size.width : frame.size.height;
    const std::string viewport =
        "<meta name='viewport' content='width=" + platform::foundation::fixedText(width, 6) +
        ";initial-scale=1.0; maximum-scale=2.0;  user-scalable=1;'/>";
    const std::string image = "<img src=\"" + WebURL::escapeMarkup(WebURL::fileURL(path)) +
                              "\" alt=\"\" width=\"" + std::to_string(static_cast<int>(width)) +
                              "\"  border=\"0\"/>";
    if (defaultWebView_)
        defaultWebView_->loadHTMLString(
            "<html><meta http-equiv=\"Content-Type\" content=\"text/html; charset=UTF-8\"/> " + viewport +
                "<body style=\"margin:0px;\">" + image + "</body></html>",
            WebURL::fileURL(path));
}

bool WebViewPreviewController::allowsFileNavigation(const std::string& url) const {
    return !fullpath_.empty() && WebURL::pathOfFileURL(url) == fullpath_;
}

bool WebViewPreviewController::shouldStartLoadWithRequest(ui::WebView&, const std::string& url,
                                                          ui::WebViewNavigationType type) {
    const std::string scheme = WebURL::scheme(url);
    if (type == ui::WebViewNavigationType::LinkClicked) {
        // A link the reader taps leaves the preview for the desktop's own handler of the address;
        // the document itself never moves to another place.
        if (scheme == "http" || scheme == "https" || scheme == "mailto")
            openExternally(url);
        return false;
    }
    if (scheme == "file")
        return allowsFileNavigation(url);
    if (url == "about:blank")
        return !isCompleted_;
    // A document reaches no network and no other scheme on its own.
    return false;
}

void WebViewPreviewController::didFailLoadWithError(ui::WebView& webView, const ui::WebViewError& error) {
    // A document the engine cannot show (a damaged or foreign office file) gets the not-supported
    // page rather than a download or an empty screen.
    if (loadType_ == 0 && error.domain == "WebKitErrorDomain" && (error.code == 100 || error.code == 101)) {
        ui::Application::sharedApplication().setNetworkActivityIndicatorVisible(false);
        stopAnimating();
        isCompleted_ = false;
        loadNotSupported();
        setToolBarItemEnabled();
        return;
    }
    UWebViewController::didFailLoadWithError(webView, error);
}

} // namespace vx
