#pragma once

#include "platform/ui/ImageView.hpp"
#include "platform/ui/ViewController.hpp"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace vx::platform::ui {

class ImagePickerController;

enum class ImagePickerControllerSourceType { PhotoLibrary = 0, Camera = 1, SavedPhotosAlbum = 2 };

// What the user picked. A picture that could not be decoded arrives with no image.
struct ImagePickerMediaInfo {
    ImagePtr originalImage;
    ImagePtr editedImage;
};

class ImagePickerControllerDelegate {
public:
    virtual ~ImagePickerControllerDelegate() = default;
    virtual void imagePickerController(ImagePickerController&, const ImagePickerMediaInfo&) {}
    virtual void imagePickerControllerDidCancel(ImagePickerController&) {}
};

// The screen that lets the user choose a picture from a source. Headless: a host (or a test) answers
// for the user with pickImage / pickImageData / cancel, and the delegate hears of it; the picker never
// dismisses itself.
class ImagePickerController : public ViewController {
public:
    using SourceType = ImagePickerControllerSourceType;

    ImagePickerController() = default;

    // The photo library and the saved-photos album are there unless a host says otherwise; no camera.
    static bool isSourceTypeAvailable(SourceType type);
    static void setSourceTypeAvailable(SourceType type, bool available);

    SourceType sourceType() const { return sourceType_; }
    void setSourceType(SourceType type) { sourceType_ = type; }
    ImagePickerControllerDelegate* delegate() const { return delegate_; }
    void setDelegate(ImagePickerControllerDelegate* delegate) { delegate_ = delegate; }

    // A host with a chooser of its own (the desktop's file chooser) shows it in place of this screen:
    // told each time a picker appears, it answers later through pickImageData or cancel. Main thread.
    static void setHostChooser(std::function<void(ImagePickerController&)> chooser);
    void viewDidAppear(bool animated) override;

    void pickImage(ImagePtr original, ImagePtr edited = nullptr);
    // The picture's file bytes, decoded here; bytes that are no picture give no image.
    void pickImageData(const std::vector<std::uint8_t>& bytes);
    void cancel();

private:
    SourceType sourceType_ = SourceType::PhotoLibrary;
    ImagePickerControllerDelegate* delegate_ = nullptr;
};

} // namespace vx::platform::ui
