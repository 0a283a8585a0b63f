// How the shown file becomes a page, and which navigations the page may follow.
#include "viewers/WebViewPreviewController.hpp"

#include "common/CommonUtil.hpp"
#include "common/EncodingUtil.hpp"
#include "common/StringUtil.hpp"
#include "common/TextPieceDecoder.hpp"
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
#include <utility>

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

// The first part of a long text, and the encoding it is shown in.
struct TextStart {
    std::string encoding;
    std::string text;
};

using TextParts = std::optional<std::vector<std::string>>;

// Decodes a long text on the worker, part by part, each part ending at the end of a line where the
// bytes read hold one: the first goes out as progress, the others come back together. None when the
// file cannot be read; a first part that is empty when no encoding decodes the text.
TextParts decodeTextParts(platform::dispatch::JobContext<TextStart>& context, const std::string& path,
                          const std::optional<std::string>& remembered, const std::string& fallback,
                          bool detect) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return std::nullopt;
    const auto readPart = [&in] {
        std::vector<std::uint8_t> bytes(WebViewPreviewController::textPartSize);
        in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        bytes.resize(static_cast<std::size_t>(in.gcount()));
        return bytes;
    };
    auto bytes = readPart();
    if (in.bad())
        return std::nullopt;
    const std::string shown =
        remembered ? *remembered : EncodingUtil::guessEncoding(bytes).value_or(fallback);
    std::string decodeAs = EncodingUtil::convertStringToNSStringEncoding(shown);
    if (detect && equalsIgnoringCase(shown, "utf-8")) {
        // Told from whole lines: a character cut at the part's end decodes in no encoding.
        std::vector<std::uint8_t> lines = bytes;
        if (const auto end = std::find(lines.rbegin(), lines.rend(), '\n'); end != lines.rend())
            lines.erase(end.base(), lines.end());
        std::string found;
        if (!EncodingUtil::autoDetectReturnString(lines, &found)) {
            context.progress({shown, ""});
            return std::vector<std::string>{};
        }
        decodeAs = EncodingUtil::convertStringToNSStringEncoding(found);
    }
    TextPieceDecoder decoder(decodeAs);
    std::vector<std::string> rest;
    std::string carried;
    for (bool first = true;; first = false) {
        const bool last = in.peek() == std::char_traits<char>::eof();
        std::string text = std::move(carried) + decoder.decode(bytes, last);
        carried.clear();
        if (const auto end = text.rfind('\n'); !last && end != std::string::npos) {
            carried = text.substr(end + 1);
            text.resize(end + 1);
        }
        if (first)
            context.progress({shown, std::move(text)});
        else if (!text.empty())
            rest.push_back(std::move(text));
        if (last || context.isCancelled())
            return rest;
        bytes = readPart();
        if (in.bad())
            return rest;
    }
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
    inParts_ = false;
    waitingParts_.clear();
    allPartsDecoded_ = false;
    wantedScrollY_.reset();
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
        if (!navigationItem().rightBarButtonItem())
            shell::CommonUtil::createRightButtonItem(
                *this, [this] { pickChangeEncoding(); }, localizedString("Encoding"));
        loadType_ = 1;
        const std::string dataType = plainText ? "text/plain" : *mimeType_;
        // Markup is the engine's to read as it comes; plain text is shown a part at a time.
        if (dataType == "text/plain" && size > textPartSize)
            readTextInParts(true);
        else
            readText(dataType);
        return;
    }
    if (textTypes_.contains(extension)) {
        sizeZoomType_ = 1;
        loadType_ = 3;
        if (size > textPartSize)
            readTextInParts(false);
        else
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

void WebViewPreviewController::readTextInParts(bool plain) {
    readingText_ = true;
    textReading_ = platform::dispatch::startJob<TextStart>(
        weak_from_this(), "text preview",
        [path = fullpath_, remembered = EncodingUtil::rememberedFileEncoding(fullpath_),
         fallback = CommonUtil::getSystemDefaultEncoding(),
         detect = !plain](platform::dispatch::JobContext<TextStart>& context) {
            return decodeTextParts(context, path, remembered, fallback, detect);
        },
        {.reply =
             [this, plain](TextParts rest) {
                 if (!rest) { // unreadable: as a whole text that cannot be read
                     readingText_ = false;
                     if (!plain)
                         loadNotSupported();
                     return;
                 }
                 for (auto& part : *rest)
                     waitingParts_.push_back(std::move(part));
                 allPartsDecoded_ = true;
                 // A reader already at the end of what is shown gets the next part now.
                 setSliderOffset();
             },
         .progress =
             [this, plain](TextStart start) {
                 // Filling the page may run the loop (the engine), where an Escape can close this screen.
                 const auto keepAlive = weak_from_this().lock();
                 readingText_ = false;
                 encodingName_ = std::move(start.encoding);
                 if (!defaultWebView_)
                     return;
                 if (start.text.empty() && !plain) {
                     textReading_.cancel();
                     loadNotSupported();
                     return;
                 }
                 inParts_ = true;
                 partTag_ = plain ? "pre" : "div";
                 // A plain text wraps in a fixed font, as the engine shows one; a source text keeps its
                 // lines and spaces. Each part is an element of its own, so that adding one lays out
                 // only its lines.
                 const std::string style =
                     plain ? "pre { margin: 0; white-space: pre-wrap; word-wrap: break-word; }"
                           : "div { white-space: pre; }";
                 defaultWebView_->loadHTMLString("<html><head><meta charset=\"utf-8\"><style>" + style +
                                                     "</style></head><body><" + partTag_ + ">" +
                                                     WebURL::escapeMarkup(start.text) + "</" + partTag_ +
                                                     "></body></html>",
                                                 "");
             }});
}

void WebViewPreviewController::followReader(std::int32_t range) {
    if (!inParts_ || !isCompleted_ || !defaultWebView_)
        return;
    if (wantedScrollY_) {
        if (range >= *wantedScrollY_ || (waitingParts_.empty() && allPartsDecoded_)) {
            scrollTo(*std::exchange(wantedScrollY_, std::nullopt));
            return;
        }
    } else if (range - scrollY_ > 2 * static_cast<std::int32_t>(defaultWebView_->bounds().size.height)) {
        return;
    }
    if (waitingParts_.empty())
        return;
    defaultWebView_->evaluateJavaScript("document.body.appendChild(document.createElement('" + partTag_ +
                                        "')).append('" + StringUtil::jsonCharFilter(waitingParts_.front()) +
                                        "')");
    waitingParts_.pop_front();
    // Measured again once the page has laid the part out.
    setSliderOffset();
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
