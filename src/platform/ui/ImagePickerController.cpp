/*
 * Keeps process-wide source availability and a host chooser, and passes the host's answers on to
 * the delegate.
 */
#include "platform/ui/ImagePickerController.hpp"

#include "platform/graphics/Image.hpp"

#include <atomic>

namespace vx::platform::ui {

namespace {

// Atomic flags let availability be read and set from any thread; a type that is neither camera nor
// album maps to the library flag.
std::atomic<bool>& availability(ImagePickerControllerSourceType type) {
    static std::atomic<bool> library{true};
    static std::atomic<bool> camera{false};
    static std::atomic<bool> album{true};
    switch (type) {
    case ImagePickerControllerSourceType::Camera:
        return camera;
    case ImagePickerControllerSourceType::SavedPhotosAlbum:
        return album;
    case ImagePickerControllerSourceType::PhotoLibrary:
        break;
    }
    return library;
}

// A function-local static, shared by every picker.
std::function<void(ImagePickerController&)>& hostChooser() {
    static std::function<void(ImagePickerController&)> chooser;
    return chooser;
}

} // namespace

void ImagePickerController::setHostChooser(std::function<void(ImagePickerController&)> chooser) {
    hostChooser() = std::move(chooser);
}

void ImagePickerController::viewDidAppear(bool animated) {
    ViewController::viewDidAppear(animated);
    // Runs after the base appearance work on each appearance, so a picker shown again asks the
    // host again.
    if (hostChooser())
        hostChooser()(*this);
}

bool ImagePickerController::isSourceTypeAvailable(SourceType type) {
    return availability(type).load();
}

void ImagePickerController::setSourceTypeAvailable(SourceType type, bool available) {
    availability(type).store(available);
}

void ImagePickerController::pickImage(ImagePtr original, ImagePtr edited) {
    // Without a delegate the pick is dropped.
    if (delegate_)
        delegate_->imagePickerController(*this, ImagePickerMediaInfo{std::move(original), std::move(edited)});
}

void ImagePickerController::pickImageData(const std::vector<std::uint8_t>& bytes) {
    pickImage(graphics::Image::fromData(bytes));
}

void ImagePickerController::cancel() {
    if (delegate_)
        delegate_->imagePickerControllerDidCancel(*this);
}

} // namespace vx::platform::ui
