#include "browser/jobs/ZipJob.hpp"

#include "browser/jobs/ItemNames.hpp"
#include "browser/jobs/ItemFiles.hpp"
#include "common/CommonUtil.hpp"
#include "common/FileOpertion.hpp"
#include "common/FileUtil.hpp"
#include "common/FolderReader.hpp"
#include "common/PathPrimitives.hpp"
#include "common/StringUtil.hpp"
#include "framework/archive/UZipFileArchive.hpp"
#include "framework/archive/ZipException.hpp"
#include "platform/foundation/Log.hpp"
#include "platform/foundation/WorkerThread.hpp"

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
        std::string archive = CommonUtil::getCreateFileName(
            folder_, item_files::isFolder(items.front()) ? first : stemOf(first), "zip");
        const std::string partial =
            appendPathComponent(FileOpertion::getTempDirectory(), StringUtil::stringWithUUID() + ".zip");
        try {
            if (UZipFileArchive::zipFiles(items, &progress, partial, folder_)) {
                if (!moveNoReplace(partial, archive)) {
                    // Someone took the name meanwhile: the next free one.
                    archive = CommonUtil::getCreateFileName(
                        folder_, CommonUtil::getFileNameNoExtension(archive), "zip");
                    if (!moveNoReplace(partial, archive))
                        result.message = kFailed;
                }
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
        std::error_code ec;
        fs::remove(partial, ec);
        if (result.message == kSucceeded && !worker.isCancelled())
            result.archive = archive;
    }
    result.cancelled = worker.isCancelled();
    return result;
}

} // namespace vx::browser
