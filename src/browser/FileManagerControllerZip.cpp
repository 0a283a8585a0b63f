#include "browser/FileManagerController.hpp"

#include "common/CommonUtil.hpp"
#include "common/FileOpertion.hpp"
#include "common/FileUtil.hpp"
#include "common/FolderReader.hpp"
#include "common/StringUtil.hpp"
#include "framework/archive/UUnRarUtil.hpp"
#include "framework/archive/UZipFileArchive.hpp"
#include "framework/archive/ZipException.hpp"
#include "framework/archive/ZipUnpacker.hpp"
#include "platform/foundation/AsciiText.hpp"
#include "platform/foundation/Log.hpp"
#include "platform/foundation/StringTable.hpp"
#include "platform/foundation/WorkerThread.hpp"
#include "platform/ui/Application.hpp"
#include "platform/ui/TextField.hpp"
#include "browser/ItemNames.hpp"
#include "common/PathPrimitives.hpp"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <typeinfo>

namespace vx::browser {

namespace fs = std::filesystem;
namespace ui = platform::ui;
using platform::foundation::localizedString;
using platform::foundation::lowerAscii;
using platform::foundation::WorkerThread;

namespace {

bool isArchiveKind(const std::string& extension) {
    return extension == "zip" || extension == "rar" || extension == "cbr";
}

} // namespace

std::string FileManagerController::lastArchiveMessage() const {
    std::lock_guard lock(textMutex_);
    return lastArchiveMessage_;
}

// ---- Zip -----------------------------------------------------------------------------------------

void FileManagerController::compressFile() {
    if (!selectedRows_.empty())
        lockGate(kZipLockTag);
}

void FileManagerController::compressFileThread() {
    clearWatcher();
    startThread([this, items = selectedRows_](WorkerThread& worker) { zipFiles(worker, items); });
}

void FileManagerController::zipFiles(WorkerThread& worker, std::vector<std::string> items) {
    unLockScreen();
    std::string archive;
    std::string message = "ZipSucceefully";
    std::erase_if(items, [](const std::string& path) { return !liesInsideDocuments(path); });
    if (!items.empty()) {
        setTotalSize(FileUtil::getFileSizeFiles(items));
        setCurrentSize(0);
        const std::string folder = fullFolderPath();
        const std::string first = CommonUtil::getFileName(items.front());
        archive =
            CommonUtil::getCreateFileName(folder, isDirectory(items.front()) ? first : stemOf(first), "zip");
        // Written under a private name and moved into place only when whole, so the folder never
        // shows half an archive.
        const std::string partial =
            appendPathComponent(FileOpertion::getTempDirectory(), StringUtil::stringWithUUID() + ".zip");
        try {
            if (UZipFileArchive::zipFiles(items, this, partial, folder)) {
                if (!moveNoReplace(partial, archive)) {
                    archive = CommonUtil::getCreateFileName(
                        folder, CommonUtil::getFileNameNoExtension(archive), "zip");
                    if (!moveNoReplace(partial, archive))
                        message = "ZipFailed";
                }
            } else if (!worker.isCancelled()) {
                message = "ZipFailed";
            }
        } catch (const ZipException& error) {
            platform::foundation::log(platform::foundation::LogLevel::Error,
                                      "ZipException caught: " + std::to_string(error.error()) + " - " +
                                          error.reason());
            message = "ZipFailed";
        } catch (const std::exception& error) {
            platform::foundation::log(platform::foundation::LogLevel::Error,
                                      std::string("Exception caught: ") + typeid(error).name() + " - " +
                                          error.what());
            message = "ZipFailed";
        }
        std::error_code ec;
        fs::remove(partial, ec);
    }
    const bool cancelled = worker.isCancelled();
    onMain([this, archive, message, cancelled] {
        if (message == "ZipSucceefully" && !cancelled)
            setScrollToValue(archive);
        finishArchiveJob(message, cancelled);
    });
    lockScreen();
}

void FileManagerController::finishArchiveJob(std::string message, bool cancelled) {
    selectedRows_.clear();
    setEditingObject(false);
    stopAnimating();
    searchOrReload();
    loadWatcher();
    {
        std::lock_guard lock(textMutex_);
        lastArchiveMessage_ = cancelled ? std::string() : message;
    }
    if (!cancelled)
        showMessage(localizedString(message));
}

// ---- Unzip ---------------------------------------------------------------------------------------

void FileManagerController::decompressCheck() {
    alertIsUnzip();
}

bool FileManagerController::isAllRarFiles() const {
    return std::all_of(selectedRows_.begin(), selectedRows_.end(), [](const std::string& path) {
        return lowerAscii(CommonUtil::getFileExtension(path)) == "rar";
    });
}

void FileManagerController::alertIsUnzip() {
    dismissActionSheet();
    std::vector<std::string> rows{localizedString("UnzipToCurrent"), localizedString("UnzipToNewFolder")};
    if (isAllRarFiles()) {
        rows.push_back(localizedString("UnzipToCurrentByPassword"));
        rows.push_back(localizedString("UnZipToNewDirectoryByPassword"));
    }
    actionSheet_ = ui::ActionSheet::create({}, this, localizedString("Cancel"), {}, rows);
    actionSheet_->setTag(kUnzipSheetTag);
    actionSheet_->showInView(defaultTable().get());
}

void FileManagerController::decompressFile(std::optional<std::string> password) {
    if (password && password->empty())
        password.reset();
    clearWatcher();
    startThread([this, archives = selectedRows_, password](WorkerThread& worker) {
        unZipFiles(worker, archives, password);
    });
}

std::optional<std::string> FileManagerController::unpackOne(WorkerThread& worker, const std::string& archive,
                                                            const std::optional<std::string>& password,
                                                            bool& needsPassword) {
    const std::string extension = lowerAscii(CommonUtil::getFileExtension(archive));
    if (!isArchiveKind(extension) || !liesInsideDocuments(archive))
        return std::nullopt;
    // Unpacked beside the documents, on the same disk, so that the result moves in by renaming.
    const std::string temp =
        appendPathComponent(FileOpertion::getTempDirectory(), StringUtil::stringWithUUID());
    std::error_code ec;
    fs::create_directories(temp, ec);
    bool unpacked = false;
    if (extension == "zip") {
        unpacked = ZipUnpacker::unzipFileAtPath(archive, temp, true, password, nullptr, this);
        if (!unpacked && !worker.isCancelled() && ZipUnpacker::hasEncryptedEntries(archive))
            needsPassword = true;
    } else {
        const auto result = UUnRarUtil::unRarFile(archive, temp, password.value_or(std::string()), this);
        unpacked = result.status == RarExtractResult::Status::Success;
        if (result.status == RarExtractResult::Status::WrongPasswordOrUnsupportedEncryption)
            displayNotice(localizedString("RarEncryptedCannotOpen"));
    }
    std::vector<fs::path> entries;
    for (const auto& entry : fs::directory_iterator(temp, ec))
        entries.push_back(entry.path());
    // A damaged, truncated or refused archive leaves nothing behind, nor does a cancelled one.
    if (!unpacked || worker.isCancelled() || entries.empty()) {
        fs::remove_all(temp, ec);
        return std::nullopt;
    }
    const std::string folder = fullFolderPath();
    std::optional<std::string> placed;
    if ((unzipMode_ | 2) == 2) {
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
        const std::string target =
            CommonUtil::getCreateFolderName(folder, stemOf(CommonUtil::getFileName(archive)));
        if (moveNoReplace(temp, target))
            placed = target;
        else
            fs::remove_all(temp, ec);
    }
    return placed;
}

void FileManagerController::unZipFiles(WorkerThread& worker, const std::vector<std::string>& archives,
                                       const std::optional<std::string>& password) {
    unLockScreen();
    std::string message = "UnZipSucceefully";
    std::vector<std::string> locked;
    std::string scrollTo;
    if (!archives.empty()) {
        setTotalSize(FileUtil::getFileSizeFiles(archives));
        setCurrentSize(0);
        for (const auto& archive : archives) {
            if (worker.isCancelled())
                break;
            bool needsPassword = false;
            try {
                const auto placed = unpackOne(worker, archive, password, needsPassword);
                if (placed && scrollTo.empty())
                    scrollTo = *placed;
                if (!placed && !worker.isCancelled())
                    message = "UnZipFailed";
            } catch (const std::exception& error) {
                platform::foundation::log(platform::foundation::LogLevel::Error,
                                          std::string("Exception caught: ") + typeid(error).name() + " - " +
                                              error.what());
                message = "UnZipFailed";
            }
            if (needsPassword)
                locked.push_back(archive);
        }
    }
    const bool cancelled = worker.isCancelled();
    onMain([this, message, cancelled, locked, scrollTo] {
        if (!scrollTo.empty())
            setScrollToValue(scrollTo);
        finishArchiveJob(message, cancelled);
        // A wrong or missing password asks again for the archives that need one.
        if (!cancelled && !locked.empty()) {
            selectedRows_ = locked;
            openPasswordView(kUnzipPasswordTag, CommonUtil::getFileName(locked.front()));
        }
    });
    lockScreen();
}

} // namespace vx::browser
