#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace vx::platform::print {

// The media type the print service is given for a file, from its first bytes: PDF, JPEG, PNG, GIF
// or TIFF; none for anything else, for a folder and for a file that cannot be read.
std::optional<std::string> printableFormatOfFile(const std::filesystem::path& path);

// A file URL ("file://" with percent escapes) or a plain full path, as a path; none for other URLs.
std::optional<std::filesystem::path> pathOfFileURL(std::string_view url);

// The readable text of an HTML page: scripts, styles and the head left out, blocks on lines of their
// own, runs of blanks made one (kept as they are inside "pre").
std::string textOfHTML(std::string_view html);

// What a web page hands to printing: the local file at its URL when that file is printable as it
// is, otherwise the text of the page (its loaded HTML, or the local HTML or text file at its URL).
// Empty when the page has nothing local to print. A web view passes its HTML and URL.
struct ViewPrintFormatter {
    std::filesystem::path file;
    std::string fileFormat;
    std::string text;

    bool isEmpty() const { return file.empty() && text.empty(); }
    static ViewPrintFormatter forWebPage(std::string_view html, std::string_view url);
};

} // namespace vx::platform::print
