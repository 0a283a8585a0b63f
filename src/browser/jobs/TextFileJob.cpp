/*
 * Builds a write job for either a given path or a fresh name in a folder, then writes it
 * atomically; an empty path_ is what selects the fresh-name form.
 */
#include "browser/jobs/TextFileJob.hpp"

#include "browser/jobs/ItemFiles.hpp"
#include "common/CommonUtil.hpp"
#include "platform/foundation/AtomicFile.hpp"

namespace vx::browser {

TextFileJob TextFileJob::at(std::string path, std::string content, std::optional<std::string> replaced) {
    TextFileJob job;
    job.path_ = std::move(path);
    job.content_ = std::move(content);
    job.replaced_ = std::move(replaced);
    return job;
}

TextFileJob TextFileJob::newIn(std::string folder, std::string stem, std::string extension,
                               std::string content) {
    TextFileJob job;
    job.folder_ = std::move(folder);
    job.stem_ = std::move(stem);
    job.extension_ = std::move(extension);
    job.content_ = std::move(content);
    return job;
}

TextFileJob::Result TextFileJob::run(platform::foundation::WorkerThread&, JobProgress&) const {
    Result result;
    const std::string path =
        path_.empty() ? CommonUtil::getCreateFileName(folder_, stem_, extension_) : path_;
    // A failed write returns an empty path and leaves any replaced file in place.
    if (!platform::foundation::writeFileAtomically(path, content_, nullptr, 0644))
        return result;
    result.path = path;
    // The old file goes only after the new one was written; replacedGone reports whether removing
    // it succeeded.
    if (replaced_)
        result.replacedGone = item_files::removeItem(*replaced_);
    return result;
}

} // namespace vx::browser
