/*
 * Shows one album as a grid of tiles and lets the user choose several items. preparePhotos wraps
 * each asset of assetGroup_ in a MultiAsset tile, with this screen as its parent and delegate, in
 * multiAssets_. The table then draws rows of colsNumber_ tiles that assetsForIndexPath slices out
 * of that list. The toolbar's select-all item switches between two images and shows or hides every
 * tile's overlay. Done re-reads each chosen tile's asset by URL and hands the ones still found to
 * parent_. The footer label shows the group's photo and video counts.
 */
#include "contacts/MultiAssetTablePicker.hpp"

#include "contacts/MultiAlbumPickerController.hpp"
#include "contacts/MultiAssetCell.hpp"
#include "contacts/UPickPhotoUtil.hpp"
#include "platform/foundation/Log.hpp"
#include "platform/foundation/StringTable.hpp"
#include "platform/graphics/Image.hpp"
#include "platform/ui/Button.hpp"
#include "platform/ui/Label.hpp"
#include "platform/ui/NavigationController.hpp"
#include "platform/ui/ScreenRegistry.hpp"
#include "shell/MessageUtil.hpp"
#include "shell/WebViewPreviewDataSource.hpp"

#include <algorithm>

namespace vx {

using platform::foundation::log;
using platform::foundation::LogLevel;
using platform::foundation::StringTable;
using platform::graphics::Image;
using platform::photos::AssetsGroup;
using namespace platform::ui;

namespace {

// Fills each "%d" of a strings-table format with the next number, in order.
std::string fillCounts(std::string format, std::initializer_list<std::size_t> counts) {
    // Worked example: "%d photos, %d videos" with {3, 2} gives "3 photos, 2 videos". Spare counts
    // are ignored, and a spare "%d" stays as written.
    std::size_t at = 0;
    for (std::size_t count : counts) {
        at = format.find("%d", at);
        if (at == std::string::npos)
            break;
        const std::string number = std::to_string(count);
        format.replace(at, 2, number);
        // Searching resumes after the inserted digits, so they are never scanned again as part of
        // a later "%d".
        at += number.size();
    }
    return format;
}

} // namespace

MultiAssetTablePicker::MultiAssetTablePicker() : AppOtherUIViewController("MultiAssetTablePicker") {}

MultiAssetTablePicker::~MultiAssetTablePicker() {
    // The view also holds the table, so the table can outlive this screen. Clearing its data
    // source and delegate stops it from calling back into a destroyed screen.
    if (tableView_) {
        tableView_->setDataSource(nullptr);
        tableView_->setDelegate(nullptr);
    }
}

std::shared_ptr<BarButtonItem> MultiAssetTablePicker::toolItem(std::string_view key) const {
    // Returns null for an unknown key. The std::less<> comparator lets a string_view be looked up
    // without building a std::string.
    auto found = toolDictionary_.find(key);
    return found == toolDictionary_.end() ? nullptr : found->second;
}

void MultiAssetTablePicker::viewDidLoad() {
    AppOtherUIViewController::viewDidLoad();
    // The table starts at the full view bounds and is shortened below by the toolbar height.
    // Columns are set before preparePhotos reloads, so the first row count uses the right column
    // count.
    tableView_ = std::make_shared<TableView>(view()->bounds());
    tableView_->setAutoresizingMask(FlexibleWidth | FlexibleHeight);
    tableView_->setDataSource(this);
    tableView_->setDelegate(this);
    view()->addSubview(tableView_);

    createToolBar();
    setOrientationTableCellColumnNum(interfaceOrientation());
    tableView_->setAllowsSelection(false);
    Rect frame = tableView_->frame();
    // Clamped at zero so a view shorter than the toolbar gives an empty table, never a negative
    // height. For example, 480 − 44 gives 436.
    frame.size.height = std::max(0.0, frame.size.height - kToolbarHeight);
    tableView_->setFrame(frame);
    multiAssets_.clear();
    setTitle(StringTable::localized("PickPhotos"));
    createDone();
    preparePhotos();
    photoNumberDisplay();
}

void MultiAssetTablePicker::createToolBar() {
    const Rect bounds = view()->bounds();
    // Full width, pinned to the bottom edge, kToolbarHeight tall.
    toolbar_ = std::make_shared<View>(Rect{0, bounds.maxY() - kToolbarHeight, bounds.maxX(), kToolbarHeight});
    toolbar_->setAutoresizingMask(FlexibleWidth | FlexibleRightMargin | FlexibleTopMargin);
    auto button = std::make_shared<Button>(ButtonType::Custom);
    button->setFrame({0, 0, 44, 44});
    // The button owns the closure and the item owns the button, so the item is captured weakly to
    // avoid a reference cycle. The screen is captured as a raw pointer.
    MultiAssetTablePicker* self = this;
    auto item = BarButtonItem::withCustomView(button);
    std::weak_ptr<BarButtonItem> weakItem = item;
    button->addTarget(
        this,
        [self, weakItem](Control&) {
            if (auto strong = weakItem.lock())
                self->allSelectFile(*strong);
        },
        ControlEventTouchUpInside);
    // The flexible space pushes the select-all item to the right. The item is also registered
    // under kSelectAllKey, so toolItem and setSelectAllImage can reach it.
    barItems_ = {BarButtonItem::withSystemItem(SystemItemFlexibleSpace), item};
    toolDictionary_[std::string(kSelectAllKey)] = item;
    // Gives the button its first image and makes selectAllImageName_ agree with it.
    setSelectAllImage(kSelectAllImage);
    view()->addSubview(toolbar_);
}

void MultiAssetTablePicker::setSelectAllImage(std::string_view name) {
    selectAllImageName_ = std::string(name);
    // The image changes only when the item is registered and its custom view is a Button. The
    // stored name changes either way.
    if (auto item = toolItem(kSelectAllKey))
        if (auto* button = dynamic_cast<Button*>(item->customView().get()))
            button->setImage(Image::imageNamed(selectAllImageName_));
}

void MultiAssetTablePicker::createDone() {
    MultiAssetTablePicker* self = this;
    // Pressing Done runs doneAction, which hands the chosen items on.
    navigationItem().setRightBarButtonItem(BarButtonItem::withSystemItem(
        SystemItemDone, [self](BarButtonItem&) { self->doneAction(); }, this));
}

void MultiAssetTablePicker::setOrientationTableCellColumnNum(InterfaceOrientation orientation) {
    // Four columns in either portrait orientation and six in any other.
    colsNumber_ = orientation == InterfaceOrientation::Portrait ||
                          orientation == InterfaceOrientation::PortraitUpsideDown
                      ? 4
                      : 6;
}

bool MultiAssetTablePicker::shouldAutorotateToInterfaceOrientation(InterfaceOrientation orientation) {
    // Only upright portrait is accepted, so rotation never moves the grid to six columns.
    return orientation == InterfaceOrientation::Portrait;
}

void MultiAssetTablePicker::preparePhotos() {
    multiAssets_.clear();
    log(LogLevel::Debug, "enumerating photos");
    if (assetGroup_)
        assetGroup_->enumerateAssets([this](const AssetPtr& asset, std::size_t, bool&) {
            if (!asset)
                return;
            auto tile = std::make_shared<MultiAsset>(asset);
            tile->setParent(this);
            tile->setDelegate(this);
            multiAssets_.push_back(std::move(tile));
        });
    log(LogLevel::Debug, "done enumerating photos");
    // Before viewDidLoad there is no table yet, and the load reloads it itself.
    if (tableView_)
        tableView_->reloadData();
}

std::string MultiAssetTablePicker::footerText() const {
    // With no group, both counts are shown as zero.
    if (!assetGroup_)
        return fillCounts(StringTable::localized("PhotoNumDesc"), {0, 0});
    // The group counts only what its current filter admits, so the filter is switched to photos
    // and then to videos to get the two numbers.
    const auto filter = assetGroup_->assetsFilter();
    assetGroup_->setAssetsFilter(AssetsGroup::Filter::Photos);
    const std::size_t photos = assetGroup_->numberOfAssets();
    assetGroup_->setAssetsFilter(AssetsGroup::Filter::Videos);
    const std::size_t videos = assetGroup_->numberOfAssets();
    assetGroup_->setAssetsFilter(filter == AssetsGroup::Filter::All ? filter : AssetsGroup::Filter::All);
    return fillCounts(StringTable::localized("PhotoNumDesc"), {photos, videos});
}

void MultiAssetTablePicker::photoNumberDisplay() {
    const double width = view()->frame().size.width;
    // A 40-point footer with a centred label. The tag lets updatePhotoNumber find the label later
    // without keeping a pointer to it.
    auto footer = std::make_shared<View>(Rect{0, 0, width, 40});
    auto label = std::make_shared<Label>(Rect{0, 0, width, 40});
    label->setTag(kFooterLabelTag);
    label->setAutoresizingMask(FlexibleWidth);
    label->setTextAlignment(TextAlignment::Center);
    label->setFont(Font::systemFont(20));
    label->setText(footerText());
    footer->addSubview(label);
    tableView_->setTableFooterView(footer);
}

void MultiAssetTablePicker::updatePhotoNumber() {
    // Does nothing before the footer exists, that is, before viewDidLoad.
    if (!tableView_ || !tableView_->tableFooterView())
        return;
    if (auto* label = dynamic_cast<Label*>(tableView_->tableFooterView()->viewWithTag(kFooterLabelTag)))
        label->setText(footerText());
}

int MultiAssetTablePicker::numberOfRows(TableView&, int) {
    // Ceiling division. For example, 10 tiles in 4 columns give 3 rows, and the last row holds 2
    // tiles.
    if (colsNumber_ == 0)
        return 0;
    // The tiles read when the screen loaded, not a fresh count: the library may have changed since.
    return static_cast<int>((multiAssets_.size() + colsNumber_ - 1) / colsNumber_);
}

std::vector<std::shared_ptr<MultiAsset>>
MultiAssetTablePicker::assetsForIndexPath(const IndexPath& indexPath) const {
    std::vector<std::shared_ptr<MultiAsset>> row;
    if (indexPath.row < 0)
        return row;
    // Row r covers tiles r×cols up to, but not including, (r+1)×cols, cut off at the end of the
    // list. For example, row 2 with 4 columns reads tiles 8 to 11.
    const std::size_t first = static_cast<std::size_t>(indexPath.row) * colsNumber_;
    for (std::size_t i = first; i < first + colsNumber_ && i < multiAssets_.size(); ++i)
        row.push_back(multiAssets_[i]);
    return row;
}

std::shared_ptr<TableViewCell> MultiAssetTablePicker::cellForRow(TableView& table,
                                                                 const IndexPath& indexPath) {
    auto tiles = assetsForIndexPath(indexPath);
    // A reused cell keeps its delegate and only swaps in this row's tiles. A new cell is made with
    // this screen as its delegate.
    if (auto reused = std::dynamic_pointer_cast<MultiAssetCell>(table.dequeueReusableCell("Cell"))) {
        reused->setAssets(std::move(tiles));
        return reused;
    }
    return std::make_shared<MultiAssetCell>(std::move(tiles), "Cell", this);
}

void MultiAssetTablePicker::allSelectFile(BarButtonItem&) {
    // The image name holds the toggle state. The first press switches to the deselect image, turns
    // editing on and shows every overlay. The next press reverses the image and hides the
    // overlays.
    if (selectAllImageName_ == kSelectAllImage) {
        setSelectAllImage(kDeselectAllImage);
        if (!editing_)
            setEditing(true, false);
        checkAll(true);
    } else {
        setSelectAllImage(kSelectAllImage);
        checkAll(false);
    }
}

void MultiAssetTablePicker::checkAll(bool checked) {
    // Only the overlay of each tile changes; the table is not reloaded.
    for (const auto& tile : multiAssets_)
        tile->setOverlayViewVisible(checked);
}

void MultiAssetTablePicker::setEditing(bool editing, bool animated) {
    // Leaving edit mode also puts back the select-all image, so the next press selects again.
    editing_ = editing;
    if (tableView_)
        tableView_->setEditing(editing, animated);
    if (!editing && selectAllImageName_ == kDeselectAllImage)
        setSelectAllImage(kSelectAllImage);
}

std::size_t MultiAssetTablePicker::totalSelectedAssets() const {
    // Counts tiles whose selected() is true, in any row, drawn or not.
    return static_cast<std::size_t>(std::count_if(multiAssets_.begin(), multiAssets_.end(),
                                                  [](const auto& tile) { return tile->selected(); }));
}

void MultiAssetTablePicker::doneAction() {
    // Handing the items on pops and frees this screen, and with it the Done item whose action runs.
    auto keep = shared_from_this();
    // Prefers the album screen's library and falls back to the shared one.
    std::shared_ptr<platform::photos::AssetsLibrary> library = parent_ ? parent_->library() : nullptr;
    if (!library)
        library = UPickPhotoUtil::library();
    std::vector<AssetPtr> chosen;
    std::size_t skipped = 0;
    for (const auto& tile : multiAssets_) {
        // Unchosen tiles and tiles without an asset are left out.
        if (!tile->selected() || !tile->asset())
            continue;
        // The URL is looked up now, so an item removed since the grid was read is counted as
        // skipped. For example, with 5 chosen and 1 deleted, 4 are handed on and the alert reports
        // 1.
        if (auto current = library->assetForURLNow(tile->asset()->url()))
            chosen.push_back(std::move(current));
        else
            ++skipped;
    }
    // Kept for lastSkippedCount, and it is zero when nothing was missing.
    lastSkipped_ = skipped;
    if (skipped > 0) {
        log(LogLevel::Warning, std::to_string(skipped) + " chosen items left the photo library; skipped");
        shell::MessageUtil::alertMsg(fillCounts(StringTable::localized("PhotosMissingSkipped"), {skipped}));
    }
    // Without a parent, the chosen items go nowhere.
    if (parent_)
        parent_->selectedAssets(chosen);
}

void MultiAssetTablePicker::viewCurrentCell(MultiAsset& tile) {
    // A tile without an asset opens nothing.
    if (!tile.asset())
        return;
    auto screen = ScreenRegistry::shared().makeForDevice("ImageViewScrollController");
    // The registry's screen must implement IImageViewer; otherwise nothing is shown.
    auto* viewer = dynamic_cast<shell::IImageViewer*>(screen.get());
    if (!viewer)
        return;
    // The viewer gets every tile's asset in grid order and starts at the held tile's URL, so it
    // can page through the whole album.
    std::vector<AssetPtr> assets;
    for (const auto& each : multiAssets_)
        if (each->asset())
            assets.push_back(each->asset());
    viewer->setLibraryAssets(std::move(assets));
    viewer->setCurrentItem(tile.asset()->url());
    viewer->setGroup(assetGroup_);
    // The viewer is wrapped in its own navigation controller and presented modally over the
    // picker.
    presentModalViewController(std::make_shared<NavigationController>(screen), true);
}

} // namespace vx
