/*
 * Moves the chosen items (selectedRows) or a picker's output between the browser and other
 * subsystems: the Bluetooth transfer object, the mail composer, BrowserServices for the photo
 * library and address book, and the photo and camera pickers. Longer work runs as the screen's
 * jobs, whose answers update the listing and show a message. Imports into the shown folder pause
 * its watcher with clearWatcher and resume it with loadWatcher. Callbacks from BrowserServices
 * check a weak pointer to the screen before touching it. For the camera, the flow is the picker's
 * delegate and detaches itself on either outcome.
 */
#include "browser/ImportFlow.hpp"

#include "browser/FileManagerController.hpp"
#include "browser/PictureJob.hpp"
#include "common/CommonUtil.hpp"
#include "platform/foundation/StringTable.hpp"
#include "platform/foundation/WorkerThread.hpp"
#include "shell/BluetoothTransferDelegate.hpp"
#include "shell/IAppDelegate.hpp"

namespace vx::browser {

namespace ui = platform::ui;
using platform::foundation::localizedString;
using platform::foundation::WorkerThread;

void ImportFlow::sendViaBluetooth() {
    auto* app = shell::IAppDelegate::sharedAppDelegate();
    auto* transfer = app ? app->transferDelete() : nullptr;
    // Without an app delegate or transfer object, or when the Bluetooth check fails, nothing is
    // sent and the selection stays.
    if (!transfer || !transfer->checkBluetoothStatus())
        return;
    transfer->startUploadFiles(screen_.selectedRows());
    // Sent: nothing stays chosen, in sight or scrolled away, to go again with the next Send.
    if (screen_.isEditing()) {
        // In editing mode, leaving it is all that is done here.
        screen_.setEditing(false, false);
        return;
    }
    // Outside editing, the chosen list is emptied and the table's highlighted row is deselected
    // without animation.
    screen_.selectedRows().clear();
    if (const auto& table = screen_.defaultTable())
        if (const auto selected = table->indexPathForSelectedRow())
            table->deselectRow(*selected, false);
}

void ImportFlow::emailFiles() {
    // The composer is made only once the gate grants the chosen rows' locks; it is kept as a
    // member, and a new request replaces the previous one.
    screen_.gate().lockGate(screen_.selectedRows(), [this] {
        email_ = std::make_unique<shell::UEmail>(&screen_);
        email_->emailFile(screen_.selectedRows());
    });
}

void ImportFlow::importIntoPhotoLibrary() {
    // The watcher stays paused until the finish callback, which resumes it only if the screen
    // still exists.
    screen_.clearWatcher();
    screen_.startAnimating();
    std::weak_ptr<ui::ViewController> weak = screen_.weak_from_this();
    BrowserServices::shared().importFilesToLibrary(
        screen_.selectedRows(),
        [this, weak](const std::string& status) {
            if (!weak.expired())
                screen_.updateAnimating(status);
        },
        [this, weak] {
            if (weak.expired())
                return;
            screen_.selectedRows().clear();
            screen_.setEditingObject(false);
            screen_.stopAnimating();
            screen_.loadWatcher();
        });
}

void ImportFlow::importIntoAddressBook() {
    screen_.runJob(
        {},
        [files = screen_.selectedRows()](WorkerThread&, JobProgress& progress) {
            progress.begin(files.size());
            return BrowserServices::shared().vcfFilesIntoAddressBook(files, &progress);
        },
        [this](const std::vector<std::string>& failed) {
            // Editing is left only for an answer that was not cancelled; the message is shown
            // either way. For failures a.vcf and b.vcf the text is the localized "Failure", then
            // CRLF, then "a.vcf; b.vcf; ".
            if (!screen_.jobs().answerIsCancelled())
                screen_.setEditingObject(false);
            std::string message;
            if (failed.empty()) {
                message = localizedString("Successfully");
            } else {
                message = localizedString("Failure") + "\r\n";
                for (const auto& path : failed)
                    message += CommonUtil::getFileName(path) + "; ";
            }
            screen_.showMessage(message);
            screen_.stopAnimating();
        });
}

void ImportFlow::openPhotoLibrary() {
    std::weak_ptr<ui::ViewController> weak = screen_.weak_from_this();
    // The picker is dismissed first; nothing is imported when no photos were picked or there is no
    // export function.
    auto picker = BrowserServices::shared().makePhotoPicker([this, weak](PickedPhotos photos) {
        if (weak.expired())
            return;
        if (screen_.modalViewController())
            screen_.dismissModalViewControllerAnimated(true);
        if (photos.count == 0 || !photos.exportTo)
            return;
        importPhotos(std::move(photos));
    });
    // A null picker means nothing is presented.
    if (picker)
        screen_.presentModalViewController(picker, true);
}

void ImportFlow::importPhotos(PickedPhotos photos) {
    screen_.clearWatcher();
    screen_.runJob(
        {},
        [photos = std::move(photos), folder = screen_.fullFolderPath()](WorkerThread&,
                                                                        JobProgress& progress) {
            progress.begin(photos.totalSize);
            return photos.exportTo(folder, &progress);
        },
        [this](const std::vector<std::string>& paths) {
            // The listing scrolls to the first written item, and written paths that match a shown
            // search result join it; otherwise the listing is reloaded.
            if (!paths.empty())
                screen_.setScrollToValue(paths.front());
            screen_.stopAnimating();
            screen_.search().addOrReload(paths, {});
            screen_.showMessage(localizedString("ImportedSuccessfully"));
            screen_.loadWatcher();
        });
}

void ImportFlow::openCamera() {
    // With no camera available, nothing happens.
    if (!ui::ImagePickerController::isSourceTypeAvailable(ui::ImagePickerControllerSourceType::Camera))
        return;
    auto picker = std::make_shared<ui::ImagePickerController>();
    picker->setSourceType(ui::ImagePickerControllerSourceType::Camera);
    picker->setDelegate(this);
    screen_.presentModalViewController(picker, true);
}

void ImportFlow::imagePickerController(ui::ImagePickerController& picker,
                                       const ui::ImagePickerMediaInfo& info) {
    // The picker is detached from this flow before it is dismissed.
    picker.setDelegate(nullptr);
    if (screen_.modalViewController())
        screen_.dismissModalViewControllerAnimated(true);
    screen_.clearWatcher();
    // PictureJob writes the shot's original image into the shown folder, and the clipboard is
    // given the written paths.
    screen_.startJob({}, PictureJob(screen_.fullFolderPath(), {}, {info.originalImage}),
                     [this](const std::vector<std::string>& written) {
                         screen_.clipboard().picturesSaved(written);
                         screen_.showMessage(localizedString("ImportedSuccessfully"));
                     });
}

void ImportFlow::imagePickerControllerDidCancel(ui::ImagePickerController& picker) {
    picker.setDelegate(nullptr);
    if (screen_.modalViewController())
        screen_.dismissModalViewControllerAnimated(true);
}

} // namespace vx::browser
