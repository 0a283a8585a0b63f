/*
 * Sizes a view to its image and draws the image placed in its bounds by content mode.
 */
#include "platform/ui/ImageView.hpp"

#include "platform/graphics/Image.hpp"
#include "platform/ui/Painter.hpp"

#include <algorithm>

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

Rect ImageView::placeImage(Size image, Rect box, ContentMode mode) {
    // An empty image size returns the box itself, which also avoids dividing by zero below.
    if (image.width <= 0 || image.height <= 0)
        return box;
    switch (mode) {
    case ContentMode::ScaleAspectFit:
    case ContentMode::ScaleAspectFill: {
        const double sx = box.width() / image.width, sy = box.height() / image.height;
        // A 200x100 image in a 100x100 box: fit scales by 0.5 to 100x50 at y 25; fill scales by 1
        // to 200x100 at x -50.
        const double s = mode == ContentMode::ScaleAspectFit ? std::min(sx, sy) : std::max(sx, sy);
        const double w = image.width * s, h = image.height * s;
        return {box.midX() - w / 2, box.midY() - h / 2, w, h};
    }
    case ContentMode::Center:
        return {box.midX() - image.width / 2, box.midY() - image.height / 2, image.width, image.height};
    case ContentMode::ScaleToFill:
    case ContentMode::Redraw:
        break;
    }
    return box;
}

void ImageView::draw(Painter& painter, Rect dirty) {
    View::draw(painter, dirty);
    if (!image_)
        return;
    const Rect b = bounds();
    painter.save();
    // Fill and Center can overflow the bounds, so drawing is clipped, inside save/restore so the
    // clip ends with this call.
    painter.clipRect(b);
    painter.drawImage(*image_, placeImage({image_->width(), image_->height()}, b, contentMode()));
    painter.restore();
}

} // namespace vx::platform::ui
