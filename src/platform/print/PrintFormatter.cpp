/*
 * Turns what a web page or URL offers into something printable: file URLs become paths, files are
 * typed by their first bytes, and HTML is reduced to plain text. forWebPage chooses in order.
 * Loaded HTML becomes text. Otherwise a local file at the URL is passed on as it is when its
 * leading bytes match a printable type, or read as text when its extension marks it as HTML or
 * plain text. textOfHTML parses with libxml2's forgiving HTML parser and walks the tree with
 * TextCollector, whose helpers share one output string and a pending-space flag.
 */
#include "platform/print/PrintFormatter.hpp"

#include "platform/foundation/AsciiText.hpp"
#include "platform/foundation/FileStream.hpp"

#include <libxml/HTMLparser.h>

#include <array>
#include <cctype>
#include <cstring>

namespace vx::platform::print {
namespace fs = std::filesystem;

std::optional<std::string> printableFormatOfFile(const fs::path& path) {
    std::error_code ec;
    // Folders, missing paths and status errors give none before the file is opened.
    if (!fs::is_regular_file(path, ec))
        return std::nullopt;
    foundation::InputFile in(path, std::ios::binary);
    // Eight bytes cover the longest signature checked. A shorter file gives a smaller n, and
    // startsWith then rejects every signature longer than n.
    std::array<char, 8> head{};
    in.read(head.data(), head.size());
    const auto n = static_cast<std::size_t>(in.gcount());
    const auto startsWith = [&](std::string_view magic) {
        return n >= magic.size() && std::memcmp(head.data(), magic.data(), magic.size()) == 0;
    };
    if (startsWith("%PDF-"))
        return "application/pdf";
    if (startsWith("\xFF\xD8\xFF"))
        return "image/jpeg";
    if (startsWith("\x89PNG\r\n\x1A\n"))
        return "image/png";
    if (startsWith("GIF87a") || startsWith("GIF89a"))
        return "image/gif";
    // The TIFF signatures contain a zero byte, so they are built with explicit lengths; a plain
    // literal would end at that zero.
    if (startsWith(std::string_view("II*\0", 4)) || startsWith(std::string_view("MM\0*", 4)))
        return "image/tiff";
    return std::nullopt;
}

std::optional<fs::path> pathOfFileURL(std::string_view url) {
    constexpr std::string_view scheme = "file://";
    // A bare absolute path is used as it is, without percent decoding, so "/tmp/a%20b" keeps its
    // "%20".
    if (!url.empty() && url.front() == '/')
        return fs::path(std::string(url));
    if (url.size() < scheme.size() || url.substr(0, scheme.size()) != scheme)
        return std::nullopt;
    url.remove_prefix(scheme.size());
    if (url.substr(0, 9) == "localhost")
        url.remove_prefix(9);
    if (url.empty() || url.front() != '/')
        return std::nullopt;
    std::string path;
    for (std::size_t i = 0; i < url.size(); ++i) {
        // A %XX escape is decoded only when both following characters are hex digits. For example,
        // "%20" becomes a space, while "%zz", or "%2" at the very end, is kept literally.
        if (url[i] == '%' && i + 2 < url.size() && std::isxdigit(static_cast<unsigned char>(url[i + 1])) &&
            std::isxdigit(static_cast<unsigned char>(url[i + 2]))) {
            path.push_back(static_cast<char>(std::stoi(std::string(url.substr(i + 1, 2)), nullptr, 16)));
            i += 2;
        } else if (url[i] == '?' || url[i] == '#') {
            break;
        } else {
            path.push_back(url[i]);
        }
    }
    // A decoded "%00" would put a null byte inside the path, so such URLs are refused.
    if (path.find('\0') != std::string::npos)
        return std::nullopt;
    return fs::path(path);
}

namespace {

// Matches a tag name against the list without regard to case.
bool isOneOf(const xmlChar* name, std::initializer_list<const char*> names) {
    for (const char* candidate : names)
        if (xmlStrcasecmp(name, reinterpret_cast<const xmlChar*>(candidate)) == 0)
            return true;
    return false;
}

class TextCollector {
public:
    // Walks sibling nodes depth-first and appends text in document order; skipped elements drop
    // their whole subtree. Block elements end the current line before and after their children, so
    // "<p>a</p><p>b</p>" becomes "a\nb" once result trims the final newline.
    void walk(xmlNode* node, bool preformatted) {
        for (; node; node = node->next) {
            if (node->type == XML_TEXT_NODE || node->type == XML_CDATA_SECTION_NODE) {
                addText(reinterpret_cast<const char*>(node->content), preformatted);
                continue;
            }
            if (node->type != XML_ELEMENT_NODE)
                continue;
            if (isOneOf(node->name, {"script", "style", "head", "noscript", "template"}))
                continue;
            if (isOneOf(node->name, {"br"})) {
                lineBreak(true);
                continue;
            }
            const bool block = isOneOf(
                node->name, {"p",     "div",     "li",      "tr",         "h1",   "h2",     "h3",     "h4",
                             "h5",    "h6",      "pre",     "table",      "ul",   "ol",     "dl",     "dt",
                             "dd",    "section", "article", "blockquote", "hr",   "header", "footer", "nav",
                             "aside", "form",    "figure",  "address",    "title"});
            if (block)
                lineBreak(false);
            // Preformatting passes down to every descendant of pre or textarea and never switches
            // off inside them.
            walk(node->children, preformatted || isOneOf(node->name, {"pre", "textarea"}));
            if (block)
                lineBreak(false);
        }
    }

