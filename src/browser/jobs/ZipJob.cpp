#include "browser/jobs/ZipJob.hpp"

#include "browser/jobs/ItemNames.hpp"
#include "browser/jobs/ItemFiles.hpp"
#include "common/CommonUtil.hpp"
#include "common/FileUtil.hpp"
#include "common/FolderReader.hpp"
#include "common/PathPrimitives.hpp"
#include "common/StagingFile.hpp"
#include "framework/archive/UZipFileArchive.hpp"
#include "framework/archive/ZipException.hpp"
#include "platform/foundation/Log.hpp"
#include "platform/foundation/WorkerThread.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <typeinfo>

namespace vx::browser {

namespace fs = std::filesystem;
using platform::foundation::log;
using platform::foundation::LogLevel;

ZipJob::Result ZipJob::run(platform::foundation::WorkerThread& worker, JobProgress& progress) const {
    Result result;
    result.message = kSucceeded;
    std::vector<std::string> items = items_;
    std::erase_if(items, [](const std::string& path) { return !item_files::insideDocuments(path); });
    if (!items.empty()) {
        progress.begin(FileUtil::getFileSizeFiles(items));
        const std::string first = CommonUtil::getFileName(items.front());
        const std::string base = item_files::isFolder(items.front()) ? first : stemOf(first);
        std::string archive = CommonUtil::getCreateFileName(folder_, base, "zip");
        // Written beside the archive under a staging name, held for as long as it is written: out of
        // the listing, out of reach of the clean-ups of the temporary folder, and removed by the next
        // job here if this one is killed.
        StagingFile::removeLeftovers(folder_);
        StagedEntry partial(archive, StagedEntry::Kind::File);
        partial.closeWriter();
        try {
            if (!partial.made()) {
                result.message = kFailed;
            } else if (UZipFileArchive::zipFiles(items, &progress, partial.path(), folder_)) {
                // A name taken meanwhile: the next free one.
                if (!partial.keep(archive, Place::NextFree, &archive))
                    result.message = kFailed;
            } else if (!worker.isCancelled()) {
                result.message = kFailed;
            }
        } catch (const ZipException& error) {
            log(LogLevel::Error,
                "ZipException caught: " + std::to_string(error.error()) + " - " + error.reason());
            result.message = kFailed;
        } catch (const std::exception& error) {
            log(LogLevel::Error,
                std::string("Exception caught: ") + typeid(error).name() + " - " + error.what());
            result.message = kFailed;
        }
        if (result.message == kSucceeded && !worker.isCancelled())
            result.archive = archive;
    }
    result.cancelled = worker.isCancelled();
    return result;
}

} // namespace vx::browser
