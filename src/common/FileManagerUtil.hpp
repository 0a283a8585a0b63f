#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vx {

// The per-item lock passwords (user-defaults dictionary "SYSTEM_FILE_PASSWORD": documents-relative
// path to a salted password record) and the removal of items with their cached images.
//
// A lock belongs to the item's own entry only: items inside a locked folder are not locked by
// look-up. Every change is one read-modify-write of the whole dictionary under one process-wide
// lock, so writers on several threads lose nothing. Paths are full paths.
class FileManagerUtil {
public:
    // An empty or missing password removes the item's lock. False when nothing was stored (an item
    // outside the documents folder, or no random bytes for the salt).
    static bool saveFilePassword(std::string_view path, std::optional<std::string_view> password);
    // False, with nothing written, when the item has no entry.
    static bool removeFilePassword(std::string_view path);
    // The stored record of the item (not the password itself), or nullopt. Pass it to
    // checkFilePassword's comparison rather than comparing texts.
    static std::optional<std::string> getFilePassword(std::string_view path);
    // Whether `typed` is the item's password. A legacy plain value is replaced by a record on its
    // first correct answer. False when the item has no password.
    static bool checkFilePassword(std::string_view path, std::string_view typed);
    static bool isPasswordFile(std::string_view path);

    // Every locked item at or under `path`, the item itself included, as full paths.
    static std::vector<std::string> getAllPasswordFileList(std::string_view path);
    // Removes the entries of every locked item at or under `path`; false when there was none.
    static bool removeFileAndChildrenPassword(std::string_view path);

    // Carry the entries at and under `source` to the same places under `destination`, records
    // unchanged: a copy keeps the old entries, a move (cut) drops them.
    static void copyFileAndPassword(std::string_view source, std::string_view destination);
    static void cutFileAndPassword(std::string_view source, std::string_view destination);
    static void dealwithFileAndPassword(std::string_view source, std::string_view destination, bool isCopy);
    // The part of `path` after the first occurrence of `sourcePath` (exact case); "" when it is the
    // root itself or does not contain it.
    static std::string getRelativeTo(std::string_view sourcePath, std::string_view path);

    // Drops entries whose items no longer exist; the key goes when nothing is left. Skipped when the
    // documents folder cannot be read.
    static void checkPasswordFileIsExists();

    // Removes an item below the documents folder with its cached images, then (when the removal
    // succeeded) its lock entries and those of everything under it.
    static void removePath(std::string_view path);
    // Removes the item's cache folder in the local thumbnail tree, and a folder's mirror folder.
    static void removeThumbAndScreenImage(std::string_view path);
    // Drops ".DS_Store", "__MACOSX" and the copies' unfinished staging entries (see StagingFile)
    // from a list of names of the folder open as `folderFd`, or at `folder`.
    static void ignoreFile(int folderFd, std::vector<std::string>& names);
    static void ignoreFile(const std::string& folder, std::vector<std::string>& names);
    // Deletes the whole local thumbnail folder.
    static void removeFileImageLocalCache();

    // Cache files of an item in the local thumbnail tree: <cache folder>/item_75_75.jpg and
    // .../item_screen.jpg; "" for items outside the documents folder. With `create` the cache folder
    // is made.
    static std::string localThumbnailPath(std::string_view path, bool create);
    static std::string localScreenImagePath(std::string_view path, bool create);
    // The cache layout, shared with the photo library's tree: under `root`, an item's documents-relative
    // key "/a/b" gives the cache folder root/h("/a")/h("/a/b")_thumb and, for a folder, the mirror
    // root/h("/a")/h("/a/b") that holds its children's cache folders, h being a hex digest of the key
    // up to that component. "" for an empty key or one stepping through "." or "..".
    static std::string thumbnailCacheFolder(const std::string& root, std::string_view relative);
    static std::string thumbnailMirrorFolder(const std::string& root, std::string_view relative);
    static constexpr std::string_view thumbnailFileName = "item_75_75.jpg";
    static constexpr std::string_view screenFileName = "item_screen.jpg";
};

} // namespace vx
