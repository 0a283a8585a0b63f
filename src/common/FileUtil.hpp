#pragma once

#include "common/FileKindTable.hpp"
#include "common/IActionProgress.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vx {

using Bytes = std::vector<std::uint8_t>;

// File and folder helpers: path parts, sizes, recursive listings, unique names and the chunked copy
// with progress. Nothing reports an error; failures give 0, the empty text or NO. Walks never follow
// a link: a link is an item of its own, never a folder to descend into.
class FileUtil {
public:
    // ---- Path parts ------------------------------------------------------------------------------
    static std::string getFileName(std::string_view path);
    // Without the dot, case as stored; empty for a name without one (a leading dot starts no extension).
    static std::string getFileExtension(std::string_view path);
    // The name cut before its last "."; the whole name when it holds none.
    static std::string getFileNameNoExtension(std::string_view path);
    static std::string getFileDirectory(std::string_view path);

    static std::string documentDirectory();
    // Documents/System, not created.
    static std::string systemPath();
    static std::string getDocumentRelativePath(std::string_view path);

    // Creates the folder and its missing parents when nothing is at the path; always true.
    static bool createFolder(const std::string& path);
    // Creates base/a, base/a/b, ... for every component of `filepath` ("/" trimmed at both ends).
    static void creaetFoldersInPath(const std::string& base, std::string_view filepath);

    // ---- Sizes (regular files only: a folder's own size is no content) -------------------------
    static std::uint64_t getFileSize(const std::string& path);
    static std::uint64_t folderSize(const std::string& folder);
    static std::uint64_t getFileSizeFiles(const std::vector<std::string>& paths);
    static std::uint64_t getHandleFileSize(const std::string& path);

    // ---- Listings and counts ---------------------------------------------------------------------
    // Every entry below the folder, relative to it, each folder before its contents.
    static std::vector<std::string> getSubFilesInFolder(const std::string& folder);
    // The recursive listings of the folders of `paths` (files skipped), relative to each folder /
    // as full paths. A cancelled worker thread ends the walk with what was gathered.
    static std::vector<std::string> subpathsAtPaths(const std::vector<std::string>& paths);
    static std::vector<std::string> subpathsFullPathAtPaths(const std::vector<std::string>& paths);
    // The same, with getFileSizeFiles of `paths` added to `totalSize` from the same walk.
    static std::vector<std::string> subpathsFullPathAtPaths(const std::vector<std::string>& paths,
                                                            std::uint64_t& totalSize);
    // Direct entries that count: folders when `containsFolder`, files passing `filters` (none = all).
    static std::uint64_t getFilesNumberInFolder(const std::string& folder, bool containsFolder,
                                                const FileKindTable* filters);
    // Appends the names of the direct entries: all of them, or with filters only matching files.
    static void contentsOfFolder(const std::string& folder, std::vector<std::string>& tFiles,
                                 const FileKindTable* filters);

    // ---- Unique names: the path itself when free, then "name 2.ext", ... (see freeName) ----------
    static std::string getCreateFileName(const std::string& folder, std::string_view filename,
                                         std::string_view extension);
    static std::string getCreateFolderName(const std::string& folder, std::string_view filename);
    static std::string getCreateName(const std::string& folder, std::string_view filename);

    // ---- Contents --------------------------------------------------------------------------------
    // Copies a file, or a folder tree merged into the destination (links copied as links). NO when
    // any file failed, when the thread was cancelled, or when the destination lies inside the source.
    static bool copyItem(const std::string& srcPath, const std::string& desPath, IActionProgress* delegate);
    // Copies one file in 1 MiB chunks, reporting each through progressFinished. The bytes go to a
    // temporary file beside the destination that replaces it only once complete; a cancelled, failed
    // or short copy answers NO and leaves the destination as it was. Without `isOverWrite` an existing
    // destination is refused, also one that appears while the bytes are copied; with `isAppend` the
    // bytes are added to its end instead.
    static bool copyFile(const std::string& srcPath, const std::string& desPath, bool isOverWrite,
                         bool isAppend, IActionProgress* delegate);
    // Copies an item to a new one at `desPath`, or under the next free name beside it ("name 2.ext",
    // "folder 2") when that is taken by the time the copy is whole: nothing that stands there, or
    // appears meanwhile, is ever replaced. The copy is staged (see StagingFile) and put in place
    // only when every part of it was copied; the path it took, or "" (leaving nothing) when
    // cancelled or when any part failed.
    static std::string copyItemAsNew(const std::string& srcPath, const std::string& desPath,
                                     IActionProgress* delegate);
    // Writes at the end of the file (creating it); the new size, 0 when it cannot be written.
    static std::uint64_t appendDataToFile(const std::string& path, const Bytes& data);
    static void emptyFile(const std::string& path);
    static std::optional<std::string> getMimeType(const std::string& path);

    static constexpr std::size_t kCopyChunk = 1048576;
};

} // namespace vx
