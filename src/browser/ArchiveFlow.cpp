/*
 * Drives zip and unzip of the file manager's chosen rows. compress asks the gate to lock the
 * chosen items before compressNow starts a ZipJob. showUnzipSheet offers the unpack modes, some of
 * which ask for a password first, and decompress starts an UnzipJob. Both jobs reply through
 * finish, which clears the choice, leaves editing, reloads the list, loads the watcher again and
 * shows one combined notice. The watcher is cleared before each job. unzipMode_ is set by the
 * sheet and read by decompress, and archives that still need a password send the flow back to
 * askPassword with only those archives chosen.
 */
#include "browser/ArchiveFlow.hpp"

#include "browser/FileManagerController.hpp"
#include "browser/jobs/UnzipJob.hpp"
#include "browser/jobs/ZipJob.hpp"
#include "common/CommonUtil.hpp"
#include "platform/foundation/AsciiText.hpp"
#include "platform/foundation/StringTable.hpp"

#include <algorithm>

namespace vx::browser {

using platform::foundation::localizedString;
using platform::foundation::lowerAscii;
using Style = SheetMenu::Style;

// ---- Zip -----------------------------------------------------------------------------------------

void ArchiveFlow::compress() {
    // With nothing chosen, Zip does nothing.
    if (!screen_.selectedRows().empty())
        screen_.gate().lockGate(screen_.selectedRows(), [this] { compressNow(); });
}

void ArchiveFlow::compressNow() {
    screen_.clearWatcher();
    screen_.startJob("Zipping", ZipJob(screen_.selectedRows(), screen_.fullFolderPath()),
                     [this](const ZipJob::Result& result) {
                         // The list scrolls to the new archive when one was made.
                         if (!result.archive.empty())
                             screen_.setScrollToValue(result.archive);
                         finish(result.message, result.cancelled);
                     });
}

void ArchiveFlow::finish(const std::string& message, bool cancelled,
                         const std::vector<std::string>& notices) {
    screen_.selectedRows().clear();
    screen_.setEditingObject(false);
    screen_.stopAnimating();
    screen_.search().searchOrReload();
    screen_.loadWatcher();
    // A cancelled job leaves lastArchiveMessage_ empty and adds no outcome line.
    lastArchiveMessage_ = cancelled ? std::string() : message;
    // The reasons share the outcome's notice: a notice of their own would be replaced by it at once.
    std::string text = cancelled ? std::string() : localizedString(message);
    // Not cancelled, with two notices, the text is the outcome line followed by two more lines;
    // cancelled, it holds the two notice lines only, and with no notices nothing is shown.
    for (const auto& notice : notices)
        text += (text.empty() ? "" : "\n") + localizedString(notice);
    if (!text.empty())
        screen_.showMessage(text);
}

// ---- Unzip ---------------------------------------------------------------------------------------

void ArchiveFlow::showUnzipSheet() {
    const auto& chosen = screen_.selectedRows();
    // The password modes are offered only when every chosen item has a .rar extension, in any
    // case.
    const bool rar = std::all_of(chosen.begin(), chosen.end(), [](const std::string& path) {
        return lowerAscii(CommonUtil::getFileExtension(path)) == "rar";
    });
    std::vector<SheetMenu::Entry> entries;
    const auto mode = [this, &entries](const char* key, std::int32_t number) {
        entries.push_back({localizedString(key), Style::Plain, [this, number] {
                               unzipMode_ = number;
                               // Modes 0 and 1 unpack at once; 2 and 3 first ask for a password,
                               // titled with the first chosen archive's name.
                               if (number <= 1)
                                   decompress();
                               else
                                   askPassword(screen_.selectedRows().empty()
                                                   ? std::string()
                                                   : CommonUtil::getFileName(screen_.selectedRows().front()));
                           }});
    };
    mode("UnzipToCurrent", 0);
    mode("UnzipToNewFolder", 1);
    if (rar) {
        mode("UnzipToCurrentByPassword", 2);
        mode("UnZipToNewDirectoryByPassword", 3);
    }
    // Cancel clears the choice and leaves editing mode.
    entries.push_back({localizedString("Cancel"), Style::Cancel, [this] {
                           screen_.selectedRows().clear();
                           if (screen_.isEditing())
                               screen_.setEditing(false, false);
                       }});
    screen_.sheets().menu().showInView({}, std::move(entries), screen_.defaultTable().get());
}

void ArchiveFlow::askPassword(const std::string& archive) {
    // nullopt means the prompt was cancelled, so the choice is cleared and nothing is unpacked.
    screen_.gate().prompt(archive, [this](std::optional<std::string> typed) {
        if (typed)
            decompress(std::move(typed));
        else
            screen_.selectedRows().clear();
    });
}

void ArchiveFlow::decompress(std::optional<std::string> password) {
    // An empty password counts as none.
    if (password && password->empty())
        password.reset();
    screen_.clearWatcher();
    // 0 and 2 unpack into the shown folder, 1 and 3 into a new folder per archive.
    UnzipJob::Options options{screen_.fullFolderPath(), (unzipMode_ | 2) != 2, std::move(password)};
    screen_.startJob("Unzipping", UnzipJob(screen_.selectedRows(), std::move(options)),
                     [this](const UnzipJob::Result& result) {
                         if (!result.firstPlaced.empty())
                             screen_.setScrollToValue(result.firstPlaced);
                         // finish clears the choice first, so the archives that need a password
                         // must be chosen again after it.
                         finish(result.message, result.cancelled, result.notices);
                         // A wrong or missing password asks again for the archives that need one.
                         if (!result.cancelled && !result.needPassword.empty()) {
                             screen_.selectedRows() = result.needPassword;
                             askPassword(CommonUtil::getFileName(result.needPassword.front()));
                         }
                     });
}

} // namespace vx::browser
