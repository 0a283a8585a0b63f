/*
 * An encoding picker that lists the names in the shipped WebEncodings table, ordered by their
 * lowercased descriptions. With no file set, it shows and saves the default encoding. With
 * `fullpath_` set, it shows the remembered encoding for that file, or failing that the shown or
 * guessed one, and saves the choice for that file. A tap saves, re-reads the current encoding with
 * `loadSystemLangueage` and reloads the table. In cancel mode with a file set, the tap also closes
 * the screen. Each re-read posts the encoding-change notification.
 */
#include "shell/PickSystemLanguage.hpp"

#include "common/CommonUtil.hpp"
#include "common/EncodingUtil.hpp"
#include "common/SettingsKeys.hpp"
#include "common/StringUtil.hpp"
#include "platform/foundation/ApplicationHome.hpp"
#include "platform/foundation/AsciiText.hpp"
#include "platform/foundation/NotificationCenter.hpp"
#include "platform/foundation/StringTable.hpp"
#include "platform/ui/NavigationController.hpp"
#include "platform/ui/ScreenRegistry.hpp"

#include <algorithm>

namespace vx::shell {

using platform::foundation::localizedString;
namespace ui = platform::ui;
namespace foundation = platform::foundation;

namespace {
constexpr std::string_view kLanguageCellIdentifier = "Cell";

// Wraps `a` in a one-entry list and asks `StringUtil::containsString` whether `b` is in it.
bool sameIgnoringCase(std::string_view a, std::string_view b) {
    return StringUtil::containsString({std::string(a)}, b);
}
} // namespace

PickSystemLanguage::PickSystemLanguage(std::string nibName) : AppOtherUIViewController(std::move(nibName)) {}

PickSystemLanguage::~PickSystemLanguage() {
    releaseObjectsLanguage();
}

void PickSystemLanguage::registerScreens() {
    ui::ScreenRegistry::shared().registerScreen(std::string(kNibName), [](const std::string& nibName) {
        return std::make_shared<PickSystemLanguage>(nibName);
    });
}

// Only the entry names are used. Each is paired with its lowercased description, and the pairs are
// sorted. Two names whose descriptions lower to the same text are ordered by name, since pairs
// compare their second part on ties.
std::vector<std::string> PickSystemLanguage::loadEncodingNames() {
    const auto table = foundation::StringTable::load(foundation::ApplicationHome::resources() / "en.lproj" /
                                                     "WebEncodings.strings");
    std::vector<std::string> names;
    // When the table is missing the list is empty: no rows are shown and `iSel_` becomes -1.
    if (!table)
        return names;
    std::vector<std::pair<std::string, std::string>> rows; // what the row reads, the name
    for (const auto& [name, displayKey] : table->entries())
        rows.emplace_back(foundation::lowerAscii(vx::CommonUtil::getDefaultEncodingDescription(name)), name);
    // In the order a person reads the rows, not by the converters' names.
    std::sort(rows.begin(), rows.end());
    for (auto& row : rows)
        names.push_back(std::move(row.second));
    return names;
}

void PickSystemLanguage::viewDidLoad() {
    AppOtherUIViewController::viewDidLoad();
    navigationItem().setTitle(localizedString("Encoding"));
    const auto& root = view();
    if (!settingTableView_) {
        settingTableView_ = std::make_shared<ui::TableView>(root->bounds(), ui::TableViewStyle::Plain);
        settingTableView_->setAutoresizingMask(ui::FlexibleWidth | ui::FlexibleHeight);
        root->addSubview(settingTableView_);
    }
    settingTableView_->setDataSource(this);
    settingTableView_->setDelegate(this);
    // The names must be loaded before the current encoding is looked up, because `getSelectInt`
    // searches this list.
    languagesArray_ = loadEncodingNames();
    loadSystemLangueage();
    // Only the per-file cancel mode gets the cancel button.
    if (isCancel_)
        createCancel();
    settingTableView_->reloadData();
}

void PickSystemLanguage::viewDidAppear(bool animated) {
    AppOtherUIViewController::viewDidAppear(animated);
    // Scrolls the current row into view, centred. When the encoding is not in the list (-1),
    // nothing is selected.
    if (iSel_ >= 0 && settingTableView_)
        settingTableView_->selectRow({0, iSel_}, false, ui::TableViewScrollPosition::Middle);
}

void PickSystemLanguage::viewDidUnload() {
    AppOtherUIViewController::viewDidUnload();
    releaseObjectsLanguage();
}

void PickSystemLanguage::releaseObjectsLanguage() {
    if (settingTableView_) {
        settingTableView_->setDataSource(nullptr);
        settingTableView_->setDelegate(nullptr);
    }
    settingTableView_.reset();
    languagesArray_.clear();
    // The file stays: the caller set it once, and a reloaded view must still pick for that file.
    systemLanguage_.clear();
}

// The current encoding comes from one of three places. With no file, it is the default encoding.
// With a file, a remembered per-file choice wins. Otherwise it is the encoding the caller showed
// the file in, or a guess from the file.
void PickSystemLanguage::loadSystemLangueage() {
    if (fullpath_.empty())
        systemLanguage_ = vx::CommonUtil::getSystemDefaultEncoding();
    else if (auto picked = EncodingUtil::rememberedFileEncoding(fullpath_))
        systemLanguage_ = *picked;
    else
        systemLanguage_ = shownEncoding_.empty() ? EncodingUtil::getFileEncoding(fullpath_) : shownEncoding_;
    // An encoding missing from the list gives -1.
    iSel_ = getSelectInt();
    // Posted on every re-read, so merely opening the picker also announces the encoding.
    foundation::NotificationCenter::defaultCenter().postNotification(
        std::string(keys::USEncodingChangeNotication));
}

int PickSystemLanguage::getSelectInt() const {
    const std::size_t index = StringUtil::containsStringIndex(languagesArray_, systemLanguage_);
    // The list index is turned into a row number, with -1 for a name that is not found.
    return index == StringRange::NotFound ? -1 : static_cast<int>(index);
}

void PickSystemLanguage::setCurrentSelected(ui::TableView& table, const ui::IndexPath& indexPath) {
    // Clears the checkmark from every row the table returns a cell for, then checks only the
    // tapped row.
    for (int row = 0; row < static_cast<int>(languagesArray_.size()); ++row)
        if (auto cell = table.cellForRow({0, row}))
            cell->setAccessoryType(ui::TableViewCellAccessoryType::None);
    if (auto cell = table.cellForRow(indexPath))
        cell->setAccessoryType(ui::TableViewCellAccessoryType::Checkmark);
    foundation::NotificationCenter::defaultCenter().postNotification(
        std::string(keys::USEncodingChangeNotication));
}

void PickSystemLanguage::toggleView() {
    // A strong reference keeps this controller alive until the pop call returns, even if the
    // navigation stack held its last owner.
    const auto keep = weak_from_this().lock();
    if (auto* navigation = navigationController())
        navigation->popViewControllerAnimated(true);
}

int PickSystemLanguage::numberOfRows(ui::TableView&, int) {
    return static_cast<int>(languagesArray_.size());
}

std::shared_ptr<ui::TableViewCell> PickSystemLanguage::cellForRow(ui::TableView& table,
                                                                  const ui::IndexPath& indexPath) {
    if (indexPath.row < 0 || indexPath.row >= static_cast<int>(languagesArray_.size()))
        return nullptr;
    auto cell = table.dequeueReusableCell(std::string(kLanguageCellIdentifier), ui::TableViewCellStyle::Default);
    cell->setSelectionStyle(ui::TableViewCellSelectionStyle::None);
    const auto& name = languagesArray_[static_cast<std::size_t>(indexPath.row)];
    cell->textLabel()->setText(vx::CommonUtil::getDefaultEncodingDescription(name));
    // The checkmark follows a match with `systemLanguage_`, not `iSel_`, so every row whose name
    // matches is checked.
    cell->setAccessoryType(sameIgnoringCase(name, systemLanguage_) ? ui::TableViewCellAccessoryType::Checkmark
                                                                   : ui::TableViewCellAccessoryType::None);
    return cell;
}

void PickSystemLanguage::didSelectRow(ui::TableView& table, const ui::IndexPath& indexPath) {
    // Rows outside the list are ignored before anything is saved.
    if (indexPath.row < 0 || indexPath.row >= static_cast<int>(languagesArray_.size()))
        return;
    // The choice may close this screen; it still finishes its work.
    const auto keep = weak_from_this().lock();
    // The name is copied because the cancel action below may lead to an unload, which clears
    // `languagesArray_`.
    const std::string name = languagesArray_[static_cast<std::size_t>(indexPath.row)];
    // With a file set, the choice applies to that file only; otherwise it becomes the default
    // encoding.
    if (!fullpath_.empty()) {
        EncodingUtil::saveFileEncoding(fullpath_, name);
        if (isCancel_)
            cancelAct();
    } else {
        vx::CommonUtil::saveSystemDefaultEncoding(name);
    }
    // Re-reads the encoding so `systemLanguage_` and `iSel_` match what was just saved, then
    // redraws the checkmarks.
    loadSystemLangueage();
    table.reloadData();
}

} // namespace vx::shell
