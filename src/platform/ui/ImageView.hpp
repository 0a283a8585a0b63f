#pragma once

#include "platform/ui/View.hpp"

#include <memory>

namespace vx::platform::graphics {
class Image;
}

namespace vx::platform::ui {

using ImagePtr = std::shared_ptr<const graphics::Image>;

class ImageView : public View {
public:
    explicit ImageView(Rect frame = {});
    // A view the size of the image showing it.
    explicit ImageView(ImagePtr image);
    std::string className() const override { return "UIImageView"; }
    AccessibilityRole defaultAccessibilityRole() const override { return AccessibilityRole::Image; }

    const ImagePtr& image() const { return image_; }
    void setImage(ImagePtr image) {
        image_ = std::move(image);
        displayChanged();
    }
    const ImagePtr& highlightedImage() const { return highlighted_; }
    void setHighlightedImage(ImagePtr image) { highlighted_ = std::move(image); }

    Size sizeThatFits(Size size) const override;
    void draw(Painter& painter, Rect dirty) override;
    // Where an image of that size lies in a box for a content mode.
    static Rect placeImage(Size image, Rect box, ContentMode mode);

private:
    ImagePtr image_;
    ImagePtr highlighted_;
};

} // namespace vx::platform::ui
