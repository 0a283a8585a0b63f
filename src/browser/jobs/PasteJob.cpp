#include "browser/jobs/PasteJob.hpp"

#include "browser/jobs/ItemFiles.hpp"
#include "browser/jobs/ItemNames.hpp"
#include "common/CommonUtil.hpp"
#include "common/FileUtil.hpp"
#include "common/PathPrimitives.hpp"
#include "platform/foundation/WorkerThread.hpp"

namespace vx::browser {

PasteJob::Result PasteJob::run(platform::foundation::WorkerThread& worker, JobProgress& progress) const {
    progress.begin(isCopy_ ? FileUtil::getFileSizeFiles(sources_) : sources_.size());
    Result result;
    for (const auto& source : sources_) {
        if (worker.isCancelled())
            break;
        if (!isCopy_)
            progress.advance();
        const std::string name = CommonUtil::getFileName(source);
        if (!somethingAt(source) || name.empty()) {
            result.failed.push_back(source);
            continue;
        }
        const std::string newPath =
            item_files::isFolder(source)
                ? CommonUtil::getCreateFolderName(destination_, name)
                : CommonUtil::getCreateFileName(destination_, stemOf(name), CommonUtil::getFileExtension(name));
        if (item_files::copyOrMoveItem(source, newPath, isCopy_, &progress)) {
            result.added.push_back(newPath);
            if (!isCopy_)
                result.removed.push_back(source);
        } else {
            result.failed.push_back(source);
            // The name was free before: whatever stands there now is this copy's unfinished part.
            if (isCopy_ && somethingAt(newPath))
                item_files::removeItem(newPath);
        }
    }
    result.cancelled = worker.isCancelled();
    return result;
}

} // namespace vx::browser
