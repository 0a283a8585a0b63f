/*
 * Declares the album grid screen, which acts as its own table data source and delegate and as the
 * MultiAssetCellProtocol for its cells. parent_ and assetGroup_ are set by the album screen before
 * the view loads. multiAssets_ is the one list of tiles that rows, select-all, Done and the viewer
 * all read. The constants tie the select-all item's key and images, the footer label's tag and the
 * row and toolbar sizes to the code that uses them.
 */
#pragma once

#include "contacts/MultiAsset.hpp"
#include "contacts/MultiAssetCellProtocol.hpp"
#include "platform/photos/AssetsGroup.hpp"
#include "platform/ui/BarButtonItem.hpp"
#include "platform/ui/TableView.hpp"
#include "shell/BaseUIViewController.hpp"

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace vx {

class MultiAlbumPickerController;

// The grid of one album's items, four to a row; every tap chooses or releases an item, Done hands
// the chosen ones to the album screen.
class MultiAssetTablePicker : public shell::AppOtherUIViewController,
                              public platform::ui::TableViewDataSource,
                              public platform::ui::TableViewDelegate,
                              public MultiAssetCellProtocol {
public:
    using AssetPtr = std::shared_ptr<platform::photos::Asset>;
    // The key under which createToolBar stores the select-all item in toolDictionary_.
    static constexpr std::string_view kSelectAllKey = "ALLSELECT_ITEM";
    static constexpr std::string_view kSelectAllImage = "SelectAll.png";
    static constexpr std::string_view kDeselectAllImage = "DeselectAll.png";
    // The footer label's tag, which updatePhotoNumber uses to find the label again.
    static constexpr int kFooterLabelTag = 12222;
    // Every row has this fixed height, whatever the column count.
    static constexpr double kRowHeight = 79;
    // The bottom toolbar's height, taken off the table's height in viewDidLoad.
    static constexpr double kToolbarHeight = 44;

    MultiAssetTablePicker();
    ~MultiAssetTablePicker() override;

    MultiAlbumPickerController* parent() const { return parent_; }
    void setParent(MultiAlbumPickerController* parent) { parent_ = parent; }
    const std::shared_ptr<platform::photos::AssetsGroup>& assetGroup() const { return assetGroup_; }
    void setAssetGroup(std::shared_ptr<platform::photos::AssetsGroup> group) {
        assetGroup_ = std::move(group);
    }
    const std::vector<std::shared_ptr<MultiAsset>>& multiAssets() const { return multiAssets_; }
    platform::ui::TableView* tableView() const { return tableView_.get(); }
    platform::ui::View* toolbar() const { return toolbar_.get(); }
    const std::vector<std::shared_ptr<platform::ui::BarButtonItem>>& toolbarBarItems() const {
        return barItems_;
    }
    std::shared_ptr<platform::ui::BarButtonItem> toolItem(std::string_view key) const;
    // The image the select-all item shows: "SelectAll.png" or "DeselectAll.png".
    const std::string& selectAllImageName() const { return selectAllImageName_; }
    std::string footerText() const;

    void viewDidLoad() override;
    bool shouldAutorotateToInterfaceOrientation(platform::ui::InterfaceOrientation orientation) override;

    void preparePhotos();
    void photoNumberDisplay();
    void updatePhotoNumber();
    void setOrientationTableCellColumnNum(platform::ui::InterfaceOrientation orientation);
    std::vector<std::shared_ptr<MultiAsset>>
    assetsForIndexPath(const platform::ui::IndexPath& indexPath) const;

    void allSelectFile(platform::ui::BarButtonItem& sender);
    void checkAll(bool checked);
    bool isEditing() const { return editing_; }
    void setEditing(bool editing, bool animated);
    // Hands the chosen items on, re-read by URL: items that left the library meanwhile are skipped
    // and the user is told how many.
    void doneAction();
    std::size_t totalSelectedAssets() const;
    std::size_t lastSkippedCount() const { return lastSkipped_; }

    // MultiAssetCellProtocol
    unsigned colsNumber() const override { return colsNumber_; }
    bool isCurrentEditing() const override { return editing_; }
    // A held tile opens the photo viewer over the album, at that item.
    void viewCurrentCell(MultiAsset& tile) override;
    // A fixed 320 whatever the orientation or view size. The cells' tileX widens rows too narrow
    // for the column count.
    float getTableViewCellWidth() const override { return 320; }
    // Always false, so tiles are never offered editing through this protocol.
    bool isCanEdit() const override { return false; }

    int numberOfRows(platform::ui::TableView&, int section) override;
    std::shared_ptr<platform::ui::TableViewCell> cellForRow(platform::ui::TableView&,
                                                            const platform::ui::IndexPath&) override;
    // Every row has the same height, kRowHeight.
    std::optional<double> heightForRow(platform::ui::TableView&, const platform::ui::IndexPath&) override {
        return kRowHeight;
    }

private:
    void createToolBar();
    void createDone();
    void setSelectAllImage(std::string_view name);

    // Not owned. Done reports to it, and without it the chosen items are dropped.
    MultiAlbumPickerController* parent_ = nullptr;
    std::shared_ptr<platform::photos::AssetsGroup> assetGroup_;
    // Filled by preparePhotos, in the group's enumeration order.
    std::vector<std::shared_ptr<MultiAsset>> multiAssets_;
    // Four until viewDidLoad sets it from the orientation.
    unsigned colsNumber_ = 4;
    std::shared_ptr<platform::ui::TableView> tableView_;
    std::shared_ptr<platform::ui::View> toolbar_;
    std::vector<std::shared_ptr<platform::ui::BarButtonItem>> barItems_;
    // The transparent comparator lets toolItem search with a string_view.
    std::map<std::string, std::shared_ptr<platform::ui::BarButtonItem>, std::less<>> toolDictionary_;
    // Starts as the select-all image, which allSelectFile reads as "nothing selected yet".
    std::string selectAllImageName_{kSelectAllImage};
    bool editing_ = false;
    // The number of chosen items the last Done could not find in the library.
    std::size_t lastSkipped_ = 0;
};

} // namespace vx
