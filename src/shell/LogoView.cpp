/*
 * Builds the header from an image view holding the bundled icon and a bold label showing the title
 * and version, both found again later by their tags. Every frame is computed from the view's
 * current bounds. The image sits at a fixed left margin and is centred vertically; the label
 * starts after the image plus padding and takes the remaining width. layoutSubviews recomputes the
 * image frame before the label's, because the label frame is read from the image view.
 */
#include "shell/LogoView.hpp"

#include "platform/graphics/Image.hpp"
#include "platform/ui/Application.hpp"
#include "shell/SoftUtil.hpp"

namespace vx::shell {

using namespace platform::ui;

LogoView::LogoView(Rect frame) : View(frame), image_(platform::graphics::Image::imageNamed("Icon.png")) {
    auto imageView = std::make_shared<ImageView>(getImageFrame());
    imageView->setTag(imageTag);
    imageView->setImage(getImage());
    addSubview(imageView);
    // The image view is already a subview at this point, which getLabelFrame needs because it
    // finds the image view by tag.
    auto label = std::make_shared<Label>(getLabelFrame());
    label->setTag(labelTag);
    label->setAutoresizingMask(FlexibleWidth | FlexibleRightMargin);
    label->setTextAlignment(TextAlignment::Left);
    label->setFont(Font::boldSystemFont(Application::sharedApplication().isPad() ? 22 : 18));
    label->setBackgroundColor(Color::clear());
    label->setText(SoftUtil::soft_title_version());
    addSubview(label);
}

double LogoView::startX() const {
    return Application::sharedApplication().isPad() ? 44 : 10;
}

double LogoView::startY() const {
    const double imageHeight = image_ ? image_->height() : 0;
    // Example: a bounds height of 80 with a 57-high image gives (80 - 57) * 0.5 = 11.5. An image
    // as tall as the view or taller gives 0, so the image never moves above the top edge.
    return bounds().height() > imageHeight ? (bounds().height() - imageHeight) * 0.5 : 0;
}

ImagePtr LogoView::getImage() const {
    return image_;
}

ImageView* LogoView::getImageView() {
    return dynamic_cast<ImageView*>(viewWithTag(imageTag));
}

Label* LogoView::getLabel() {
    return dynamic_cast<Label*>(viewWithTag(labelTag));
}

Rect LogoView::getImageFrame() const {
    return {startX(), startY(), image_ ? image_->width() : 0, image_ ? image_->height() : 0};
}

Rect LogoView::getLabelFrame() {
    ImageView* imageView = getImageView();
    // Without the image view, the label is placed from a default Rect.
    const Rect f = imageView ? imageView->frame() : Rect();
    const double x = f.x() + f.width() + paddingLeft();
    // Example: an image at x 10 that is 57 wide gives x = 10 + 57 + 10 = 77, and in a 320-wide
    // view the label is 243 wide.
    return {x, startY(), bounds().width() - x, f.height()};
}

void LogoView::layoutSubviews() {
    View::layoutSubviews();
    if (auto* imageView = getImageView())
        imageView->setFrame(getImageFrame());
    if (auto* label = getLabel())
        label->setFrame(getLabelFrame());
}

} // namespace vx::shell
