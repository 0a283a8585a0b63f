/*
 * Starts the zip and unzip jobs and shows the unzip choice sheet. Both jobs work on selectedRows_
 * and the shown folder. Both completions go through finishArchiveJob, which clears the selection,
 * ends editing, reloads and shows one combined notice. clickedButtonAtIndex stores the unzip
 * sheet's tapped index in unzipMode_, and decompressFile reads it. A result listing archives that
 * need a password reopens the password view for just those.
 */
#include "browser/FileManagerController.hpp"

#include "browser/jobs/UnzipJob.hpp"
#include "browser/jobs/ZipJob.hpp"
#include "common/CommonUtil.hpp"
#include "platform/foundation/AsciiText.hpp"
#include "platform/foundation/StringTable.hpp"

#include <algorithm>

namespace vx::browser {

namespace ui = platform::ui;
using platform::foundation::localizedString;
using platform::foundation::lowerAscii;

std::string FileManagerController::lastArchiveMessage() const {
    // Holds the untranslated outcome key, and is empty after a cancelled job.
    return lastArchiveMessage_;
}

// ---- Zip -----------------------------------------------------------------------------------------

void FileManagerController::compressFile() {
    // An empty selection does nothing, and the zip itself goes through lockGate with kZipLockTag.
    if (!selectedRows_.empty())
        lockGate(kZipLockTag);
}

void FileManagerController::compressFileThread() {
    clearWatcher();
    startJob({}, ZipJob(selectedRows_, fullFolderPath()), [this](const ZipJob::Result& result) {
        // The table scrolls to the new archive when one was made.
        if (!result.archive.empty())
            setScrollToValue(result.archive);
        finishArchiveJob(result.message, result.cancelled);
    });
}

void FileManagerController::finishArchiveJob(std::string message, bool cancelled,
                                             const std::vector<std::string>& notices) {
    selectedRows_.clear();
    setEditingObject(false);
    stopAnimating();
    searchOrReload();
    loadWatcher();
    lastArchiveMessage_ = cancelled ? std::string() : message;
    // The reasons share the outcome's notice: a notice of their own would be replaced by it at once.
    std::string text = cancelled ? std::string() : localizedString(message);
    // A cancelled job with notices {A, B} shows the localized "A\nB"; a finished one with message
    // M shows "M\nA\nB"; a cancelled job with no notices shows nothing.
    for (const auto& notice : notices)
        text += (text.empty() ? "" : "\n") + localizedString(notice);
    if (!text.empty())
        showMessage(text);
}

// ---- Unzip ---------------------------------------------------------------------------------------

void FileManagerController::decompressCheck() {
    alertIsUnzip();
}

bool FileManagerController::isAllRarFiles() const {
    // all_of is true on an empty selection, so the password rows appear then too.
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
    // An empty password counts as no password.
    if (password && password->empty())
        password.reset();
    clearWatcher();
    // 0 and 2 unpack into the shown folder, 1 and 3 into a new folder per archive.
    UnzipJob::Options options{fullFolderPath(), (unzipMode_ | 2) != 2, std::move(password)};
    startJob({}, UnzipJob(selectedRows_, std::move(options)), [this](const UnzipJob::Result& result) {
        if (!result.firstPlaced.empty())
            setScrollToValue(result.firstPlaced);
        finishArchiveJob(result.message, result.cancelled, result.notices);
        // A wrong or missing password asks again for the archives that need one.
        if (!result.cancelled && !result.needPassword.empty()) {
            // This follows finishArchiveJob's clear, so the retry runs only on the archives that
            // still need a password.
            selectedRows_ = result.needPassword;
            openPasswordView(kUnzipPasswordTag, CommonUtil::getFileName(result.needPassword.front()));
        }
    });
}

} // namespace vx::browser
