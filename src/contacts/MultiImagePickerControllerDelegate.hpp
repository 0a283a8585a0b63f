#pragma once

#include "platform/photos/Asset.hpp"

#include <memory>
#include <vector>

namespace vx {

class MultiImagePickerController;

// The receiver of the photo picker's result; both operations are optional.
class MultiImagePickerControllerDelegate {
public:
    virtual ~MultiImagePickerControllerDelegate() = default;
    // The chosen library items in the album's order; empty when nothing was chosen.
    virtual void multiImagePickerController(MultiImagePickerController& /*picker*/,
                                            const std::vector<std::shared_ptr<platform::photos::Asset>>&) {}
    virtual void multiImagePickerControllerDidCancel(MultiImagePickerController& /*picker*/) {}
};

} // namespace vx
