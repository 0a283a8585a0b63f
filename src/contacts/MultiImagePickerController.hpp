#pragma once

#include "contacts/MultiImagePickerControllerDelegate.hpp"
#include "platform/photos/Asset.hpp"
#include "platform/ui/NavigationController.hpp"

#include <memory>
#include <vector>

namespace vx {

class MultiAlbumPickerController;

// The photo-library multi-picker: its own navigation stack with the album list at the root.
class MultiImagePickerController : public platform::ui::NavigationController {
public:
    using AssetPtr = std::shared_ptr<platform::photos::Asset>;

    // The album screen, the picker around it and the delegate, wired as every caller needs them.
    static std::shared_ptr<MultiImagePickerController> create(MultiImagePickerControllerDelegate* delegate);

    explicit MultiImagePickerController(std::shared_ptr<platform::ui::ViewController> root);
    ~MultiImagePickerController() override;

    MultiImagePickerControllerDelegate* delegate() const { return delegate_; }
    void setDelegate(MultiImagePickerControllerDelegate* delegate) { delegate_ = delegate; }
    MultiAlbumPickerController* albumPicker() const;

    void selectedAssets(const std::vector<AssetPtr>& assets);
    void cancelImagePicker();

    void didReceiveMemoryWarning() override;

private:
    MultiImagePickerControllerDelegate* delegate_ = nullptr;
};

} // namespace vx
