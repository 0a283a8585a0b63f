#include "framework/image/UExtension.hpp"

#include "framework/image/OrientationTransform.hpp"
#include "platform/graphics/Canvas.hpp"
#include "platform/ui/ImageView.hpp"
#include "platform/ui/View.hpp"

namespace vx::image {

using platform::graphics::Canvas;
using platform::graphics::Image;
using platform::ui::View;

ImagePtr UExtension::rotate(const Image& image, int orientation) {
    if (orientation < 1 || orientation > 7)
        return nullptr;
    const double w = image.pixelWidth(), h = image.pixelHeight();
    const auto canvasSize = OrientationTransform::canvas(orientation, w, h);
    auto canvas = Canvas::create(static_cast<int>(canvasSize.width), static_cast<int>(canvasSize.height),
                                 Canvas::Origin::TopLeft);
    if (!canvas)
        return nullptr;
    if (OrientationTransform::isTransposed(orientation)) {
        canvas->scale(-1, 1);
        canvas->translate(-h, 0);
    } else {
        canvas->scale(1, -1);
        canvas->translate(0, -h);
    }
    const auto t = OrientationTransform::transform(orientation, w, h);
    canvas->concat(t.a, t.b, t.c, t.d, t.tx, t.ty);
    canvas->drawBitmap(image, 0, 0, w, h);
    return canvas->image();
}

namespace {

void render(Canvas& canvas, View& view, double alpha) {
    const double a = alpha * view.alpha();
    const auto bg = view.backgroundColor();
    const auto b = view.bounds();
    if (bg.alpha > 0)
        canvas.fillRect(0, 0, b.width(), b.height(), {bg.red, bg.green, bg.blue, bg.alpha * a});
    if (auto* imageView = dynamic_cast<platform::ui::ImageView*>(&view); imageView && imageView->image())
        canvas.drawImage(*imageView->image(), 0, 0, b.width(), b.height());
    for (const auto& sub : view.subviews()) {
        if (sub->isHidden() || sub->alpha() <= 0)
            continue;
        canvas.save();
        canvas.translate(sub->frame().x() - b.x(), sub->frame().y() - b.y());
        render(canvas, *sub, a);
        canvas.restore();
    }
}

} // namespace

ImagePtr UExtension::imageFromView(View& view) {
    auto canvas = Canvas::create(static_cast<int>(view.bounds().width()),
                                 static_cast<int>(view.bounds().height()), Canvas::Origin::TopLeft);
    if (!canvas)
        return nullptr;
    const bool hidden = view.isHidden();
    view.setHidden(false);
    render(*canvas, view, 1.0);
    view.setHidden(hidden);
    return canvas->image();
}

} // namespace vx::image
