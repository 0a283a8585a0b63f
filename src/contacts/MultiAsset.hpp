#pragma once

#include "platform/photos/Asset.hpp"
#include "platform/ui/ImageView.hpp"
#include "platform/ui/View.hpp"

#include <memory>
#include <utility>

namespace vx {

class MultiAssetCellProtocol;

// The square tile of one library item in the picker's grid; chosen exactly while its overlay shows.
class MultiAsset : public platform::ui::View {
public:
    static constexpr double kEdge = 75;

    explicit MultiAsset(std::shared_ptr<platform::photos::Asset> asset);

    const std::shared_ptr<platform::photos::Asset>& asset() const { return asset_; }
    platform::ui::ImageView* assetImageView() const { return assetImageView_.get(); }
    platform::ui::ImageView* overlayView() const { return overlayView_.get(); }
    // The duration label of a video; null for photos and for videos without a duration.
    platform::ui::View* durationLabel() const { return durationLabel_; }
    platform::ui::View* videoFlagView() const { return videoFlag_; }

    void* parent() const { return parent_; }
    void setParent(void* parent) { parent_ = parent; }
    MultiAssetCellProtocol* delegate() const { return delegate_; }
    void setDelegate(MultiAssetCellProtocol* delegate) { delegate_ = delegate; }

    bool selected() const;
    void setSelected(bool selected);
    void setOverlayViewVisible(bool visible);
    void toggleSelection();
    // A hold on the tile: its delegate views the item (the tap that ends the hold chooses nothing).
    void viewItem();
    // True once after a hold, for the tap that ends it.
    bool takeHeld() { return std::exchange(held_, false); }

    // Decodes the thumbnail the first time the tile is laid out in a row, so that opening a large
    // album does not decode pictures of rows that are never shown; the placeholder when it cannot.
    void loadThumbnailIfNeeded();
    bool hasTapRecognizer() const { return !gestureRecognizers().empty(); }

private:
    void addVideoView();
    void addVideoDuration(double seconds);

    std::shared_ptr<platform::photos::Asset> asset_;
    std::shared_ptr<platform::ui::ImageView> assetImageView_;
    std::shared_ptr<platform::ui::ImageView> overlayView_;
    platform::ui::View* durationLabel_ = nullptr;
    platform::ui::View* videoFlag_ = nullptr;
    void* parent_ = nullptr;
    MultiAssetCellProtocol* delegate_ = nullptr;
    bool thumbnailLoaded_ = false;
    bool held_ = false;
};

} // namespace vx
