#include "browser/jobs/UnzipJob.hpp"

#include "browser/jobs/ItemFiles.hpp"
#include "browser/jobs/ItemNames.hpp"
#include "common/CommonUtil.hpp"
#include "common/FileOpertion.hpp"
#include "common/FileUtil.hpp"
#include "common/FolderReader.hpp"
#include "common/PathPrimitives.hpp"
#include "common/StringUtil.hpp"
#include "framework/archive/UUnRarUtil.hpp"
#include "framework/archive/ZipUnpacker.hpp"
#include "platform/foundation/AsciiText.hpp"
#include "platform/foundation/Log.hpp"
#include "platform/foundation/WorkerThread.hpp"

#include <algorithm>
#include <filesystem>
#include <typeinfo>

namespace vx::browser {

namespace fs = std::filesystem;
using platform::foundation::lowerAscii;

std::optional<std::string> UnzipJob::unpackOne(platform::foundation::WorkerThread& worker,
                                               const std::string& archive, JobProgress& progress,
                                               Result& result) const {
    const std::string extension = lowerAscii(CommonUtil::getFileExtension(archive));
    const bool known = extension == "zip" || extension == "rar" || extension == "cbr";
    if (!known || !item_files::insideDocuments(archive))
        return std::nullopt;
    // Unpacked beside the documents, on the same disk, so that the result moves in by renaming.
    const std::string temp = appendPathComponent(FileOpertion::getTempDirectory(), StringUtil::stringWithUUID());
    std::error_code ec;
    fs::create_directories(temp, ec);
    bool unpacked = false;
    if (extension == "zip") {
        unpacked = ZipUnpacker::unzipFileAtPath(archive, temp, true, options_.password, nullptr, &progress);
        if (!unpacked && !worker.isCancelled() && ZipUnpacker::hasEncryptedEntries(archive))
            result.needPassword.push_back(archive);
    } else {
        const auto rar = UUnRarUtil::unRarFile(archive, temp, options_.password.value_or(std::string()), &progress);
        unpacked = rar.status == RarExtractResult::Status::Success;
        if (rar.status == RarExtractResult::Status::WrongPasswordOrUnsupportedEncryption &&
            std::find(result.notices.begin(), result.notices.end(), kRarEncrypted) == result.notices.end())
            result.notices.emplace_back(kRarEncrypted);
    }
    std::vector<fs::path> entries;
    for (const auto& entry : fs::directory_iterator(temp, ec))
        entries.push_back(entry.path());
    // A damaged, truncated or refused archive leaves nothing behind, nor does a cancelled one.
    if (!unpacked || worker.isCancelled() || entries.empty()) {
        fs::remove_all(temp, ec);
        return std::nullopt;
    }
    const std::string& folder = options_.folder;
    std::optional<std::string> placed;
    if (!options_.intoNewFolder) {
        for (const auto& entry : entries) {
            const std::string name = entry.filename().string();
            const std::string target =
                fs::is_directory(fs::symlink_status(entry))
                    ? CommonUtil::getCreateFolderName(folder, name)
                    : CommonUtil::getCreateFileName(folder, stemOf(name), CommonUtil::getFileExtension(name));
            if (moveNoReplace(entry.string(), target) && !placed)
                placed = target;
        }
        fs::remove_all(temp, ec);
    } else {
        const std::string target = CommonUtil::getCreateFolderName(folder, stemOf(CommonUtil::getFileName(archive)));
        if (moveNoReplace(temp, target))
            placed = target;
        else
            fs::remove_all(temp, ec);
    }
    return placed;
}

UnzipJob::Result UnzipJob::run(platform::foundation::WorkerThread& worker, JobProgress& progress) const {
    Result result;
    result.message = kSucceeded;
    if (!archives_.empty()) {
        progress.begin(FileUtil::getFileSizeFiles(archives_));
        for (const auto& archive : archives_) {
            if (worker.isCancelled())
                break;
            try {
                const auto placed = unpackOne(worker, archive, progress, result);
                if (placed && result.firstPlaced.empty())
                    result.firstPlaced = *placed;
                if (!placed && !worker.isCancelled())
                    result.message = kFailed;
            } catch (const std::exception& error) {
                platform::foundation::log(platform::foundation::LogLevel::Error,
                                          std::string("Exception caught: ") + typeid(error).name() + " - " +
                                              error.what());
                result.message = kFailed;
            }
        }
    }
    result.cancelled = worker.isCancelled();
    return result;
}

} // namespace vx::browser
