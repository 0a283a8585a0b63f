/*
 * Pastes each source into the destination in turn, after clearing staging leftovers there, and
 * sorts every source into added, removed or failed. A cancel is checked only before each source,
 * so the item being placed finishes or fails on its own and later ones are never tried.
 */
#include "browser/jobs/PasteJob.hpp"

#include "browser/jobs/ItemFiles.hpp"
#include "common/CommonUtil.hpp"
#include "common/FileUtil.hpp"
#include "common/FolderReader.hpp"
#include "common/PathPrimitives.hpp"
#include "common/StagingFile.hpp"
#include "platform/foundation/WorkerThread.hpp"

namespace vx::browser {

PasteJob::Result PasteJob::run(platform::foundation::WorkerThread& worker, JobProgress& progress) const {
    // What a paste killed here before left behind goes first.
    StagingFile::removeLeftovers(destination_);
    // A copy's total is the sources' bytes, advanced through the progress handed to each copy; a
    // move's total is the item count, advanced once per item before it is placed.
    progress.begin(isCopy_ ? FileUtil::getFileSizeFiles(sources_) : sources_.size());
    Result result;
    for (const auto& source : sources_) {
        if (worker.isCancelled())
            break;
        if (!isCopy_)
            progress.advance();
        const std::string name = CommonUtil::getFileName(source);
        // A missing source, or one whose name comes back empty, fails without touching the
        // destination.
        if (!somethingAt(source) || name.empty()) {
            result.failed.push_back(source);
            continue;
        }
        const std::string placed =
            item_files::copyOrMoveItemAsNew(source, appendPathComponent(destination_, name), isCopy_, &progress);
        if (!placed.empty()) {
            result.added.push_back(placed);
            if (!isCopy_)
                result.removed.push_back(source);
        } else {
            result.failed.push_back(source);
        }
    }
    result.cancelled = worker.isCancelled();
    return result;
}

} // namespace vx::browser
