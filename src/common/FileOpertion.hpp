#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace vx {

// Where everything lives: the documents folder, the private working folders under its "System"
// folder, Application Support, and the documents-relative form in which every stored path is kept.
// Paths are full path texts. Nothing reports an error: a folder that cannot be made is simply
// absent. Without an application home every folder path is the empty text and nothing is created.
class FileOpertion {
public:
    // ---- Folder layout -------------------------------------------------------------------------

    static std::string applicationDocumentsDirectory();

    // The rest of `path` after the documents folder: "/a/b.txt" for <Documents>/a/b.txt, the empty
    // text for the documents folder itself and for anything outside it. The folder must be a whole
    // leading part of the path (exact case, ending on a component boundary), and a remainder
    // whose ".." steps lead back out counts as outside.
    static std::string getDocumentRelativePath(std::string_view path);
    // As getDocumentRelativePath, without the leading "/": "x/y.zip" for <Documents>/x/y.zip.
    static std::string getRelativePath(std::string_view path);
    // The rest of `path` after the folder `relative` (exact case, on a component boundary); it
    // begins with "/" unless `relative` itself ends with one. Empty when `path` is not below it.
    static std::string getRelativePath(std::string_view path, std::string_view relative);

    // Documents/System and the folders below it; each call creates what it names (see the .cpp).
    static std::string getSystemDirectory();
    static std::string getTempDirectory();
    static std::string getLocalThumbnailDirectory();
    static std::string getSysThumbnailDirectory();
    static std::string getEpubDirectory();
    static std::string GetImageDirectory();
    static std::string GetPlayBackgroundDirectory();
    static std::string GetOtherBackgroundDirectory();

    static std::string getSoftApplicationDirectory();
    static std::string getSupportDirectory();
    static std::string getSupportSystemDirectory();

    // Creates the folder with its missing parents when nothing (file or folder) is at `path`.
    static void createDirectory(const std::string& path);
    // Replaces whatever is at `path` by an empty file.
    static void createFile(const std::string& path);
    // Removes whatever is at `path`, a folder with all its content; a link itself, never its target.
    static void deleteFile(const std::string& path);
    // Replaces folderpath/filename whole with `image` (readers see the old or the new picture, never
    // part of one); `filename` must be a plain name, not a path. False when nothing was written.
    static bool SaveBackgroundImage(std::span<const std::uint8_t> image, const std::string& folderpath,
                                    const std::string& filename);
    // Deletes Documents/System/Tmp with everything in it.
    static void removeTempDirectory();
    // Empties the platform temporary folder, keeping the folder itself.
    static void removeSystemTempDirectory();
};

} // namespace vx
