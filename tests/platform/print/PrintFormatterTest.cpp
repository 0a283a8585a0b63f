/*
 * Checks the print helpers: telling a printable file's format from its first bytes, turning file
 * URLs into paths, reducing HTML to plain text, and choosing what a web view prints, its file or
 * its page's text.
 */
#include "platform/print/PrintFormatter.hpp"
#include "platform/print/PrintInteractionController.hpp"
#include "platform/ui/WebView.hpp"

#include "common/TempFolder.hpp"

#include <gtest/gtest.h>

namespace vx::platform::print {
namespace {

using tests::TempFolder;

TEST(PrintFormatter, PrintableFilesAreKnownByTheirFirstBytesNotTheirNames) {
    TempFolder files;
    const struct {
        const char* name;
        std::string content;
        std::optional<std::string> format;
    } cases[] = {
        {"manual.pdf", "%PDF-1.4\n...", "application/pdf"},
        {"pdf-named.jpg", "%PDF-1.7", "application/pdf"},
        {"photo.jpg", "\xFF\xD8\xFF\xE0rest", "image/jpeg"},
        {"pic.png", std::string("\x89PNG\r\n\x1A\n\0\0", 10), "image/png"},
        {"anim.gif", "GIF89a...", "image/gif"},
        {"scan.tif", std::string("II*\0rest", 8), "image/tiff"},
        {"scan-be.tif", std::string("MM\0*rest", 8), "image/tiff"},
        {"notes.pdf", "just text", std::nullopt},
        {"empty.pdf", "", std::nullopt},
        {"short.png", "\x89P", std::nullopt},
    };
    // The format follows the bytes, not the name: pdf-named.jpg is a PDF, while notes.pdf holds
    // text, empty.pdf nothing and short.png too few bytes to match; canPrintURL agrees for a plain
    // path and for a file URL.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = files.write(c.name, c.content);
        EXPECT_EQ(printableFormatOfFile(path), c.format);
        EXPECT_EQ(PrintInteractionController::canPrintURL(path), c.format.has_value());
        EXPECT_EQ(PrintInteractionController::canPrintURL("file://" + path), c.format.has_value());
    }
    // A folder or a missing path has no format, whatever its name says.
    EXPECT_FALSE(printableFormatOfFile(files.folder("folder.pdf")));
    EXPECT_FALSE(printableFormatOfFile(files.path("missing.pdf")));
}

TEST(PrintFormatter, FileURLsBecomePathsAndOtherURLsAreRefused) {
    const struct {
        const char* url;
        std::optional<std::string> path;
    } cases[] = {
        {"/home/u/a b.pdf", "/home/u/a b.pdf"},
        {"file:///home/u/a%20b.pdf", "/home/u/a b.pdf"},
        {"file://localhost/x/%C3%A9.pdf", "/x/\xC3\xA9.pdf"},
        {"file:///x/y.html?q=1#top", "/x/y.html"},
        {"file:///x/100%.pdf", "/x/100%.pdf"},
        {"file:///x/a%00b", std::nullopt},
        {"file://host/x.pdf", std::nullopt},
        {"http://example.org/x.pdf", std::nullopt},
        {"relative/x.pdf", std::nullopt},
        {"", std::nullopt},
    };
    // Percent escapes become raw bytes, localhost counts as this machine, query and fragment are
    // dropped, and a percent sign without two hex digits stays as written; an escaped NUL, another
    // host, another scheme, a relative path and an empty string give no path.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        const auto path = pathOfFileURL(c.url);
        EXPECT_EQ(path ? std::optional<std::string>(path->string()) : std::nullopt, c.path);
    }
}

TEST(PrintFormatter, PageTextLeavesOutScriptsAndPutsBlocksOnLines) {
    const struct {
        const char* html;
        const char* text;
    } cases[] = {
        {"<p>One</p><p>Two</p>", "One\nTwo"},
        {"<html><head><title>T</title><style>p{}</style></head><body>A  <b>bold</b>\n word</body></html>",
         "A bold word"},
        {"<div>x<script>alert(1)</script>y</div>", "xy"},
        {"line<br>next<br><br>after", "line\nnext\n\nafter"},
        {"<pre>a  b\n  c</pre>", "a  b\n  c"},
        {"<ul><li>1</li><li>2</li></ul>", "1\n2"},
        {"caf&eacute; &amp; &lt;tag&gt;", "caf\xC3\xA9 & <tag>"},
        {"", ""},
    };
    // Head content, styles and scripts are dropped; blocks and list items take their own lines,
    // each br one line break, runs of spaces and newlines fold to one space outside pre, and
    // entities become UTF-8.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.html);
        EXPECT_EQ(textOfHTML(c.html), c.text);
    }
}

TEST(PrintFormatter, AWebViewGivesItsPrintableFileOrItsPageText) {
    TempFolder files;
    const std::string pdf = files.write("doc.pdf", "%PDF-1.4 body");
    const std::string html = files.write("page.html", "<h1>Title</h1><p>Body</p>");
    const std::string text = files.write("read me.txt", "plain text");
    const std::string other = files.write("data.bin", "\x01\x02");

    ui::WebView view;
    // The loaded HTML string is what prints, though its base URL points at a PDF.
    view.loadHTMLString("<p>Loaded</p>", "file://" + pdf);
    auto formatter = ViewPrintFormatter::forWebPage(view.html(), view.url());
    EXPECT_EQ(formatter.text, "Loaded");
    EXPECT_TRUE(formatter.file.empty());

    const struct {
        std::string url;
        std::string file;
        std::string text;
    } cases[] = {
        {"file://" + pdf, pdf, ""},
        {"file://" + html, "", "Title\nBody"},
        {"file://" + files.path("read%20me.txt"), "", "plain text"},
        {"file://" + other, "", ""},
        {"file://" + files.path("gone.pdf"), "", ""},
        {"http://example.org/page.html", "", ""},
    };
    // A printable file is given as the file, HTML as its text, a text file as its contents even
    // with %20 in its URL, and anything else as an empty formatter.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        view.loadRequest(c.url);
        formatter = ViewPrintFormatter::forWebPage(view.html(), view.url());
        EXPECT_EQ(formatter.file.string(), c.file);
        EXPECT_EQ(formatter.text, c.text);
        EXPECT_EQ(formatter.isEmpty(), c.file.empty() && c.text.empty());
    }
    EXPECT_EQ(ViewPrintFormatter::forWebPage("", "").isEmpty(), true);
}

} // namespace
} // namespace vx::platform::print
