/*
 * Drives the password screen: viewDidLoad builds a grouped table and four MultiTextfieldCell
 * objects once, a password row and a confirmation row for each of the Wi-Fi and local sections,
 * and the data source hands back exactly those cells. configureCell fills a section's fields with
 * kStoredStandIn when LoginPasswordUtil reports a stored password, and records that in
 * standsForStored_. The first edit of such a section reaches fieldChanged, which clears the flag
 * and empties the partner field. The Done item runs savePassword(const void*), which checks both
 * confirmations and may detour through the old-passcode alert and clickedButtonAtIndex before
 * savePassword() writes and pops. releaseObjectsPassword undoes every delegate and target link,
 * and runs from both viewDidUnload and the destructor.
 */
#include "shell/SettginsLoginPassword.hpp"

#include "common/StringUtil.hpp"
#include "platform/foundation/Log.hpp"
#include "platform/foundation/StringTable.hpp"
#include "platform/ui/NavigationController.hpp"
#include "platform/ui/ScreenRegistry.hpp"
#include "shell/CommonUtil.hpp"
#include "shell/LoginPasswordUtil.hpp"
#include "shell/MessageUtil.hpp"

namespace vx::shell {

using platform::foundation::localizedString;
namespace ui = platform::ui;

namespace {
// All four cells share this identifier; cellForRow drains the reuse pool under it.
constexpr std::string_view kPasswordCellIdentifier = "Cell";
} // namespace

SettginsLoginPassword::SettginsLoginPassword(std::string nibName)
    : AppOtherUIViewController(std::move(nibName)) {}

SettginsLoginPassword::~SettginsLoginPassword() {
    // Also runs here so that the table, the cells, the fields and the alert keep no pointer to
    // this object once it is gone.
    releaseObjectsPassword();
}

void SettginsLoginPassword::registerScreens() {
    // The factory passes the name it is asked for on to the constructor.
    ui::ScreenRegistry::shared().registerScreen(std::string(kNibName), [](const std::string& nibName) {
        return std::make_shared<SettginsLoginPassword>(nibName);
    });
}

void SettginsLoginPassword::viewDidLoad() {
    AppOtherUIViewController::viewDidLoad();
    const auto& root = view();
    // The table is built only when missing; after viewDidUnload has reset it, a second viewDidLoad
    // builds a new one.
    if (!defaultTable_) {
        defaultTable_ = std::make_shared<ui::TableView>(root->bounds(), ui::TableViewStyle::Grouped);
        defaultTable_->setAutoresizingMask(ui::FlexibleWidth | ui::FlexibleHeight);
        root->addSubview(defaultTable_);
    }
    // Both sections get the same two captions; numberOfRows takes its counts from these vectors,
    // so two entries give two rows per section.
    labels_ = {localizedString("Password"), localizedString("Confirm")};
    labels2_ = labels_;
    placeholders_ = {"", ""};
    placeholders2_ = placeholders_;

    // The cells are built here and never dequeued, so typed text stays in them when rows scroll
    // away. Each cell is configured at once, which reads the stored-password state for its
    // section.
    for (int section = 0; section < 2; ++section)
        for (int row = 0; row < 2; ++row) {
            auto cell = std::make_shared<MultiTextfieldCell>(ui::TableViewCellStyle::Default,
                                                             std::string(kPasswordCellIdentifier));
            cells_[section][row] = cell;
            configureCell(*cell, {section, row});
        }

    // Data source and delegate are set only after cells_ is filled, because cellForRow returns
    // those entries directly.
    defaultTable_->setDataSource(this);
    defaultTable_->setDelegate(this);
    defaultTable_->setBackgroundColor(ui::Color::clear());
    navigationItem().setTitle(localizedString("Authentication"));
    // Done leads to the checking overload of savePassword, not to the one that writes at once.
    CommonUtil::createRightDoneItem(*this, [this] { savePassword(this); });
    defaultTable_->reloadData();
}

void SettginsLoginPassword::viewDidUnload() {
    AppOtherUIViewController::viewDidUnload();
    releaseObjectsPassword();
}

// The alert is dropped first, so its field resigns before anything else goes. Each cell then loses
// its delegate and its field loses the target to this screen, so no later edit calls back into an
// unloaded screen. Emptying the caption vectors makes numberOfRows return 0.
void SettginsLoginPassword::releaseObjectsPassword() {
    dropOldPasswordAlert();
    if (defaultTable_) {
        defaultTable_->setDataSource(nullptr);
        defaultTable_->setDelegate(nullptr);
    }
    defaultTable_.reset();
    for (auto& section : cells_)
        for (auto& cell : section) {
            if (cell) {
                cell->setDelegate(nullptr);
                cell->rightTextField()->removeTarget(this);
            }
            cell.reset();
        }
    labels_.clear();
    labels2_.clear();
    placeholders_.clear();
    placeholders2_.clear();
}

void SettginsLoginPassword::configureCell(MultiTextfieldCell& cell, const ui::IndexPath& indexPath) {
    // WifiSection reads labels_ and any other section reads labels2_. A row past the caption list
    // keeps whatever caption the cell already has.
    const auto& captions = indexPath.section == WifiSection ? labels_ : labels2_;
    if (indexPath.row < static_cast<int>(captions.size()))
        cell.setCaption(captions[static_cast<std::size_t>(indexPath.row)]);
    // Only whether a password is set can be known: the stored form cannot be turned back into it.
    const bool stored = indexPath.section == WifiSection ? LoginPasswordUtil::getWifiPassword().has_value()
                                                         : LoginPasswordUtil::getLocalPassword().has_value();
    // Both rows of a section write the same flag, so once a section is configured its flag matches
    // the stored state at that moment.
    standsForStored_[static_cast<std::size_t>(indexPath.section)] = stored;
    const auto& field = cell.rightTextField();
    // Example: with a local passcode stored, both local fields show kStoredStandIn and
    // standsForStored_[1] is true; with none stored, both fields start empty.
    field->setText(stored ? std::string(kStoredStandIn) : std::string());
    field->setSecureTextEntry(true);
    field->setClearButtonMode(ui::TextFieldViewMode::WhileEditing);
    // Removing the target first keeps a reconfigured field from calling fieldChanged twice per
    // edit.
    field->removeTarget(this);
    field->addTarget(
        this, [this, indexPath](ui::Control&) { fieldChanged(indexPath); }, ui::ControlEventEditingChanged);
    cell.setIndexPath(indexPath);
    cell.setDelegate(this);
    cell.setSelectionStyle(ui::TableViewCellSelectionStyle::Gray);
}

int SettginsLoginPassword::numberOfRows(ui::TableView&, int section) {
    return static_cast<int>(section == WifiSection ? labels_.size() : labels2_.size());
}

std::optional<std::string> SettginsLoginPassword::titleForHeader(ui::TableView&, int section) {
    // Section 0 gets the Wi-Fi server heading; any other section gets the local password heading.
    return localizedString(section == WifiSection ? "WifiServerAuthentication" : "LocalLoginPassword");
}

std::shared_ptr<ui::TableViewCell> SettginsLoginPassword::cellForRow(ui::TableView& table,
                                                                     const ui::IndexPath& indexPath) {
    // The four cells are the only ones this table shows; the reuse pool needs no copies of them.
    while (table.dequeueReusableCell(std::string(kPasswordCellIdentifier))) {
    }
    // Only the 2×2 grid has cells; any other path gets null.
    if (indexPath.section < 0 || indexPath.section > 1 || indexPath.row < 0 || indexPath.row > 1)
        return nullptr;
    return cells_[static_cast<std::size_t>(indexPath.section)][static_cast<std::size_t>(indexPath.row)];
}

// Same bounds as cellForRow. After releaseObjectsPassword has reset every cell, this returns null
// for all rows.
ui::TextField* SettginsLoginPassword::fieldAt(const ui::IndexPath& indexPath) const {
    if (indexPath.section < 0 || indexPath.section > 1 || indexPath.row < 0 || indexPath.row > 1)
        return nullptr;
    const auto& cell =
        cells_[static_cast<std::size_t>(indexPath.section)][static_cast<std::size_t>(indexPath.row)];
    return cell ? cell->rightTextField().get() : nullptr;
}

std::string SettginsLoginPassword::fieldText(const ui::IndexPath& indexPath) const {
    const auto* field = fieldAt(indexPath);
    // A missing field reads as empty text, through StringUtil::isEmptyWhenNull.
    return StringUtil::isEmptyWhenNull(field ? std::optional<std::string>(field->text()) : std::nullopt);
}

bool SettginsLoginPassword::keepsStoredPassword(int section) const {
    // An out-of-range section, or one whose flag is already cleared, never keeps its password.
    if (section < 0 || section > 1 || !standsForStored_[static_cast<std::size_t>(section)])
        return false;
    // Both fields must still read exactly kStoredStandIn.
    return fieldText({section, 0}) == kStoredStandIn && fieldText({section, 1}) == kStoredStandIn;
}

void SettginsLoginPassword::fieldChanged(const ui::IndexPath& indexPath) {
    auto& standsForStored = standsForStored_[static_cast<std::size_t>(indexPath.section)];
    // Only the first change after configureCell gets past this check; once the flag is cleared,
    // later edits return at once.
    if (!standsForStored)
        return;
    standsForStored = false;
    // As a secure field does when typed into again: what was typed replaces the old content (a
    // deletion empties it), and the confirmation has to be typed anew.
    if (auto* field = fieldAt(indexPath)) {
        const std::string& text = field->text();
        field->setText(text.size() > kStoredStandIn.size() && text.starts_with(kStoredStandIn)
                           ? text.substr(kStoredStandIn.size())
                           : std::string());
    }
    // 1 - row picks the partner: an edit in row 0 clears row 1, and an edit in row 1 clears row 0.
    if (auto* other = fieldAt({indexPath.section, 1 - indexPath.row}))
        other->setText("");
}

void SettginsLoginPassword::savePassword(const void*) {
    const std::string wifi = fieldText({WifiSection, 0});
    const std::string wifiConfirm = fieldText({WifiSection, 1});
    const std::string local = fieldText({LocalSection, 0});
    const std::string localConfirm = fieldText({LocalSection, 1});
    // A Wi-Fi mismatch is reported first; the local pair is checked only once the Wi-Fi pair
    // matches.
    if (wifi != wifiConfirm) {
        MessageUtil::alertMsg(localizedString("Wifi") + " " + localizedString("PasswordNotEqualConfirm"));
        return;
    }
    if (local != localConfirm) {
        MessageUtil::alertMsg(localizedString("Local") + " " + localizedString("PasswordNotEqualConfirm"));
        return;
    }
    // Keyboards are dismissed only after both pairs have matched.
    for (int section = 0; section < 2; ++section)
        for (int row = 0; row < 2; ++row)
            if (auto* field = fieldAt({section, row}); field && field->isFirstResponder())
                field->resignFirstResponder();

    // A new passcode that is not the stored one needs the stored one first; checked against the
    // stored record, as the passcode screen checks it.
    if (!keepsStoredPassword(LocalSection) && LoginPasswordUtil::getLocalPassword() &&
        !LoginPasswordUtil::checkLocalPassword(local)) {
        // Reached when the local section was touched, a passcode is stored, and the typed local
        // text is not that passcode. Saving resumes from clickedButtonAtIndex.
        openOldPasswordAlert(nullptr);
        return;
    }
    // Reached when the local section is untouched, no passcode is stored, or the typed text
    // already matches it.
    savePassword();
}

void SettginsLoginPassword::savePassword() {
    // A section left standing for its stored password keeps it as stored.
    if (!keepsStoredPassword(WifiSection))
        LoginPasswordUtil::saveWifiPassword(fieldText({WifiSection, 0}));
    // Each section is decided on its own. One can keep its stored password while the other is
    // passed its typed text, empty text included.
    if (!keepsStoredPassword(LocalSection))
        LoginPasswordUtil::saveLocalPassword(fieldText({LocalSection, 0}));
    // The screen closes only after both sections are handled.
    closeScreen();
}

void SettginsLoginPassword::closeScreen() {
    // Popping may drop the last hold on this screen; keep it alive until the caller is done.
    const auto keep = weak_from_this().lock();
    // Without a navigation controller nothing pops and the screen stays.
    if (auto* navigation = navigationController())
        navigation->popViewControllerAnimated(true);
}

void SettginsLoginPassword::openOldPasswordAlert(const void*) {
    // Any earlier alert is dismissed first, so oldPasswordAlert_ always names the one on screen.
    dropOldPasswordAlert();
    auto alert = ui::AlertView::create(localizedString("InputOldLocalPassword"), "\n\n", this,
                                       localizedString("Cancel"), {localizedString("OK")});
    // The tag lets clickedButtonAtIndex ignore any other alert that has this screen as its
    // delegate.
    alert->setTag(kOldPasswordAlertTag);
    alert->setAlertViewStyle(ui::AlertViewStyle::SecureTextInput);
    auto* field = alert->textFieldAtIndex(0);
    field->setFrame({12, 65, 260, 25});
    field->setSecureTextEntry(true);
    field->setBackgroundColor(ui::Color::white(1));
    field->setClearButtonMode(ui::TextFieldViewMode::WhileEditing);
    // Stored before the field takes focus and the alert shows, so dropOldPasswordAlert can still
    // find it if the screen is released meanwhile.
    oldPasswordAlert_ = alert;
    field->becomeFirstResponder();
    alert->show();
}

ui::TextField* SettginsLoginPassword::mynewUrlField() const {
    // Null when no alert is open; clickedButtonAtIndex then treats the typed text as empty.
    return oldPasswordAlert_ ? oldPasswordAlert_->textFieldAtIndex(0) : nullptr;
}

void SettginsLoginPassword::dropOldPasswordAlert() {
    if (!oldPasswordAlert_)
        return;
    // The field resigns before the dismissal. The delegate is cleared first, so the dismissal does
    // not reach clickedButtonAtIndex.
    if (auto* field = oldPasswordAlert_->textFieldAtIndex(0); field && field->isFirstResponder())
        field->resignFirstResponder();
    oldPasswordAlert_->setDelegate(nullptr);
    oldPasswordAlert_->dismissWithClickedButtonIndex(oldPasswordAlert_->cancelButtonIndex(), false);
    oldPasswordAlert_.reset();
}

void SettginsLoginPassword::clickedButtonAtIndex(ui::AlertView& alert, int index) {
    if (alert.tag() != kOldPasswordAlertTag)
        return;
    // Holds the screen alive while closeScreen or savePassword may pop it.
    const auto keep = weak_from_this().lock();
    // Index 0 closes the screen without saving anything, index 1 checks the typed passcode, and
    // any other index does nothing.
    if (index == 0) {
        closeScreen();
        return;
    }
    if (index != 1)
        return;
    const auto* field = mynewUrlField();
    const std::string typed =
        StringUtil::isEmptyWhenNull(field ? std::optional<std::string>(field->text()) : std::nullopt);
    // On a match, both sections are saved as savePassword() decides. On a mismatch, only the error
    // message is shown and nothing is saved.
    if (LoginPasswordUtil::checkLocalPassword(typed)) {
        savePassword();
        return;
    }
    MessageUtil::alertMsg(localizedString("PasswordIsError"));
}

void SettginsLoginPassword::textFieldDidReturnWithIndexPath(const ui::IndexPath& indexPath) {
    // The bound comes from labels_ for either section. With two captions, return in row 0 moves
    // focus to row 1 of the same section and scrolls there; return in the last row only dismisses
    // the keyboard.
    if (indexPath.row < static_cast<int>(labels_.size()) - 1) {
        const ui::IndexPath next{indexPath.section, indexPath.row + 1};
        if (auto* field = fieldAt(next))
            field->becomeFirstResponder();
        if (defaultTable_)
            defaultTable_->scrollToRow(next, ui::TableViewScrollPosition::Top, true);
        return;
    }
    if (auto* field = fieldAt(indexPath))
        field->resignFirstResponder();
}

void SettginsLoginPassword::textFieldDidBeginEditingWithIndexPath(const ui::IndexPath& indexPath) {
    if (!defaultTable_)
        return;
    // The bottom inset leaves room to scroll the edited row to the top. It is set on every begin
    // and is not reset here.
    defaultTable_->setContentInset({0, 0, kBeginEditingBottomInset, 0});
    defaultTable_->scrollToRow(indexPath, ui::TableViewScrollPosition::Top, true);
}

// Only logs; it changes neither the fields nor anything stored.
void SettginsLoginPassword::updateTextLabelAtIndexPath(const ui::IndexPath& indexPath,
                                                       const std::string& text) {
    // Never the typed text itself: these fields hold passwords.
    platform::foundation::log(platform::foundation::LogLevel::Debug,
                              "See input (" + std::to_string(text.size()) +
                                  " bytes) from section: " + std::to_string(indexPath.section) + " row: " +
                                  std::to_string(indexPath.row) + ", should update models appropriately");
}

} // namespace vx::shell
