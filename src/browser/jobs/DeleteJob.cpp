#include "browser/jobs/DeleteJob.hpp"

#include "browser/jobs/ItemFiles.hpp"
#include "common/CommonUtil.hpp"
#include "common/FileManagerUtil.hpp"
#include "common/PathPrimitives.hpp"
#include "common/USupportFile.hpp"
#include "platform/foundation/WorkerThread.hpp"

#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <utility>

namespace vx::browser {

namespace fs = std::filesystem;

DeleteJob::Result DeleteJob::run(platform::foundation::WorkerThread& worker, JobProgress& progress) const {
    std::vector<std::string> items = items_;
    std::erase_if(items, [](const std::string& path) { return !item_files::insideDocuments(path); });
    // Each inner item with its kind as the folder listing gave it: no stat per item.
    std::vector<std::pair<std::string, bool>> inner;
    for (const auto& item : items) {
        if (!item_files::isFolder(item))
            continue;
        std::error_code ec;
        // Never walks into a linked folder: the link is an item of its own.
        for (fs::recursive_directory_iterator it(item, fs::directory_options::none, ec), end;
             !ec && it != end; it.increment(ec)) {
            std::error_code kindError;
            const bool folder = it->symlink_status(kindError).type() == fs::file_type::directory;
            inner.emplace_back(it->path().string(), folder);
        }
    }
    progress.begin(inner.size() + items.size());
    // Last to first: everything inside a folder goes before the folder.
    for (std::size_t i = inner.size(); i-- > 0 && !worker.isCancelled();) {
        const std::string& path = inner[i].first;
        // An item replaced since the walk by one of the other kind is removed all the same.
        if (inner[i].second) {
            if (::rmdir(path.c_str()) != 0 && errno == ENOTDIR)
                ::unlink(path.c_str());
        } else {
            if (USupportFile::isSystemPreview(path) || USupportFile::isMoveMedia(path))
                FileManagerUtil::removeThumbAndScreenImage(path);
            if (::unlink(path.c_str()) != 0 && errno == EISDIR)
                ::rmdir(path.c_str());
        }
        progress.advance();
    }
    Result result;
    for (std::size_t i = items.size(); i-- > 0 && !worker.isCancelled();) {
        item_files::removeItem(items[i]);
        if (somethingAt(items[i]))
            result.failed.push_back(items[i]);
        else
            result.removed.push_back(items[i]);
        progress.advance();
    }
    result.cancelled = worker.isCancelled();
    if (result.cancelled)
        result.failed.clear();
    // Locks of items a cancel left half-removed go with what is gone.
    for (const auto& item : items)
        for (const auto& locked : FileManagerUtil::getAllPasswordFileList(item))
            if (!somethingAt(locked))
                FileManagerUtil::removeFileAndChildrenPassword(locked);
    CommonUtil::checkBookMark();
    return result;
}

} // namespace vx::browser
