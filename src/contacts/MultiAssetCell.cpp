/*
 * Table row that holds one line of MultiAsset tiles. Tiles are spaced evenly across the width the
 * delegate reports, for its column count, and are placed again on every layout. Tiles move between
 * rows when rows are reused, so setAssets detaches only the tiles still in this row. Each tile
 * gets its tap and hold recognisers once, the first time it is added.
 */
#include "contacts/MultiAssetCell.hpp"

#include "contacts/MultiAssetCellProtocol.hpp"
#include "platform/ui/GestureRecognizer.hpp"

#include <algorithm>

namespace vx {

using namespace platform::ui;

namespace {
constexpr float kMinimumGap = 4;
}

MultiAssetCell::MultiAssetCell(std::vector<std::shared_ptr<MultiAsset>> assets, std::string reuseIdentifier,
                               MultiAssetCellProtocol* pdelegate)
    : TableViewCell(TableViewCellStyle::Default, std::move(reuseIdentifier)), rowAssets_(std::move(assets)),
      delegate_(pdelegate) {
    addAssetsView();
}

void MultiAssetCell::setAssets(std::vector<std::shared_ptr<MultiAsset>> assets) {
    // A tile already moved into another row stays there; only tiles still in this row are removed.
    for (const auto& tile : rowAssets_)
        if (tile->superview() == this)
            tile->removeFromSuperview();
    rowAssets_ = std::move(assets);
    addAssetsView();
}

double MultiAssetCell::tileX(double width, unsigned columns, std::size_t index) {
    // With zero columns every tile goes to x 0.
    if (columns == 0)
        return 0;
    const float n = static_cast<float>(columns);
    const float edge = static_cast<float>(MultiAsset::kEdge);
    // The row is never narrower than the tiles plus the minimum gaps. Example: width 320 with 4
    // columns gives 4·75 + 5·4 = 320, a gap of (320 − 300)/5 = 4 and x = 4, 83, 162, 241. Width
    // 300 is raised to 320, so the tiles run past the edge rather than overlap.
    const float rowWidth = std::max(static_cast<float>(width), n * edge + (n + 1) * kMinimumGap);
    const float gap = (rowWidth - n * edge) / (n + 1);
    return gap + static_cast<float>(index) * (edge + gap);
}

void MultiAssetCell::placeTiles() {
    // Without a delegate the tiles keep their old frames.
    if (!delegate_)
        return;
    const double width = delegate_->getTableViewCellWidth();
    const unsigned columns = delegate_->colsNumber();
    for (std::size_t i = 0; i < rowAssets_.size(); ++i)
        rowAssets_[i]->setFrame({tileX(width, columns, i), kTop, MultiAsset::kEdge, MultiAsset::kEdge});
}

void MultiAssetCell::addAssetsView() {
    placeTiles();
    for (const auto& tile : rowAssets_) {
        // A tile comes back into a reused row many times; a second recogniser would make one tap
        // toggle it twice, so it gets one for its life.
        if (!tile->hasTapRecognizer()) {
            std::weak_ptr<MultiAsset> weak = tile;
            tile->addGestureRecognizer(std::make_shared<TapGestureRecognizer>([weak](GestureRecognizer&) {
                // The recogniser belongs to the tile, so it holds the tile only weakly to keep the
                // tile from owning itself. A tap that ends a hold is consumed by takeHeld and
                // toggles nothing.
                if (auto strong = weak.lock(); strong && !strong->takeHeld())
                    strong->toggleSelection();
            }));
            tile->addGestureRecognizer(
                std::make_shared<LongPressGestureRecognizer>([weak](GestureRecognizer& hold) {
                    // Only the Began state opens the item, so one hold views it once rather than
                    // on every state change.
                    if (auto strong = weak.lock(); strong && hold.state() == GestureState::Began)
                        strong->viewItem();
                }));
        }
        tile->loadThumbnailIfNeeded();
        addSubview(tile);
    }
}

void MultiAssetCell::layoutSubviews() {
    TableViewCell::layoutSubviews();
    // Placed again after the base layout, in case the reported width has changed.
    placeTiles();
}

} // namespace vx
