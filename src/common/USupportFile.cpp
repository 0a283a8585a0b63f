/*
 * Builds the lookup tables of file kinds and answers whether a path's extension falls in one of
 * them. Most tables are sets built by setOf with empty values, rebuilt on every call.
 * imageExtension is built once in a function-local static. directlyDisplayType is the one table
 * whose values matter, naming an icon file per extension. The is… tests lower-case the extension
 * and look it up in the matching set.
 */
#include "common/USupportFile.hpp"

#include "common/FileUtil.hpp"
#include "common/FolderReader.hpp"

#include <initializer_list>

namespace vx {
namespace {

// Only the keys carry meaning; a repeated key keeps its first entry, since emplace does not
// overwrite.
FileKindTable setOf(std::initializer_list<const char*> keys) {
    FileKindTable table;
    for (const char* key : keys) {
        table.emplace(key, std::string());
    }
    return table;
}

bool extensionIn(std::string_view path, const FileKindTable& table) {
    // The extension is lower-cased before the lookup, so "PNG" and "png" match alike.
    return table.contains(lowerAscii(FileUtil::getFileExtension(path)));
}

} // namespace

FileKindTable USupportFile::imageMimeType() {
    return setOf(
        {"image/bmp", "image/png", "image/gif", "image/jpeg", "image/tiff", "image/vnd.microsoft.icon"});
}

const FileKindTable& USupportFile::imageExtension() {
    // As a function-local static it is built on first use and only once, even when first calls
    // come from several threads at the same time.
    static const FileKindTable table = setOf({"bmp", "png", "gif", "jpeg", "jpg", "tiff", "ico"});
    return table;
}

FileKindTable USupportFile::webExtension() {
    return setOf({"html", "htm", "xhtml"});
}

FileKindTable USupportFile::documentExtension() {
    return setOf({"docx", "xlsx", "pptx", "ppt", "xls", "doc", "csv", "rtf"});
}

FileKindTable USupportFile::mediasExtension() {
    return setOf({"mp4", "mp3", "m4a", "aac", "wav", "m4v", "mov", "3gp", "m4r", "caf", "aif"});
}

FileKindTable USupportFile::ffmpegExtension() {
    return setOf({"mp4", "flv", "avi", "mpg", "rmvb", "asf", "wmv", "3gp", "mkv"});
}

FileKindTable USupportFile::execType() {
    return setOf({"exe", "dmg", "pkg", "app"});
}

FileKindTable USupportFile::textExtension() {
    return setOf({"txt",    "html", "htm",  "xhtml",  "css", "asp",  "aspx",    "cs",        "vb",
                  "xml",    "js",   "php",  "c",      "h",   "m",    "mm",      "cpp",       "strings",
                  "plist",  "rtf",  "sql",  "config", "py",  "java", "project", "classpath", "build",
                  "csproj", "sln",  "resx", "xslt",   "xsl", "lrc",  "pch",     "tiff",      "sh",
                  "in",     "m4",   "am",   "log",    "ini", "asm",  "rb",      "xib",       ""});
}

FileKindTable USupportFile::directlyDisplayType() {
    FileKindTable table;
    for (const char* key :
         {"aac",  "asf", "avi",   "bmp",   "config", "csv",  "doc",  "docx", "exec", "flv", "gif", "htm",
          "html", "ico", "jpeg",  "jpg",   "log",    "m4a",  "m4r",  "m4v",  "mkv",  "mov", "mp3", "mp4",
          "mpg",  "pdf", "plist", "png",   "ppt",    "pptx", "rmvb", "rtf",  "rtfd", "sql", "tif", "tiff",
          "txt",  "wmv", "xbm",   "xhtml", "xls",    "xlsx", "xml",  "zip",  "epub"}) {
        // Most extensions name an icon file of their own, for example "pdf" gives "pdf.png"; the
        // loops below map whole groups to one shared icon.
        table.emplace(key, std::string(key) + ".png");
    }
    // emplace keeps the first value for a key, so a key listed above would keep its own icon; none
    // of these groups repeats a key from the first list.
    for (const char* key : {"cbr", "rar"}) {
        table.emplace(key, "rar.png");
    }
    for (const char* key : {"3gp", "dat", "rm"}) {
        table.emplace(key, "video.png");
    }
    for (const char* key : {"wav", "caf", "aif"}) {
        table.emplace(key, "audio.png");
    }
    return table;
}

bool USupportFile::isSystemPreview(std::string_view path) {
    return extensionIn(path, imageExtension());
}
bool USupportFile::isMoveMedia(std::string_view path) {
    return extensionIn(path, mediasExtension());
}
bool USupportFile::isDocumentView(std::string_view path) {
    return extensionIn(path, documentExtension());
}
bool USupportFile::isFFMPEGMedia(std::string_view path) {
    return extensionIn(path, ffmpegExtension());
}
bool USupportFile::isSystemEdit(std::string_view path) {
    return extensionIn(path, textExtension());
}

bool USupportFile::isSystemPreviewByExtension(std::string_view extension) {
    // The shared image table is used directly and its keys are lower-case, so "JPG" is not found
    // here.
    return imageExtension().contains(std::string(extension));
}

} // namespace vx
