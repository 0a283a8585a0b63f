/*
 * Manages the player's background pictures. Each picture is stored as a numbered pair of files,
 * "Default<N>.png" and "Landscape-Default<N>.png". Saving finds a free number, writes both forms,
 * records the portrait path in the stored list and refreshes the inherited list and table.
 * Deleting removes a stored file or just forgets a name that points elsewhere, then lets the base
 * class drop the row. A background-change notification is posted only when the list goes from
 * empty to one entry or from one entry to empty.
 */
#include "shell/PlayBackgroundController.hpp"

#include "common/CommonUtil.hpp"
#include "common/FileOpertion.hpp"
#include "common/PathPrimitives.hpp"
#include "common/Settings.hpp"
#include "common/SettingsKeys.hpp"
#include "platform/foundation/NotificationCenter.hpp"
#include "platform/foundation/StringTable.hpp"
#include "platform/ui/ScreenRegistry.hpp"
#include "shell/CommonUtil.hpp"
#include "shell/MessageUtil.hpp"

#include <algorithm>
#include <filesystem>

namespace vx::shell {

using namespace platform::ui;
using platform::foundation::localizedString;
using platform::foundation::NotificationCenter;

PlayBackgroundController::PlayBackgroundController(std::string nibName)
    : BackgroundBaseController(std::move(nibName)) {}

void PlayBackgroundController::registerScreens() {
    ScreenRegistry::shared().registerScreen(std::string(kNibName), [](const std::string& nibName) {
        return std::make_shared<PlayBackgroundController>(nibName);
    });
}

std::string PlayBackgroundController::portraitName(int number) {
    // For example, number 3 gives "Default3.png".
    return "Default" + std::to_string(number) + ".png";
}

std::string PlayBackgroundController::landscapeName(int number) {
    return "Landscape-Default" + std::to_string(number) + ".png";
}

// The base class uses this folder for the files of this picture list.
std::string PlayBackgroundController::pictureDirectory() const {
    return FileOpertion::GetPlayBackgroundDirectory();
}

void PlayBackgroundController::getPictures() {
    // The stored list is the source of truth for the pictures shown.
    setContentArray(vx::CommonUtil::getPlayBackgroundArray());
}

// For example, suppose files 1 and 2 exist and the list names only 2. Number 1 is unlisted, so
// both of its forms are deleted. Number 2 is listed and kept. Number 3 is free and is returned.
// The loop moves on after deleting, so a number freed this way is only reused on a later call.
int PlayBackgroundController::nextFreeNumber(const std::string& folder) {
    const auto stored = vx::CommonUtil::getPlayBackgroundArray();
    for (int number = 1;; ++number) {
        const std::string portrait = folder + "/" + portraitName(number);
        if (!somethingAt(portrait))
            return number;
        // With no stored list, or an empty one, occupied numbers are skipped and never deleted.
        if (!stored || stored->empty())
            continue;
        const bool listed = std::any_of(stored->begin(), stored->end(), [&](const std::string& entry) {
            // Entries are compared as full paths, so the list may hold names in any form that
            // `backgroundFullPath` resolves.
            return backgroundFullPath(entry) == portrait;
        });
        if (!listed) {
            FileOpertion::deleteFile(portrait);
            const std::string landscape = folder + "/" + landscapeName(number);
            if (somethingAt(landscape))
                FileOpertion::deleteFile(landscape);
        }
    }
}

bool PlayBackgroundController::saveImage(const ImagePtr& image) {
    const auto variants = preparePictureVariants(image);
    // When the image yields no portrait and landscape forms, nothing is written.
    if (!variants)
        return false;
    const std::string folder = pictureDirectory();
    FileOpertion::createDirectory(folder);
    const int number = nextFreeNumber(folder);
    // The count taken before the save tells whether this picture is the first one.
    const std::size_t before = contentArray() ? contentArray()->size() : 0;

    // A picture enters the list only with both of its forms on disk.
    const std::string portrait = folder + "/" + portraitName(number);
    if (!writePicture(variants->portrait, folder, portraitName(number))) {
        MessageUtil::alertMsg(localizedString("PictureNotSaved"));
        return false;
    }
    // If the landscape write fails, the portrait already written is deleted, so no half pair is
    // left on disk.
    if (!writePicture(variants->landscape, folder, landscapeName(number))) {
        FileOpertion::deleteFile(portrait);
        MessageUtil::alertMsg(localizedString("PictureNotSaved"));
        return false;
    }
    // Only the portrait path is recorded; the landscape file is found by its number.
    CommonUtil::savePlayBackgroundName(portrait);

    getPictures();
    // Listeners are told only when the first picture appears.
    if (before == 0)
        NotificationCenter::defaultCenter().postNotification(
            std::string(keys::MFPlayBackgroundChangeNotification));
    setBackgroundImage();
    if (defaultTableView())
        defaultTableView()->reloadData();
    return true;
}

void PlayBackgroundController::deleteFileWithIndexPath(const IndexPath& indexPath) {
    // When this count is 1, the deletion below empties the list, and listeners are notified.
    const std::size_t before = contentArray() ? contentArray()->size() : 0;
    if (const auto entry = entryAt(indexPath)) {
        // A file is deleted only when it lies inside the picture folder.
        if (storedPictureInside(pictureDirectory(), *entry))
            CommonUtil::removePlayBackgroundImage(*entry);
        else
            settings::forgetPlayBackgroundName(*entry); // names a file elsewhere: forgotten, nothing deleted
    }
    if (before == 1)
        NotificationCenter::defaultCenter().postNotification(
            std::string(keys::MFPlayBackgroundChangeNotification));
    // The base class then removes the row; the notification above has already been posted by this
    // point.
    BackgroundBaseController::deleteFileWithIndexPath(indexPath);
}

} // namespace vx::shell
