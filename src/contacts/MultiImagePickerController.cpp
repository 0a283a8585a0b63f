/*
 * Builds and runs the photo multi-picker: a navigation controller whose root is the album screen.
 * create wires the album screen back to the picker and sets the delegate. selectedAssets and
 * cancelImagePicker report to the delegate and hold a strong reference to the picker while they do
 * so.
 */
#include "contacts/MultiImagePickerController.hpp"

#include "contacts/MultiAlbumPickerController.hpp"
#include "platform/foundation/Log.hpp"

namespace vx {

using platform::foundation::log;
using platform::foundation::LogLevel;

std::shared_ptr<MultiImagePickerController>
MultiImagePickerController::create(MultiImagePickerControllerDelegate* delegate) {
    // The album screen is owned by the navigation stack and gets only a raw back pointer to the
    // picker.
    auto albums = std::make_shared<MultiAlbumPickerController>();
    auto picker = std::make_shared<MultiImagePickerController>(albums);
    albums->setParent(picker.get());
    picker->setDelegate(delegate);
    return picker;
}

MultiImagePickerController::MultiImagePickerController(std::shared_ptr<platform::ui::ViewController> root)
    : NavigationController(std::move(root)) {}

MultiImagePickerController::~MultiImagePickerController() {
    log(LogLevel::Debug, "deallocing MultiImagePickerController");
}

MultiAlbumPickerController* MultiImagePickerController::albumPicker() const {
    // Null when the stack is empty or its root is not an album screen.
    return viewControllers().empty() ? nullptr
                                     : dynamic_cast<MultiAlbumPickerController*>(viewControllers().front().get());
}

void MultiImagePickerController::selectedAssets(const std::vector<AssetPtr>& assets) {
    // The presenter may hold the last reference; the delegate still needs this picker.
    auto self = std::static_pointer_cast<MultiImagePickerController>(shared_from_this());
    // The stack is unwound to the album list and the modal is dismissed before the delegate hears
    // of the result, all without animation.
    if (!viewControllers().empty())
        popToViewController(viewControllers().front().get(), false);
    if (auto* presenter = presentingViewController())
        presenter->dismissModalViewControllerAnimated(false);
    if (delegate_)
        delegate_->multiImagePickerController(*this, assets);
}

void MultiImagePickerController::cancelImagePicker() {
    // Keeps the picker alive through the delegate call, as in selectedAssets.
    auto self = std::static_pointer_cast<MultiImagePickerController>(shared_from_this());
    if (delegate_)
        delegate_->multiImagePickerControllerDidCancel(*this);
}

void MultiImagePickerController::didReceiveMemoryWarning() {
    log(LogLevel::Info, "Multi Image Picker received memory warning!!!");
    NavigationController::didReceiveMemoryWarning();
}

} // namespace vx
