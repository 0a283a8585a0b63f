/*
 * Album screen of the image picker. When it loads, it reads the photo library's groups in a
 * background job and shows one row per album with the album's item count and poster. Choosing a
 * row pushes a MultiAssetTablePicker grid for that album. Cancel, a dismissed alert and the grid's
 * chosen items all go to the owning MultiImagePickerController through parent_, and nothing is
 * sent while that pointer is null. When reading is refused or a read brings no albums, alertNotice
 * retries once (tracked by iLoad_) and then shows a settings alert. Dismissing that alert cancels
 * the whole picker.
 */
#include "contacts/MultiAlbumPickerController.hpp"

#include "platform/ui/ScreenRegistry.hpp"

#include "contacts/MultiAssetTablePicker.hpp"
#include "contacts/MultiImagePickerController.hpp"
#include "contacts/UPickPhotoUtil.hpp"
#include "platform/foundation/StringTable.hpp"
#include "platform/ui/BarButtonItem.hpp"
#include "platform/ui/ImageView.hpp"
#include "platform/ui/Label.hpp"
#include "platform/ui/NavigationController.hpp"
#include "shell/SoftUtil.hpp"

namespace vx {

using platform::foundation::StringTable;
using platform::photos::AssetsGroup;
using platform::photos::AssetsLibrary;
using namespace platform::ui;

namespace {
// A function-local static, so the callback is shared by every picker and is empty until a host
// sets it.
std::function<bool()>& locationQuery() {
    static std::function<bool()> query;
    return query;
}
} // namespace

MultiAlbumPickerController::MultiAlbumPickerController() : ViewController("MultiAlbumPickerController") {}

void MultiAlbumPickerController::registerScreens() {
    platform::ui::ScreenRegistry::shared().registerScreen(std::string(kNibName), [](const std::string&) {
        return std::make_shared<MultiAlbumPickerController>();
    });
}

MultiAlbumPickerController::~MultiAlbumPickerController() = default;

void MultiAlbumPickerController::setLocationServicesEnabled(std::function<bool()> query) {
    locationQuery() = std::move(query);
}

bool MultiAlbumPickerController::locationServicesEnabled() {
    // An unset callback counts as enabled.
    return !locationQuery() || locationQuery()();
}

void MultiAlbumPickerController::loadView() {
    ViewController::loadView();
    // The table fills the view and resizes with it. This controller is both its data source and
    // its delegate.
    tableView_ = std::make_shared<TableView>(view()->bounds());
    tableView_->setAutoresizingMask(FlexibleWidth | FlexibleHeight);
    tableView_->setDataSource(this);
    tableView_->setDelegate(this);
    view()->addSubview(tableView_);
}

void MultiAlbumPickerController::viewDidLoad() {
    ViewController::viewDidLoad();
    if (auto* navigation = navigationController())
        navigation->setBarStyle(1);
    // Resetting the marker lets this load retry once after a failure.
    iLoad_ = 0;
    setTitle(StringTable::localized("SelectAlbum"));
    // The button captures the parent pointer as it is now, so a later setParent does not change
    // what Cancel calls.
    auto* picker = parent_;
    navigationItem().setRightBarButtonItem(BarButtonItem::withSystemItem(
        SystemItemCancel,
        [picker](BarButtonItem&) {
            if (picker)
                picker->cancelImagePicker();
        },
        picker));
    // Cleared so a reload never shows albums from an earlier read.
    assetGroups_.clear();
    if (locationServicesEnabled())
        loadAsserts();
    else
        alertNotice();
}

void MultiAlbumPickerController::viewDidUnload() {
    ViewController::viewDidUnload();
    tableView_.reset();
}

void MultiAlbumPickerController::loadAsserts() {
    assetGroups_.clear();
    const auto root = UPickPhotoUtil::library()->root();
    // A new library is made for every read and kept in library_, so the grid re-reads chosen items
    // through the same one.
    library_ = AssetsLibrary::create(root);
    reading_.cancel();
    // The albums are read off the main thread and handed over whole, where the table reads them.
    reading_ = platform::dispatch::startJob(
        weak_from_this(), "photo albums",
        [library = library_](platform::dispatch::JobContext<>&) { return library->groups(); },
        {.reply = [this](std::optional<std::vector<GroupPtr>> groups) {
            // An empty answer goes to alertNotice, which chooses between one more read and the
            // alert.
            if (!groups) {
                alertNotice();
                return;
            }
            assetGroups_ = std::move(*groups);
            reloadTableView();
        }});
}

void MultiAlbumPickerController::alertNotice() {
    // Worked path: viewDidLoad sets iLoad_ to 0, so the first failure sets it to 1 and reads
    // again. A second failure finds 1 and shows the alert, and so does any failure while reading
    // is refused.
    if (locationServicesEnabled() && iLoad_ == 0) {
        iLoad_ = 1;
        loadAsserts();
        return;
    }
    // The application's title names the settings entry in the message; it is empty when the title
    // is unknown.
    const std::string name = shell::SoftUtil::title().value_or("");
    const std::string message = StringTable::localized("LocationServicesClose") + " \r" +
                                StringTable::localized("Settings") + " => " +
                                StringTable::localized("LocationServices") + " => " + name + " " +
                                StringTable::localized("On");
    AlertView::create(name, message, this, StringTable::localized("OK"))->show();
    // Cleared after the alert so the next failure gets its one retry again.
    iLoad_ = 0;
}

// Every button of the alert cancels the picker; the index is not used.
void MultiAlbumPickerController::clickedButtonAtIndex(AlertView&, int) {
    if (parent_)
        parent_->cancelImagePicker();
}

void MultiAlbumPickerController::reloadTableView() {
    if (tableView_)
        tableView_->reloadData();
}

// Compares names only, so two albums that share a name count as the same.
bool MultiAlbumPickerController::groupContainsName(const AssetsGroup& group) const {
    for (const auto& known : assetGroups_)
        if (known->name() == group.name())
            return true;
    return false;
}

void MultiAlbumPickerController::selectedAssets(
    const std::vector<std::shared_ptr<platform::photos::Asset>>& assets) {
    if (parent_)
        parent_->selectedAssets(assets);
}

int MultiAlbumPickerController::numberOfRows(TableView&, int) {
    return static_cast<int>(assetGroups_.size());
}

std::shared_ptr<TableViewCell> MultiAlbumPickerController::cellForRow(TableView& table,
                                                                      const IndexPath& indexPath) {
    auto cell = table.dequeueReusableCell("Cell", TableViewCellStyle::Default);
    // Rows out of range get the dequeued cell as it is instead of reading past assetGroups_.
    if (indexPath.row < 0 || indexPath.row >= static_cast<int>(assetGroups_.size()))
        return cell;
    const auto& group = assetGroups_[static_cast<std::size_t>(indexPath.row)];
    // Filter set to All before counting, so the row's count and the grid cover every kind of item,
    // for example "Holidays (42)".
    group->setAssetsFilter(AssetsGroup::Filter::All);
    cell->textLabel()->setText(group->name() + " (" + std::to_string(group->numberOfAssets()) + ")");
    cell->imageView()->setImage(group->posterImage());
    cell->setAccessoryType(TableViewCellAccessoryType::DisclosureIndicator);
    return cell;
}

void MultiAlbumPickerController::didSelectRow(TableView&, const IndexPath& indexPath) {
    if (indexPath.row < 0 || indexPath.row >= static_cast<int>(assetGroups_.size()))
        return;
    auto grid = std::make_shared<MultiAssetTablePicker>();
    // The grid is given this controller as parent; selectedAssets passes what the grid chooses on
    // to the picker.
    grid->setParent(this);
    auto group = assetGroups_[static_cast<std::size_t>(indexPath.row)];
    group->setAssetsFilter(AssetsGroup::Filter::All);
    grid->setAssetGroup(std::move(group));
    // Without a navigation controller nothing is shown and the new grid is dropped.
    if (auto* navigation = navigationController())
        navigation->pushViewController(grid, true);
}

} // namespace vx
