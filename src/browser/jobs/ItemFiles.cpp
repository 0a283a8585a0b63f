#include "browser/jobs/ItemFiles.hpp"

#include "browser/jobs/ItemNames.hpp"
#include "common/CommonUtil.hpp"
#include "common/FileManagerUtil.hpp"
#include "common/FileOpertion.hpp"
#include "common/FileUtil.hpp"
#include "common/PathPrimitives.hpp"
#include "common/PathSafety.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <system_error>

namespace vx::browser::item_files {

namespace fs = std::filesystem;

bool isFolder(const std::string& path) {
    struct stat st {};
    return !path.empty() && ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool isSameOrInside(const std::string& inner, const std::string& outer) {
    std::string a = inner, b = outer;
    while (a.size() > 1 && a.back() == '/')
        a.pop_back();
    while (b.size() > 1 && b.back() == '/')
        b.pop_back();
    return a == b || (a.size() > b.size() && a.compare(0, b.size(), b) == 0 && a[b.size()] == '/');
}

bool insideDocuments(const std::string& path) {
    return !path.empty() && liesInside(FileOpertion::applicationDocumentsDirectory(), path);
}

bool removeItem(const std::string& path) {
    if (!insideDocuments(path))
        return false;
    if (somethingAt(path)) {
        // remove_all takes a link away itself and never walks into what it points at.
        std::error_code ec;
        fs::remove_all(path, ec);
        if (ec)
            return false;
    }
    FileManagerUtil::removeFileAndChildrenPassword(path);
    FileManagerUtil::removeThumbAndScreenImage(path);
    return true;
}

bool copyOrMoveItem(const std::string& source, const std::string& newPath, bool isCopy,
                    IActionProgress* progress) {
    if (source.empty() || newPath.empty() || !insideDocuments(source) || !insideDocuments(newPath))
        return false;
    // Replacing the destination first would destroy the source itself.
    if (isSameOrInside(newPath, source) || isSameOrInside(source, newPath))
        return false;
    if (isCopy) {
        if (!FileUtil::copyItem(source, newPath, progress))
            return false;
        FileManagerUtil::copyFileAndPassword(source, newPath);
        return true;
    }
    std::error_code ec;
    if (somethingAt(newPath)) {
        fs::remove_all(newPath, ec);
        // The replaced item's locks go with it rather than passing to what moves in.
        if (!somethingAt(newPath))
            FileManagerUtil::removeFileAndChildrenPassword(newPath);
    }
    fs::rename(source, newPath, ec);
    if (ec)
        return false;
    // Only a move that happened takes the locks along: a failed one leaves the item locked.
    FileManagerUtil::cutFileAndPassword(source, newPath);
    FileManagerUtil::removeThumbAndScreenImage(source);
    return true;
}

std::string copyOrMoveItemAsNew(const std::string& source, const std::string& newPath, bool isCopy,
                                IActionProgress* progress) {
    // Nothing is replaced, so only a folder into itself is refused; an item into its own folder takes
    // the next free name there.
    if (source.empty() || newPath.empty() || !insideDocuments(source) || !insideDocuments(newPath) ||
        isSameOrInside(CommonUtil::getFileDirectory(newPath), source))
        return {};
    if (isCopy) {
        const std::string placed = FileUtil::copyItemAsNew(source, newPath, progress);
        if (!placed.empty())
            FileManagerUtil::copyFileAndPassword(source, placed);
        return placed;
    }
    std::string placed = newPath;
    const bool folder = isFolder(source);
    while (!moveNoReplace(source, placed)) {
        if (errno != EEXIST)
            return {};
        const std::string parent = CommonUtil::getFileDirectory(newPath);
        const std::string name = CommonUtil::getFileName(newPath);
        placed = folder ? CommonUtil::getCreateFolderName(parent, name)
                        : CommonUtil::getCreateFileName(parent, stemOf(name), CommonUtil::getFileExtension(name));
    }
    FileManagerUtil::cutFileAndPassword(source, placed);
    FileManagerUtil::removeThumbAndScreenImage(source);
    return placed;
}

} // namespace vx::browser::item_files
