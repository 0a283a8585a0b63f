#pragma once

#include "browser/BrowserServices.hpp"
#include "platform/ui/ImagePickerController.hpp"
#include "shell/UEmail.hpp"

#include <memory>

namespace vx::browser {

class FileManagerController;

// What the browser hands to other subsystems or brings in from them: the chosen items sent to the
// connected device, mailed, put into the photo library or the address book; photos and camera
// shots brought into the shown folder. The long parts run as the screen's jobs.
class ImportFlow : public platform::ui::ImagePickerControllerDelegate {
public:
    explicit ImportFlow(FileManagerController& screen) : screen_(screen) {}

    void sendViaBluetooth();
    // The chosen items' locks are asked for, then the mail composer opens with them.
    void emailFiles();
    void importIntoPhotoLibrary();
    void importIntoAddressBook();
    // The photo library's picker; what is picked is copied into the shown folder.
    void openPhotoLibrary();
    void importPhotos(PickedPhotos photos);
    // The camera, where a host offers one: the picture lands as "Picture.jpg" (then "Picture 2.jpg").
    void openCamera();

    void imagePickerController(platform::ui::ImagePickerController& picker,
                               const platform::ui::ImagePickerMediaInfo& info) override;
    void imagePickerControllerDidCancel(platform::ui::ImagePickerController& picker) override;

private:
    FileManagerController& screen_;
    std::unique_ptr<shell::UEmail> email_;
};

} // namespace vx::browser
