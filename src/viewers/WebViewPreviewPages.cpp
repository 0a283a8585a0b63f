// How the shown file becomes a page, and which navigations the page may follow.
#include "platform/foundation/FileStream.hpp"
#include "viewers/WebViewPreviewController.hpp"

#include "common/CommonUtil.hpp"
#include "common/EncodingUtil.hpp"
#include "common/StringUtil.hpp"
#include "common/TextPieceDecoder.hpp"
#include "platform/foundation/NumberText.hpp"
#include "platform/foundation/StringTable.hpp"
#include "platform/media/MediaPlayback.hpp"
#include "platform/ui/Application.hpp"
#include "platform/ui/InputEvents.hpp"
#include "render/TextPrintout.hpp"
#include "shell/CommonUtil.hpp"
#include "shell/UPrintUtil.hpp"
#include "viewers/MoviePlayerViewController.hpp"
#include "viewers/WebURL.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <iterator>
#include <memory>
#include <utility>

namespace vx {

using platform::foundation::localizedString;
namespace ui = platform::ui;

namespace {

std::optional<std::vector<std::uint8_t>> readWholeFile(const std::string& path) {
    platform::foundation::InputFile in(path, std::ios::binary);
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

// A long text as the worker has read it so far: the encoding it is shown in, the one that decodes
// each of its parts, its first part's text and where the parts found so far start.
struct TextStart {
    std::string encoding;
    std::string partEncoding;
    std::shared_ptr<const std::string> text;
    std::vector<std::uint64_t> starts;
};

using PartStarts = std::optional<std::vector<std::uint64_t>>;

// A part's lines as the page should break them: the markup parser ends a line at CR and CRLF as at LF,
// but text put in the page by a script keeps a CR, which the page shows as a space.
std::string withLineFeeds(std::string text) {
    std::size_t out = 0;
    for (std::size_t in = 0; in < text.size(); ++in) {
        if (text[in] == '\r') {
            text[out++] = '\n';
            if (in + 1 < text.size() && text[in + 1] == '\n')
                ++in;
        } else {
            text[out++] = text[in];
        }
    }
    text.resize(out);
    return text;
}

std::optional<std::vector<std::uint8_t>> readBytes(platform::foundation::InputFile& in, std::uint64_t count) {
    std::vector<std::uint8_t> bytes(count);
    in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (in.bad())
        return std::nullopt;
    bytes.resize(static_cast<std::size_t>(in.gcount()));
    return bytes;
}

// Reads a long text on the worker to find where its parts start, in one pass that keeps no more than
// its first part: that part's text goes out with the first progress, and later ones tell the parts
// found since. None when the file cannot be read; a first part that is empty when no encoding
// decodes the text.
PartStarts findTextParts(platform::dispatch::JobContext<TextStart>& context, const std::string& path,
                         const std::optional<std::string>& remembered, const std::string& fallback,
                         bool detect) {
    platform::foundation::InputFile in(path, std::ios::binary);
    if (!in)
        return std::nullopt;
    auto bytes = readBytes(in, WebViewPreviewController::textPartSize);
    if (!bytes)
        return std::nullopt;
    const bool goesOn = in.peek() != std::char_traits<char>::eof();
    const std::string shown =
        remembered ? *remembered : EncodingUtil::guessEncoding(*bytes, goesOn).value_or(fallback);
    std::string decodeAs = EncodingUtil::convertStringToNSStringEncoding(shown);
    if (detect && equalsIgnoringCase(shown, "utf-8")) {
        // Told from whole lines: a character cut at the part's end decodes in no encoding. A first
        // line longer than the part loses its cut UTF-8 character at least.
        std::vector<std::uint8_t> lines = *bytes;
        if (const auto end = std::find_if(lines.rbegin(), lines.rend(),
                                          [](std::uint8_t c) { return c == '\n' || c == '\r'; });
            end != lines.rend())
            lines.erase(end.base(), lines.end());
        else if (goesOn)
            lines.resize(EncodingUtil::utf8CutCharacterStart(lines));
        std::string found;
        if (!EncodingUtil::autoDetectReturnString(lines, &found)) {
            context.progress({shown, "", std::make_shared<const std::string>(), {0}});
            return std::vector<std::uint64_t>{0};
        }
        decodeAs = EncodingUtil::convertStringToNSStringEncoding(found);
    }
    decodeAs = TextPieceDecoder::pieceEncoding(decodeAs, *bytes);
    TextPieceFinder finder(decodeAs, WebViewPreviewController::textPartSize);
    // The bytes read until the first part's end is known.
    std::vector<std::uint8_t> start;
    std::shared_ptr<const std::string> first;
    std::size_t told = 0;
    while (!context.isCancelled()) {
        const bool last = in.peek() == std::char_traits<char>::eof();
        finder.read(*bytes, last);
        const auto& starts = finder.starts();
        if (!first) {
            start.insert(start.end(), bytes->begin(), bytes->end());
            if (starts.size() > 1 || last) {
                start.resize(starts.size() > 1 ? starts[1] : start.size());
                TextPieceDecoder decoder(decodeAs);
                first = std::make_shared<const std::string>(withLineFeeds(decoder.decode(start, true)));
                start = {};
            }
        }
        // Told now and then: each progress is a copy of all the starts.
        if (first && (told == 0 || last || starts.size() >= told + 64)) {
            told = starts.size();
            context.progress({shown, decodeAs, first, starts});
        }
        if (last)
            return starts;
        bytes = readBytes(in, 4 * WebViewPreviewController::textPartSize);
        if (!bytes)
            return std::nullopt;
    }
    return std::nullopt;
}

// The part of a text between two offsets of its file, decoded; none when it cannot be read.
std::optional<std::string> readTextPart(const std::string& path, const std::string& encoding,
                                        std::uint64_t from, std::uint64_t to) {
    platform::foundation::InputFile in(path, std::ios::binary);
    if (!in || !in.seekg(static_cast<std::streamoff>(from)))
        return std::nullopt;
    const auto bytes = readBytes(in, to - from);
    if (!bytes)
        return std::nullopt;
    TextPieceDecoder decoder(encoding, from == 0);
    return withLineFeeds(decoder.decode(*bytes, true));
}

// How far a long text's printout has come.
struct PrintoutProgress {
    std::uint64_t read = 0;
    int pages = 1;
};

// Sets the whole of a long text on the pages of a PDF file at `pdf`, reading it a piece at a time.
bool setTextOnPages(platform::dispatch::JobContext<PrintoutProgress>& context, const std::string& path,
                    const std::string& encoding, const std::string& pdf) {
    platform::foundation::InputFile in(path, std::ios::binary);
    if (!in)
        return false;
    render::TextPrintout printout(pdf);
    TextPieceDecoder decoder(encoding);
    if (!decoder.valid())
        return false;
    std::string carriageReturn; // held back: its line feed may start the next piece
    std::uint64_t read = 0;
    for (;;) {
        if (context.isCancelled())
            return false;
        const auto bytes = readBytes(in, 4 * WebViewPreviewController::textPartSize);
        if (!bytes)
            return false;
        const bool last = in.peek() == std::char_traits<char>::eof();
        std::string text = std::exchange(carriageReturn, "") + decoder.decode(*bytes, last);
        if (!last && text.ends_with('\r')) {
            text.pop_back();
            carriageReturn = "\r";
        }
        printout.add(withLineFeeds(std::move(text)));
        if (last)
            return !context.isCancelled() && printout.finish();
        read += bytes->size();
        context.progress({read, printout.pages()});
    }
}

// A printout cancelled or failed part way leaves no partial file in the temporary folder: the worker
// that wrote it removes it, whether or not the screen that asked is still there.
bool writeTextPrintout(platform::dispatch::JobContext<PrintoutProgress>& context, const std::string& path,
                       const std::string& encoding, const std::string& pdf) {
    if (setTextOnPages(context, path, encoding, pdf))
        return true;
    std::error_code ignored;
    std::filesystem::remove(pdf, ignored);
    return false;
}

// "Preparing the printout: 35% (page 1582)".
std::string printoutWords(std::uint64_t read, std::uint64_t size, int pages) {
    std::string words = localizedString("PrintoutProgress");
    const auto percent = size > 0 ? std::min<std::uint64_t>(99, read * 100 / size) : 0;
    for (const std::string& number : {std::to_string(percent), std::to_string(pages)})
        if (const auto at = words.find("%d"); at != std::string::npos)
            words.replace(at, 2, number);
    if (const auto at = words.find("%%"); at != std::string::npos)
        words.erase(at, 1);
    return words;
}

// How much of a long text's first part the page is made with: more than a large window shows. The
// engine shows a page once it has loaded it, and a whole part took it several times as long as a
// screen's lines; the rest of the part follows once the page has loaded.
constexpr std::size_t firstScreenBytes = 16 * 1024;

// Where the first page's text ends: after the last whole line within `firstScreenBytes`, or the whole
// text when it is shorter or has no line end there.
std::size_t firstScreenEnd(std::string_view text) {
    if (text.size() <= firstScreenBytes)
        return text.size();
    const auto end = text.rfind('\n', firstScreenBytes - 1);
    return end == std::string_view::npos ? text.size() : end + 1;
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

void WebViewPreviewController::loadWhyNotShown(const std::string& key) {
    showWhyNotShown(localizedString(key));
}

void WebViewPreviewController::showWhyNotShown(const std::string& words) {
    loadType_ = notSupportedLoadType;
    if (defaultWebView_)
        defaultWebView_->loadHTMLString(
            "<html><head><meta charset=\"utf-8\"></head><body><br/><br/><center><font "
            "size=+3 color='Blue'>" +
                WebURL::escapeMarkup(words) + "</font></center></body></html>",
            "");
}

void WebViewPreviewController::loadTooLongText() {
    loadWhyNotShown("TextTooLongToPreview");
}

void WebViewPreviewController::loadVideo() {
    readingText_ = true;
    startAnimating();
    // The page's player would stay a black box: what it cannot play is said in words instead.
    textReading_ = platform::dispatch::startJob(
        weak_from_this(), "video check",
        [path = fullpath_](platform::dispatch::JobContext<>&) {
            std::vector<std::string> missing;
            const bool decodes = platform::media::MediaPlayback::decodesFile(path, &missing);
            return std::pair{decodes, missing};
        },
        {.reply = [this, path = fullpath_](std::pair<bool, std::vector<std::string>> checked) {
            const auto keepAlive = weak_from_this().lock();
            readingText_ = false;
            if (!defaultWebView_)
                return;
            if (checked.first) // only the shown file is reachable from the page
                defaultWebView_->loadHTMLString(videoPage(path), WebURL::fileURL(path));
            else
                showWhyNotShown(MoviePlayerViewController::cannotPlayWords(checked.second));
        }});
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
    partReading_.cancel();
    cancelPrinting();
    longText_.reset();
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
        loadVideo();
        return;
    }
    const std::uint64_t size = CommonUtil::getFileSize(fullpath_);
    if (size > maximumFileSize) {
        // A text says why it is not shown, in words: a reader may take it for a kind not supported.
        const auto type = CommonUtil::getEmailMimeType(fullpath_);
        if (textTypes_.contains(extension) || (type && showsAsPlainText(*type)))
            loadTooLongText();
        else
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
    // The read and the engine's start can take seconds: the reader sees the wait from the first moment.
    startAnimating();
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
        if (!bytes) { // the page before stays
            stopAnimating();
            return;
        }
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
    longText_ = LongText{};
    longText_->tag = plain ? "pre" : "div";
    longText_->size = CommonUtil::getFileSize(fullpath_);
    startAnimating();
    textReading_ = platform::dispatch::startJob<TextStart>(
        weak_from_this(), "text preview",
        [path = fullpath_, remembered = EncodingUtil::rememberedFileEncoding(fullpath_),
         fallback = CommonUtil::getSystemDefaultEncoding(),
         detect = !plain](platform::dispatch::JobContext<TextStart>& context) {
            return findTextParts(context, path, remembered, fallback, detect);
        },
        {.reply =
             [this, plain](PartStarts starts) {
                 if (!starts) { // unreadable: as a whole text that cannot be read, unless shown already
                     if (std::exchange(readingText_, false)) {
                         if (plain)
                             stopAnimating();
                         else
                             loadNotSupported();
                     }
                     return;
                 }
                 if (!longText_)
                     return;
                 longText_->starts = std::move(*starts);
                 longText_->allFound = true;
                 // A reader already at the end of what is shown gets the next part now (a page still
                 // loading is measured once loaded).
                 if (isCompleted_)
                     setSliderOffset();
             },
         .progress =
             [this, plain](TextStart start) {
                 if (!longText_ || longText_->allFound)
                     return;
                 longText_->starts = std::move(start.starts);
                 if (!readingText_) { // the page is made: later parts were found
                     // A page still loading would answer only once loaded, where it is measured
                     // anyway.
                     if (isCompleted_)
                         setSliderOffset();
                     return;
                 }
                 // Filling the page may run the loop (the engine), where an Escape can close this screen.
                 const auto keepAlive = weak_from_this().lock();
                 readingText_ = false;
                 encodingName_ = std::move(start.encoding);
                 longText_->encoding = std::move(start.partEncoding);
                 if (!defaultWebView_)
                     return;
                 if (start.text->empty() && !plain) {
                     textReading_.cancel();
                     longText_.reset();
                     loadNotSupported();
                     return;
                 }
                 // A plain text wraps in a fixed font, as the engine shows one; a source text keeps its
                 // lines and spaces. Each part is an element of its own, so that adding one lays out
                 // only its lines. The markup drops a line feed right after "<pre>": one is added for
                 // it to drop.
                 const std::string style =
                     plain ? "pre { margin: 0; white-space: pre-wrap; word-wrap: break-word; }"
                           : "div { white-space: pre; }";
                 const std::string& tag = longText_->tag;
                 const std::string_view text = *start.text;
                 const std::size_t shown = firstScreenEnd(text);
                 longText_->restOfFirst = text.substr(shown);
                 defaultWebView_->loadHTMLString(
                     "<html><head><meta charset=\"utf-8\"><style>" + style + "</style></head><body><" + tag +
                         ">" + (plain ? "\n" : "") + WebURL::escapeMarkup(text.substr(0, shown)) + "</" +
                         tag + "></body></html>",
                     "");
             }});
}

namespace {

// Scripts that change which parts of a long text the page holds, keeping the lines the reader sees
// where they are on the screen; each answers where the page is scrolled then.
std::string newPartScript(const std::string& tag, const std::string& text) {
    return "e = document.createElement('" + tag + "'); e.append('" + StringUtil::jsonCharFilter(text) + "');";
}

std::string restOfFirstPartScript(const std::string& text) {
    return "document.body.firstElementChild.append('" + StringUtil::jsonCharFilter(text) + "');";
}

std::string partAfterScript(const std::string& tag, const std::string& text, std::size_t kept) {
    return "(function() { var b = document.body, e; " + newPartScript(tag, text) +
           " b.append(e); while (b.children.length > " + std::to_string(kept) +
           ") { var f = b.firstElementChild, s = f.nextElementSibling, t = s.getBoundingClientRect().top;"
           " f.remove(); scrollBy(0, s.getBoundingClientRect().top - t); } return scrollY; })()";
}

std::string partBeforeScript(const std::string& tag, const std::string& text, std::size_t kept) {
    return "(function() { var b = document.body, e; " + newPartScript(tag, text) +
           " var f = b.firstElementChild, t = f.getBoundingClientRect().top; b.insertBefore(e, f);"
           " scrollBy(0, f.getBoundingClientRect().top - t); while (b.children.length > " +
           std::to_string(kept) + ") b.lastElementChild.remove(); return scrollY; })()";
}

// Where the page scrolls to put the window's top `y` below a share of the element's height.
std::string placeInElement(const std::string& element, std::int32_t y, double share) {
    std::string place = element + ".getBoundingClientRect().top + scrollY + " + std::to_string(y);
    if (share > 0)
        place += " + " + platform::foundation::fixedText(share, 6) + " * " + element +
                 ".getBoundingClientRect().height";
    return place;
}

// Several parts, the window's top at `place` in the first (see placeInElement), or the last's end
// at the window's bottom.
std::string partsAloneScript(const std::string& tag, const std::vector<std::string>& texts,
                             std::optional<std::pair<std::int32_t, double>> place) {
    std::string script = "(function() { var b = document.body, e, all = [];";
    for (const auto& text : texts)
        script += " " + newPartScript(tag, text) + " all.push(e);";
    return script + " b.replaceChildren(...all); scrollTo(0, " +
           (place ? placeInElement("all[0]", place->first, place->second)
                  : "document.scrollingElement.scrollHeight") +
           "); return scrollY; })()";
}

constexpr const char* scrollToEnd = "scrollTo(0, document.scrollingElement.scrollHeight)";

} // namespace

void WebViewPreviewController::completeFirstPart() {
    // Ahead of any other script of the page's: they measure it and move its parts.
    if (longText_ && !longText_->restOfFirst.empty() && defaultWebView_)
        defaultWebView_->evaluateJavaScript(restOfFirstPartScript(std::exchange(longText_->restOfFirst, {})));
}

void WebViewPreviewController::followReader(std::int32_t range) {
    // A page that finished before this text's own was made (a step left it loading) holds none of it.
    if (!longText_ || !isCompleted_ || !defaultWebView_ || longText_->moving || readingText_ ||
        longText_->starts.empty())
        return;
    LongText& text = *longText_;
    if (text.wanted) {
        goToWantedPlace();
        return;
    }
    const auto near = 2 * static_cast<std::int32_t>(defaultWebView_->bounds().size.height);
    // A part can be read once its end is known too.
    const std::size_t next = text.last + 1;
    if (range - scrollY_ < near && next < text.starts.size() &&
        (next + 1 < text.starts.size() || text.allFound))
        showTextPart(next, PartStep::After, {});
    else if (scrollY_ < near && text.first > 0)
        showTextPart(text.first - 1, PartStep::Before, {});
}

void WebViewPreviewController::goToWantedPlace() {
    if (!longText_ || longText_->starts.empty() || readingText_ || !defaultWebView_)
        return;
    LongText& text = *longText_;
    const TextPlace place = *text.wanted;
    if (place.end) {
        if (!text.allFound)
            return;
        text.wanted.reset();
        if (text.last + 1 == text.starts.size())
            defaultWebView_->evaluateJavaScript(scrollToEnd);
        else // the part before too: the last may be shorter than the window
            showTextPart(text.starts.size() - std::min<std::size_t>(2, text.starts.size()), PartStep::Alone,
                         place);
        return;
    }
    if (place.offset > text.starts.back() && !text.allFound)
        return;
    text.wanted.reset();
    // The part holding the place: its start (a kept place, unless the file changed since), or a byte
    // within it, placed by its share of the part's bytes.
    const auto at = std::upper_bound(text.starts.begin(), text.starts.end(), place.offset) - 1;
    const auto index = static_cast<std::size_t>(at - text.starts.begin());
    const std::uint64_t end = index + 1 < text.starts.size() ? text.starts[index + 1] : text.size;
    const std::int32_t y = *at == place.offset ? place.y : 0;
    const double share =
        end > *at ? static_cast<double>(place.offset - *at) / static_cast<double>(end - *at) : 0.0;
    if (index == text.first && index + 1 >= std::min(text.last + 1, text.starts.size()))
        defaultWebView_->evaluateJavaScript("(function(e) { scrollTo(0, " + placeInElement("e", y, share) +
                                            "); })(document.body.firstElementChild)");
    else
        showTextPart(index, PartStep::Alone, {*at, y, false, share});
}

void WebViewPreviewController::showTextPart(std::size_t index, PartStep step, TextPlace place) {
    LongText& text = *longText_;
    text.moving = true;
    // Alone, the part after comes too, where it is known: the window may reach into it.
    const auto known = [&text](std::size_t i) {
        return i < text.starts.size() && (i + 1 < text.starts.size() || text.allFound);
    };
    const std::size_t count = step == PartStep::Alone && known(index + 1) ? 2 : 1;
    std::vector<std::pair<std::uint64_t, std::uint64_t>> ranges;
    for (std::size_t i = index; i < index + count; ++i)
        ranges.emplace_back(text.starts[i], i + 1 < text.starts.size() ? text.starts[i + 1] : text.size);
    partReading_ = platform::dispatch::startJob(
        weak_from_this(), "text part",
        [path = fullpath_, encoding = text.encoding, ranges](platform::dispatch::JobContext<>&) {
            std::optional<std::vector<std::string>> parts(std::in_place);
            for (const auto& [from, to] : ranges) {
                auto part = readTextPart(path, encoding, from, to);
                if (!part)
                    return decltype(parts)();
                parts->push_back(std::move(*part));
            }
            return parts;
        },
        {.reply = [this, index, step, place](std::optional<std::vector<std::string>> parts) {
            if (!longText_ || !defaultWebView_)
                return;
            LongText& text = *longText_;
            if (!parts) {
                text.moving = false;
                return;
            }
            std::string script;
            switch (step) {
            case PartStep::After:
                script = partAfterScript(text.tag, parts->front(), textPartsInPage);
                text.last = index;
                text.first = std::max(text.first, index + 1 - std::min(index + 1, textPartsInPage));
                break;
            case PartStep::Before:
                script = partBeforeScript(text.tag, parts->front(), textPartsInPage);
                text.first = index;
                text.last = std::min(text.last, index + textPartsInPage - 1);
                break;
            case PartStep::Alone:
                script = partsAloneScript(text.tag, *parts,
                                          place.end ? std::nullopt
                                                    : std::optional(std::pair{place.y, place.share}));
                text.first = index;
                text.last = index + parts->size() - 1;
                break;
            }
            defaultWebView_->evaluateJavaScript(script,
                                                [weak = weak_from_this(), this](const std::string& y) {
                                                    if (!weak.lock() || !longText_)
                                                        return;
                                                    scrollY_ = std::atoi(y.c_str());
                                                    longText_->moving = false;
                                                    // Measured again once the page has laid the part out.
                                                    setSliderOffset();
                                                });
        }});
}

bool WebViewPreviewController::keyCommand(const ui::KeyEvent& key) {
    if (!longText_ || key.alt() || (key.key != ui::Key::Home && key.key != ui::Key::End))
        return UWebViewController::keyCommand(key);
    if (key.key == ui::Key::Home && longText_->first == 0 && !longText_->moving) {
        scrollTo(0);
        return true;
    }
    longText_->wanted = TextPlace{.end = key.key == ui::Key::End};
    if (!longText_->moving && isCompleted_)
        goToWantedPlace();
    return true;
}

void WebViewPreviewController::printLongText(const std::string& pdf) {
    if (printing_)
        return;
    printing_ = true;
    startAnimating();
    updateAnimating(printoutWords(0, longText_->size, 1));
    // A long text takes minutes: the reader may give up waiting without leaving the text.
    heldBarItem_ = navigationItem().rightBarButtonItem();
    shell::CommonUtil::createRightButtonItem(
        *this, [this] { cancelPrinting(); }, localizedString("Cancel"));
    // After a cancelled one has let go of the file.
    textPrinting_ = platform::dispatch::startJobAfter<PrintoutProgress>(
        textPrinting_, weak_from_this(), "text printout",
        [path = fullpath_, encoding = longText_->encoding,
         pdf](platform::dispatch::JobContext<PrintoutProgress>& context) {
            return writeTextPrintout(context, path, encoding, pdf);
        },
        {.reply =
             [this, pdf](bool written) {
                 endPrinting();
                 if (written)
                     UPrintUtil::printPDF(pdf, actionBarItem_.get());
                 else
                     showMessage(localizedString("TextNotPrinted"), false);
             },
         .progress =
             [this, size = longText_->size](PrintoutProgress progress) {
                 updateAnimating(printoutWords(progress.read, size, progress.pages));
             }});
}

void WebViewPreviewController::cancelPrinting() {
    if (!printing_)
        return;
    textPrinting_.cancel();
    endPrinting();
}

void WebViewPreviewController::endPrinting() {
    printing_ = false;
    stopAnimating();
    navigationItem().setRightBarButtonItem(std::exchange(heldBarItem_, nullptr));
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
