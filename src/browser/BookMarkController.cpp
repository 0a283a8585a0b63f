/*
 * Lists the bookmarked paths in a modal table and hands the one the user picks to delegate_.
 * viewDidLoad makes the table if none exists, fills sectionsArray_ from the keys of the stored
 * bookmarks and adds an Edit button that switches editing on and off. Deleting a row removes its
 * bookmark and rebuilds the list from the store. releaseObjectsBookMark detaches the table and
 * drops the rows; it runs both on unload and on destruction.
 */
#include "browser/BookMarkController.hpp"

#include "common/CommonUtil.hpp"
#include "platform/foundation/StringTable.hpp"
#include "platform/ui/NavigationController.hpp"
#include "platform/ui/ScreenRegistry.hpp"

namespace vx::browser {

namespace ui = platform::ui;
using platform::foundation::localizedString;

BookMarkController::BookMarkController(std::string nibName) : AdDisplayerController(std::move(nibName)) {}

BookMarkController::~BookMarkController() {
    releaseObjectsBookMark();
}

void BookMarkController::registerScreens() {
    ui::ScreenRegistry::shared().registerScreen(std::string(kNibName), [](const std::string& nibName) {
        return std::make_shared<BookMarkController>(nibName);
    });
}

void BookMarkController::viewDidLoad() {
    AdDisplayerController::viewDidLoad();
    const auto& root = view();
    // A table that is already set is kept and only wired up.
    if (!defaultTableView_) {
        defaultTableView_ = std::make_shared<ui::TableView>(root->bounds());
        defaultTableView_->setAutoresizingMask(ui::FlexibleWidth | ui::FlexibleHeight);
        root->addSubview(defaultTableView_);
    }
    defaultTableView_->setDataSource(this);
    defaultTableView_->setDelegate(this);
    defaultTableView_->setBackgroundColor(ui::Color::clear());
    createCancel();
    loadSectionArray();
    editButton_ = ui::BarButtonItem::withTitle(
        localizedString("Edit"), ui::BarButtonItemStyle::Bordered,
        [this](ui::BarButtonItem&) { setEditing(!editing_, true); }, this);
    navigationItem().setRightBarButtonItem(editButton_);
    navigationItem().setTitle(localizedString("Bookmarks"));
    setTitle(localizedString("Bookmarks"));
    defaultTableView_->reloadData();
}

void BookMarkController::viewDidUnload() {
    AdDisplayerController::viewDidUnload();
    releaseObjectsBookMark();
}

void BookMarkController::releaseObjectsBookMark() {
    if (defaultTableView_) {
        // The table's data source and delegate are cleared before it is dropped, so it no longer
        // points at this screen.
        defaultTableView_->setDataSource(nullptr);
        defaultTableView_->setDelegate(nullptr);
    }
    defaultTableView_.reset();
    sectionsArray_.clear();
}

void BookMarkController::loadSectionArray() {
    sectionsArray_.clear();
    // Rows follow the order in which the bookmark map iterates its keys; with no bookmarks the
    // list stays empty.
    if (const auto bookmarks = CommonUtil::getBookMark())
        for (const auto& [key, record] : *bookmarks)
            sectionsArray_.push_back(key);
}

void BookMarkController::reloadData() {
    loadSectionArray();
    if (defaultTableView_)
        defaultTableView_->reloadData();
}

void BookMarkController::setEditing(bool editing, bool animated) {
    editing_ = editing;
    if (editButton_) {
        // The standard edit button reads "Done" while editing.
        editButton_->setTitle(localizedString(editing ? "Done" : "Edit"));
        editButton_->setStyle(editing ? ui::BarButtonItemStyle::Done : ui::BarButtonItemStyle::Bordered);
    }
    if (defaultTableView_)
        defaultTableView_->setEditing(editing, animated);
}

void BookMarkController::navigationControllerWillShow(ui::ViewController& screen) {
    auto* nav = navigationController();
    if (!nav)
        return;
    // The PDF viewer screens are told apart by their interface files.
    const bool pdf = screen.nibName().rfind("PDFViewScrollController", 0) == 0;
    // rfind(..., 0) == 0 is a prefix test; PDF screens get bar style 1 and a translucent bar, and
    // every other screen gets style 0 and an opaque bar.
    nav->setBarStyle(pdf ? 1 : 0);
    nav->setBarTranslucent(pdf);
}

int BookMarkController::numberOfRows(ui::TableView&, int section) {
    // Only section 0 has rows.
    return section == 0 ? static_cast<int>(sectionsArray_.size()) : 0;
}

std::shared_ptr<ui::TableViewCell> BookMarkController::createTableViewCell(ui::TableView& table,
                                                                           const std::string& identifier) {
    // A reused cell keeps the subtitle style and disclosure arrow it was created with.
    if (auto cell = table.dequeueReusableCell(identifier))
        return cell;
    auto cell = std::make_shared<ui::TableViewCell>(ui::TableViewCellStyle::Subtitle, identifier);
    cell->setAccessoryType(ui::TableViewCellAccessoryType::DisclosureIndicator);
    return cell;
}

std::shared_ptr<ui::TableViewCell> BookMarkController::cellForRow(ui::TableView& table,
                                                                  const ui::IndexPath& indexPath) {
    auto cell = createTableViewCell(table, std::string(kCellIdentifier));
    // A row outside the list gets an empty cell.
    if (indexPath.row < 0 || static_cast<std::size_t>(indexPath.row) >= sectionsArray_.size())
        return cell;
    const auto& path = sectionsArray_[static_cast<std::size_t>(indexPath.row)];
    cell->textLabel()->setText(CommonUtil::getFileName(path));
    if (auto* detail = cell->detailTextLabel())
        detail->setText(path);
    return cell;
}

void BookMarkController::commitEditingStyle(ui::TableView&, ui::TableViewCellEditingStyle style,
                                            const ui::IndexPath& indexPath) {
    if (style != ui::TableViewCellEditingStyle::Delete)
        return;
    if (indexPath.row < 0 || static_cast<std::size_t>(indexPath.row) >= sectionsArray_.size())
        return;
    // The list is rebuilt from the store after the removal, so the rows match what is saved.
    CommonUtil::removeBookMarkPath(sectionsArray_[static_cast<std::size_t>(indexPath.row)]);
    reloadData();
}

void BookMarkController::didSelectRow(ui::TableView&, const ui::IndexPath& indexPath) {
    if (indexPath.row < 0 || static_cast<std::size_t>(indexPath.row) >= sectionsArray_.size())
        return;
    // The path and the delegate are copied first, because dismissing the screen may release the
    // list; the delegate opens the path only after the screen is dismissed without animation.
    const std::string path = sectionsArray_[static_cast<std::size_t>(indexPath.row)];
    // Keeps the screen alive through its own dismissal.
    const auto keep = shared_from_this();
    auto* delegate = delegate_;
    dismissModalViewControllerAnimated(false);
    if (delegate)
        delegate->openBookMarkPath(path);
}

} // namespace vx::browser
