#pragma once

#include "contacts/MultiAsset.hpp"
#include "platform/ui/TableViewCell.hpp"

#include <memory>
#include <string>
#include <vector>

namespace vx {

class MultiAssetCellProtocol;

// One row of the picker's grid: up to colsNumber tiles side by side.
class MultiAssetCell : public platform::ui::TableViewCell {
public:
    static constexpr double kTop = 2;

    MultiAssetCell(std::vector<std::shared_ptr<MultiAsset>> assets, std::string reuseIdentifier,
                   MultiAssetCellProtocol* pdelegate);

    const std::vector<std::shared_ptr<MultiAsset>>& rowAssets() const { return rowAssets_; }
    MultiAssetCellProtocol* delegate() const { return delegate_; }
    void setDelegate(MultiAssetCellProtocol* delegate) { delegate_ = delegate; }

    // Takes another row's tiles (a reused cell): the previous tiles leave the cell first.
    void setAssets(std::vector<std::shared_ptr<MultiAsset>> assets);
    void setRowAssetsDelete() {}
    void layoutSubviews() override;

    // The x of the i-th tile for a row of `width` with `columns` tiles. Rows narrower than the
    // columns need (a six-column grid in a 320-point row) are widened so that tiles never overlap.
    static double tileX(double width, unsigned columns, std::size_t index);

private:
    void addAssetsView();
    void placeTiles();

    std::vector<std::shared_ptr<MultiAsset>> rowAssets_;
    MultiAssetCellProtocol* delegate_ = nullptr;
};

} // namespace vx
