/*
 * Builds one grid tile for a library item. The tile has a kEdge-square picture, a video flag and a
 * duration label for videos, and a hidden overlay on top whose visibility is the tile's chosen
 * state. The thumbnail is decoded lazily, once. Taps and holds reach the MultiAssetCellProtocol
 * delegate, which decides whether a tap toggles the overlay or opens the item, and which hears of
 * each change in the chosen state.
 */
#include "contacts/MultiAsset.hpp"

#include "contacts/MultiAssetCellProtocol.hpp"
#include "contacts/UAudioCommonUtil.hpp"
#include "platform/graphics/Image.hpp"
#include "platform/ui/Label.hpp"

namespace vx {

using platform::graphics::Image;
using namespace platform::ui;

MultiAsset::MultiAsset(std::shared_ptr<platform::photos::Asset> asset)
    : View(Rect{}), asset_(std::move(asset)) {
    assetImageView_ = std::make_shared<ImageView>(Rect{0, 0, kEdge, kEdge});
    assetImageView_->setContentMode(ContentMode::ScaleToFill);
    addSubview(assetImageView_);
    if (asset_ && UAudioCommonUtil::isVideo(*asset_)) {
        addVideoView();
        // The duration label is added only when the asset reports a duration.
        if (const auto seconds = asset_->duration())
            addVideoDuration(*seconds);
    }
    // Added last, so the overlay sits above the picture, the flag and the label.
    overlayView_ = std::make_shared<ImageView>(Rect{0, 0, kEdge, kEdge});
    overlayView_->setImage(Image::imageNamed("Overlay.png"));
    overlayView_->setHidden(true);
    addSubview(overlayView_);
}

void MultiAsset::addVideoView() {
    auto flag = Image::imageNamed("video_flag.png");
    // A missing flag image gives a zero-height view at the bottom edge.
    const double height = flag ? flag->height() : 0;
    auto view = std::make_shared<ImageView>(Rect{0, kEdge - height, kEdge, height});
    view->setImage(std::move(flag));
    addSubview(view);
    videoFlag_ = view.get();
}

void MultiAsset::addVideoDuration(double seconds) {
    auto label = std::make_shared<Label>(Rect{25, 60, 50, 15});
    label->setBackgroundColor(Color::clear());
    label->setTextAlignment(TextAlignment::Center);
    label->setTextColor(Color::white(1));
    label->setShadowColor(Color::white(1));
    label->setFont(Font::systemFont(11));
    label->setText(UAudioCommonUtil::durationText(seconds));
    addSubview(label);
    durationLabel_ = label.get();
}

void MultiAsset::loadThumbnailIfNeeded() {
    if (thumbnailLoaded_)
        return;
    // Set before decoding, so a failed decode is never retried and the placeholder stays.
    thumbnailLoaded_ = true;
    std::shared_ptr<const Image> picture = asset_ ? asset_->thumbnail(static_cast<int>(kEdge)) : nullptr;
    if (!picture)
        picture = UAudioCommonUtil::getDefaultImage(false);
    assetImageView_->setImage(std::move(picture));
}

bool MultiAsset::selected() const {
    return !overlayView_->isHidden();
}

void MultiAsset::setSelected(bool selected) {
    overlayView_->setHidden(!selected);
}

void MultiAsset::setOverlayViewVisible(bool visible) {
    // When nothing changes the delegate is not called, so checkCurrentCell hears only of real
    // flips.
    if (selected() == visible)
        return;
    overlayView_->setHidden(!visible);
    if (delegate_ && delegate_->answersCheckCurrentCell())
        delegate_->checkCurrentCell(*this);
}

void MultiAsset::toggleSelection() {
    // Without a delegate a tap does nothing.
    if (!delegate_)
        return;
    // Toggles when editing is not allowed or is already under way. When editing is allowed but not
    // started, the tap opens the item instead.
    if (!delegate_->isCanEdit() || delegate_->isCurrentEditing()) {
        overlayView_->setHidden(!overlayView_->isHidden());
        if (delegate_->answersCheckCurrentCell())
            delegate_->checkCurrentCell(*this);
    } else {
        delegate_->viewCurrentCell(*this);
    }
}

void MultiAsset::viewItem() {
    // Set before the delegate call, so the tap that ends this hold is swallowed by takeHeld even
    // without a delegate.
    held_ = true;
    if (delegate_)
        delegate_->viewCurrentCell(*this);
}

} // namespace vx
