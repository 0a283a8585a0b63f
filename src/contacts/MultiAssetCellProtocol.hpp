#pragma once

namespace vx {

class MultiAsset;

// What a tile and its row ask of the screen that shows them.
class MultiAssetCellProtocol {
public:
    virtual ~MultiAssetCellProtocol() = default;
    virtual unsigned colsNumber() const = 0;
    virtual bool isCurrentEditing() const = 0;
    virtual void viewCurrentCell(MultiAsset& tile) = 0;
    virtual float getTableViewCellWidth() const = 0;
    virtual bool isCanEdit() const = 0;
    // Optional: answered only by screens whose answersCheckCurrentCell() is true.
    virtual bool answersCheckCurrentCell() const { return false; }
    virtual void checkCurrentCell(MultiAsset& /*tile*/) {}
};

} // namespace vx