    std::string result() {
        // Trailing newlines and spaces are trimmed only here, once, at the end.
        while (!out_.empty() && (out_.back() == '\n' || out_.back() == ' '))
            out_.pop_back();
        return out_;
    }

private:
    void addText(const char* text, bool preformatted) {
        if (!text)
            return;
        for (const char* p = text; *p; ++p) {
            const char c = *p;
            if (preformatted) {
                out_.push_back(c);
                // Preformatted characters, blanks included, are copied as they are and drop any
                // pending space.
                pendingSpace_ = false;
            } else if (c == ' ' || c == '\n' || c == '\t' || c == '\r' || c == '\f') {
                // A blank only marks that a space is due before the next visible character. Runs
                // of blanks therefore give one space, and blanks at a line start give none; for
                // example, "a \n\t b" becomes "a b".
                pendingSpace_ = !out_.empty() && out_.back() != '\n';
            } else {
                if (pendingSpace_)
                    out_.push_back(' ');
                pendingSpace_ = false;
                out_.push_back(c);
            }
        }
    }
    // A block ends the line it is on; a "br" always makes one.
    void lineBreak(bool always) {
        pendingSpace_ = false;
        // Spaces already written are removed before the break, so no line ends in them.
        while (!out_.empty() && out_.back() == ' ')
            out_.pop_back();
        // A br always adds a newline, so "a<br><br>b" keeps an empty line. A block adds one only
        // when the current line is not already ended.
        if (always || (!out_.empty() && out_.back() != '\n'))
            out_.push_back('\n');
    }

    std::string out_;
    bool pendingSpace_ = false;
};

std::string readFile(const fs::path& path) {
    foundation::InputFile in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

} // namespace

std::string textOfHTML(std::string_view html) {
    if (html.empty())
        return {};
    // RECOVER parses broken markup as far as it goes, NOERROR and NOWARNING silence libxml2's
    // reports, and NONET stops any network fetch. The input is read as UTF-8.
    htmlDocPtr doc =
        htmlReadMemory(html.data(), static_cast<int>(html.size()), nullptr, "UTF-8",
                       HTML_PARSE_RECOVER | HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING | HTML_PARSE_NONET);
    if (!doc)
        return {};
    TextCollector collector;
    collector.walk(xmlDocGetRootElement(doc), false);
    // The document is freed only after the walk, because the collector reads node text in place.
    xmlFreeDoc(doc);
    return collector.result();
}

ViewPrintFormatter ViewPrintFormatter::forWebPage(std::string_view html, std::string_view url) {
    ViewPrintFormatter formatter;
    // Loaded HTML wins over the URL, even when the URL names a printable file.
    if (!html.empty()) {
        formatter.text = textOfHTML(html);
        return formatter;
    }
    const auto path = pathOfFileURL(url);
    if (!path)
        return formatter;
    // A file whose first bytes match a printable type is passed on as a file of that type,
    // whatever its extension.
    if (auto format = printableFormatOfFile(*path)) {
        formatter.file = *path;
        formatter.fileFormat = std::move(*format);
        return formatter;
    }
    std::error_code ec;
    if (!fs::is_regular_file(*path, ec))
        return formatter;
    const std::string extension = foundation::lowerAscii(path->extension().string());
    // Other files are read as text only for these extensions, compared in lower case so that
    // ".HTML" counts too. Any other extension leaves the formatter empty.
    if (extension == ".html" || extension == ".htm" || extension == ".xhtml")
        formatter.text = textOfHTML(readFile(*path));
    else if (extension == ".txt" || extension == ".text" || extension == ".log" || extension == ".csv")
        formatter.text = readFile(*path);
    return formatter;
}

} // namespace vx::platform::print
