#include "platform/ui/ImageView.hpp"

#include "platform/graphics/Image.hpp"

namespace vx::platform::ui {

ImageView::ImageView(Rect frame) : View(frame) {
    setUserInteractionEnabled(false);
}

ImageView::ImageView(ImagePtr image)
    : View(image ? Rect(0, 0, image->width(), image->height()) : Rect()), image_(std::move(image)) {
    setUserInteractionEnabled(false);
}

Size ImageView::sizeThatFits(Size) const {
    return image_ ? Size{image_->width(), image_->height()} : Size{};
}

} // namespace vx::platform::ui
