/*
 * Unpacks each archive into a staging folder inside the target folder, then moves the result in
 * either entry by entry or as one folder, with one Result shared by all archives. run clears
 * staging leftovers, counts all archives' bytes as progress and calls unpackOne per archive until
 * cancelled. unpackOne adds password requests and notices to the result and returns the first path
 * it placed. A failure or exception on one archive marks the message failed, but later archives
 * are still tried.
 */
#include "browser/jobs/UnzipJob.hpp"

#include "browser/jobs/ItemFiles.hpp"
#include "browser/jobs/ItemNames.hpp"
#include "common/CommonUtil.hpp"
#include "common/FileUtil.hpp"
#include "common/FolderReader.hpp"
#include "common/PathPrimitives.hpp"
#include "common/StagingFile.hpp"
#include "framework/archive/UUnRarUtil.hpp"
#include "framework/archive/ZipUnpacker.hpp"
#include "platform/foundation/AsciiText.hpp"
#include "platform/foundation/Log.hpp"
#include "platform/foundation/WorkerThread.hpp"

#include <algorithm>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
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
    // Only zip, rar and cbr names, in any letter case, inside the documents folder are unpacked;
    // anything else returns nothing, which run counts as a failure.
    if (!known || !item_files::insideDocuments(archive))
        return std::nullopt;
    // Unpacked into a staging folder in the folder itself, held for as long as it is used: on the
    // same disk, so that the result moves in by renaming; out of the listing; out of reach of the
    // clean-ups of the temporary folder; and removed by the next job here if this one is killed.
    const std::string& folder = options_.folder;
    StagedEntry staged(appendPathComponent(folder, CommonUtil::getFileName(archive)),
                       StagedEntry::Kind::Folder);
    // The staging folder's writer is closed at once; if the folder could not be made, the archive
    // is skipped.
    staged.closeWriter();
    if (!staged.made())
        return std::nullopt;
    const std::string& temp = staged.path();
    bool unpacked = false;
    if (extension == "zip") {
        unpacked = ZipUnpacker::unzipFileAtPath(archive, temp, true, options_.password, nullptr, &progress);
        // A failed zip with encrypted entries is listed for a password prompt, unless the failure
        // came from a cancel.
        if (!unpacked && !worker.isCancelled() && ZipUnpacker::hasEncryptedEntries(archive))
            result.needPassword.push_back(archive);
    } else {
        // Both rar and cbr go through the RAR unpacker; a missing password is passed as an empty
        // one.
        const auto rar = UUnRarUtil::unRarFile(archive, temp, options_.password.value_or(std::string()), &progress);
        unpacked = rar.status == RarExtractResult::Status::Success;
        // The encrypted-RAR notice is added once, however many archives hit it.
        if (rar.status == RarExtractResult::Status::WrongPasswordOrUnsupportedEncryption &&
            std::find(result.notices.begin(), result.notices.end(), kRarEncrypted) == result.notices.end())
            result.notices.emplace_back(kRarEncrypted);
    }
    std::error_code ec;
    std::vector<fs::path> entries;
    // A listing error leaves entries empty, which the check below treats as nothing unpacked.
    for (const auto& entry : fs::directory_iterator(temp, ec))
        entries.push_back(entry.path());
    // A damaged, truncated or refused archive leaves nothing behind, nor does a cancelled one.
    if (!unpacked || worker.isCancelled() || entries.empty())
        return std::nullopt;
    std::optional<std::string> placed;
    if (!options_.intoNewFolder) {
        bool everyEntry = true;
        for (const auto& entry : entries) {
            const std::string name = entry.filename().string();
            // symlink_status makes a link to a folder count as a file, so it is named by stem and
            // extension.
            const bool isFolder = fs::is_directory(fs::symlink_status(entry));
            // A name taken between the choice and the move: the next free one.
            bool moved = false;
            // Each try picks the next free name; if another item takes it before moveNoReplace,
            // errno EEXIST sends the loop round for a new name, and any other error gives up on
            // this entry.
            do {
                const std::string target =
                    isFolder ? CommonUtil::getCreateFolderName(folder, name)
                             : CommonUtil::getCreateFileName(folder, stemOf(name), CommonUtil::getFileExtension(name));
                moved = moveNoReplace(entry.string(), target);
                // placed keeps the first entry moved in, the one run reports as firstPlaced.
                if (moved && !placed)
                    placed = target;
            } while (!moved && errno == EEXIST);
            everyEntry = everyEntry && moved;
        }
        // Entries moved before a failed one stay where they are; the archive still returns its
        // first placed path, but the message becomes failed.
        if (!everyEntry)
            result.message = kFailed;
    } else {
        std::string target = stemOf(CommonUtil::getFileName(archive));
        // keep moves the whole staging folder to the archive's stem, or the next free name, and
        // writes the name it used back into target; e.g. "photos.zip" with "photos" taken becomes
        // "photos 2".
        if (staged.keep(appendPathComponent(folder, target), Place::NextFree, &target))
            placed = target;
    }
    return placed;
}

UnzipJob::Result UnzipJob::run(platform::foundation::WorkerThread& worker, JobProgress& progress) const {
    Result result;
    // The message starts as success, so an empty archive list reports success with nothing placed.
    result.message = kSucceeded;
    if (!archives_.empty()) {
        StagingFile::removeLeftovers(options_.folder);
        progress.begin(FileUtil::getFileSizeFiles(archives_));
        for (const auto& archive : archives_) {
            if (worker.isCancelled())
                break;
            try {
                const auto placed = unpackOne(worker, archive, progress, result);
                // Only the first archive that places something sets firstPlaced.
                if (placed && result.firstPlaced.empty())
                    result.firstPlaced = *placed;
                // An archive that placed nothing counts as failed unless the job was cancelled.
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
