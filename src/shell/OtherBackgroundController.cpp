/*
 * Adapts the background picture screen to the custom background. Its pictures live in the
 * directory FileOpertion reports, and its list comes from CommonUtil. Saving needs both variants
 * from preparePictureVariants and writes them under fixed names, so each save overwrites the
 * previous files. It then records the portrait path, posts the change notification for other
 * screens, and refreshes the list, the shown background and the table. Deleting also posts the
 * notification and then hands on to the base class.
 */
#include "shell/OtherBackgroundController.hpp"

#include "common/CommonUtil.hpp"
#include "common/FileOpertion.hpp"
#include "common/Settings.hpp"
#include "common/SettingsKeys.hpp"
#include "platform/foundation/NotificationCenter.hpp"
#include "platform/foundation/StringTable.hpp"
#include "platform/ui/ScreenRegistry.hpp"
#include "shell/CommonUtil.hpp"
#include "shell/MessageUtil.hpp"

namespace vx::shell {

using namespace platform::ui;
using platform::foundation::localizedString;
using platform::foundation::NotificationCenter;

OtherBackgroundController::OtherBackgroundController(std::string nibName)
    : BackgroundBaseController(std::move(nibName)) {}

void OtherBackgroundController::registerScreens() {
    // The registry calls this factory with the nib name to build the screen from.
    ScreenRegistry::shared().registerScreen(std::string(kNibName), [](const std::string& nibName) {
        return std::make_shared<OtherBackgroundController>(nibName);
    });
}

std::string OtherBackgroundController::pictureDirectory() const {
    return FileOpertion::GetOtherBackgroundDirectory();
}

void OtherBackgroundController::getPictures() {
    setContentArray(vx::CommonUtil::getOtherBackgroundArray());
}

bool OtherBackgroundController::saveImage(const ImagePtr& image) {
    const auto variants = preparePictureVariants(image);
    // When no variants can be prepared, nothing is written and no alert is raised here.
    if (!variants)
        return false;
    const std::string folder = pictureDirectory();
    // The folder is created before either write, so the first save does not depend on it already
    // existing.
    FileOpertion::createDirectory(folder);
    // The key is stored only once both forms are on disk, so it never names a picture that is not there.
    if (!writePicture(variants->portrait, folder, std::string(kPortraitName)) ||
        !writePicture(variants->landscape, folder, std::string(kLandscapeName))) {
        MessageUtil::alertMsg(localizedString("PictureNotSaved"));
        return false;
    }
    // The stored name is the full portrait path, for example folder + "/Default1.png".
    CommonUtil::saveOtherBackgroundName(folder + "/" + std::string(kPortraitName));
    NotificationCenter::defaultCenter().postNotification(
        std::string(keys::MFOtherBackgroundChangeNotification));
    getPictures();
    setBackgroundImage();
    // The table view may not exist yet, so the reload is skipped when it is null.
    if (defaultTableView())
        defaultTableView()->reloadData();
    return true;
}

void OtherBackgroundController::deleteFileWithIndexPath(const IndexPath& indexPath) {
    if (const auto entry = entryAt(indexPath)) {
        // Only a name inside the picture directory leads to removing a stored image.
        if (storedPictureInside(pictureDirectory(), *entry)) {
            CommonUtil::removeOtherBackgroundImage(*entry);
        } else {
            // A stored name that points elsewhere is forgotten, but nothing there is deleted.
            settings::forgetOtherBackgroundName();
        }
    }
    // The notification goes out even when no entry exists at the index path.
    NotificationCenter::defaultCenter().postNotification(
        std::string(keys::MFOtherBackgroundChangeNotification));
    // The base class's own deletion handling runs after the stored name has been dealt with.
    BackgroundBaseController::deleteFileWithIndexPath(indexPath);
}

} // namespace vx::shell
