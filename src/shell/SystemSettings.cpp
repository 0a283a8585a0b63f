/*
 * Builds the preferences screen. loadPreferences turns current settings into a SettingsModel of
 * four sections, and the table data source and delegate methods read rows from it through
 * settingsRowAt. Selecting a row copies it and runs its handler, which mostly pushes another
 * registered screen by nib name; switches write their settings through their own targets. The exit
 * item opens an action sheet and Forget Devices opens an alert, each held weakly so a repeated tap
 * can find the one on screen. Observers added in viewDidLoad call systemSettingsChange or
 * encodingChange, and releaseObjectsSettings drops them along with every delegate link.
 */
#include "shell/SystemSettings.hpp"

#include "common/CommonUtil.hpp"
#include "common/Settings.hpp"
#include "common/SettingsKeys.hpp"
#include "platform/foundation/StringTable.hpp"
#include "platform/peer/PeerSession.hpp"
#include "platform/ui/Application.hpp"
#include "platform/ui/NavigationController.hpp"
#include "platform/ui/ScreenRegistry.hpp"
#include "shell/AdSettings.hpp"
#include "shell/AutoCloseTimingController.hpp"
#include "shell/CommonUtil.hpp"
#include "shell/IAppDelegate.hpp"
#include "shell/MessageUtil.hpp"
#include "shell/PickPlayModeController.hpp"

namespace vx::shell {

using platform::foundation::localizedString;
using platform::foundation::NotificationCenter;
using platform::foundation::ScopedObserver;
namespace ui = platform::ui;

namespace {

bool isPad() {
    return ui::Application::sharedApplication().isPad();
}

SettingsRow disclosureRow(std::string text, SettingsRow::Handler handler) {
    SettingsRow row;
    row.text = std::move(text);
    row.accessoryType = ui::TableViewCellAccessoryType::DetailDisclosureButton;
    row.event = std::move(handler);
    return row;
}

void storeSwitch(std::string_view key, const ui::Switch& sender, std::string_view notification) {
    // The write comes before the post, so an observer that reads the key sees the new state.
    settings::write(key, settings::Value(sender.isOn()));
    NotificationCenter::defaultCenter().postNotification(std::string(notification));
}

} // namespace

SystemSettings::SystemSettings(std::string nibName) : AppOtherUIViewController(std::move(nibName)) {}

SystemSettings::~SystemSettings() {
    releaseObjectsSettings();
}

void SystemSettings::registerScreens() {
    auto& registry = ui::ScreenRegistry::shared();
    // Both factories ignore the requested name; the tablet name always yields SystemSettings_ipad.
    registry.registerScreen(std::string(kNibName),
                            [](const std::string&) { return std::make_shared<SystemSettings>(); });
    registry.registerScreen(std::string(kNibNameTablet),
                            [](const std::string&) { return std::make_shared<SystemSettings_ipad>(); });
}

void SystemSettings::viewDidLoad() {
    AppOtherUIViewController::viewDidLoad();
    const auto& root = view();
    // viewDidLoad may run again after viewDidUnload; the table is rebuilt only when missing.
    if (!setTableView_) {
        setTableView_ = std::make_shared<ui::TableView>(root->bounds(), ui::TableViewStyle::Grouped);
        setTableView_->setAutoresizingMask(ui::FlexibleWidth | ui::FlexibleHeight);
        root->addSubview(setTableView_);
    }
    setTableView_->setDataSource(this);
    setTableView_->setDelegate(this);
    // The base screen's background picture shows through.
    setTableView_->setBackgroundColor(ui::Color::clear());

    setTitle(localizedString("Preferences"));
    // The model is built before the table is shown; the reloadData at the end displays it.
    loadPreferences();
    CommonUtil::createLeftSystemItem(
        *this, [this] { cancelAct(); }, ui::SystemItemDone);
    // The exit item is made once and reused on later loads.
    if (!exitItem_)
        exitItem_ = ui::BarButtonItem::withTitle(
            localizedString("Exit"), ui::BarButtonItemStyle::Bordered,
            [this](ui::BarButtonItem& item) { exitApp(&item); }, this);
    navigationItem().setRightBarButtonItem(exitItem_);

    // Clearing first keeps a repeated viewDidLoad from adding a second set of entries.
    observers_.clear();
    // Three notifications share systemSettingsChange; the encoding change has a handler of its
    // own.
    for (std::string_view name :
         {PickPlayModeController::MFPlayModeNotification,
          AutoCloseTimingController::MFShutDownTimingNotification, keys::USFileOrderTypeChangeNotication})
        observers_.emplace_back(std::string(name), nullptr, [this](const auto&) { systemSettingsChange(); });
    observers_.emplace_back(std::string(keys::USEncodingChangeNotication), nullptr,
                            [this](const auto&) { encodingChange(); });
    setTableView_->reloadData();
}

void SystemSettings::viewDidUnload() {
    AppOtherUIViewController::viewDidUnload();
    releaseObjectsSettings();
}

void SystemSettings::releaseObjectsSettings() {
    observers_.clear();
    // Each delegate is cleared only while it still points at forgetAnswer_ or at this screen; a
    // delegate changed by someone else is left alone.
    if (auto question = forgetQuestion_.lock(); question && question->delegate() == forgetAnswer_.get())
        question->setDelegate(nullptr);
    if (auto sheet = sheet_.lock())
        if (sheet->delegate() == this)
            sheet->setDelegate(nullptr);
    sheet_.reset();
    if (setTableView_) {
        setTableView_->setDataSource(nullptr);
        setTableView_->setDelegate(nullptr);
        setTableView_.reset();
    }
    // With preferences_ empty, numberOfSections returns 0 until the model is loaded again.
    preferences_.clear();
}

void SystemSettings::loadPreferences() {
    SettingsModel model;

    // The row's text is the description of the current default encoding, so the model must be
    // rebuilt to show a change.
    SettingsRow encoding = disclosureRow(
        vx::CommonUtil::getDefaultEncodingDescription(vx::CommonUtil::getSystemDefaultEncoding()),
        [this](const ui::IndexPath& at) { loadEncoding(at); });
    encoding.sectionTitle = localizedString("Encoding");
    model.push_back({std::move(encoding)});

    // Every rebuild makes fresh switches, whose state is read from the settings at that moment.
    auto lock = std::make_shared<ui::Switch>();
    lock->setOn(vx::CommonUtil::isLockOrientation());
    // Every change counts, also a slide that ends outside the switch (no touch-up inside then).
    lock->addTarget(
        this, [this](ui::Control& sender) { lockOrientiation(static_cast<ui::Switch&>(sender)); },
        ui::ControlEventTouchUpInside | ui::ControlEventValueChanged);
    // No handler: selecting the row does nothing, and only its switch acts.
    SettingsRow lockRow = disclosureRow(localizedString("LockOrientation"), {});
    lockRow.control = std::move(lock);
    std::vector<SettingsRow> general{
        disclosureRow(localizedString("Authentication"),
                      [this](const ui::IndexPath& at) { loadLoginPassword(at); }),
        disclosureRow(localizedString("DefaultFileOrderType"),
                      [this](const ui::IndexPath& at) { loadFileOrderType(at); }),
    };
    // A desktop window is never turned: there is no orientation to lock.
    if (!ui::Application::sharedApplication().isInDesktopWindow())
        general.push_back(std::move(lockRow));
    // Devices accepted once connect again without the code until they are forgotten here.
    general.push_back(
        disclosureRow(localizedString("Forget Devices"), [this](const ui::IndexPath&) { forgetDevices(); }));
    // General order: Authentication, file order, the lock row when not in a desktop window, then
    // Forget Devices.
    model.push_back(std::move(general));

    model.push_back(
        {disclosureRow(localizedString("AboutUs"), [this](const ui::IndexPath& at) { loadAboutUs(at); }),
         // The help pages: no other screen leads to them.
         disclosureRow(localizedString("Manual"), [this](const ui::IndexPath& at) { loadInstruction(at); })});
    // Ads stay off until the user turns them on here.
    auto ads = std::make_shared<ui::Switch>();
    ads->setOn(AdSettings::showAds());
    ads->addTarget(
        this, [this](ui::Control& sender) { showAds(static_cast<ui::Switch&>(sender)); },
        ui::ControlEventTouchUpInside | ui::ControlEventValueChanged);
    // Unlike the rows from disclosureRow, it has no accessory and no handler; its title starts the
    // Advertising section.
    SettingsRow adsRow;
    adsRow.sectionTitle = localizedString("Advertising");
    adsRow.text = localizedString("ShowAds");
    adsRow.control = std::move(ads);
    SettingsRow resetRow;
    resetRow.text = localizedString("ResetAdIdentifier");
    resetRow.event = [this](const ui::IndexPath& at) { resetAdIdentifier(at); };
    model.push_back({std::move(adsRow), std::move(resetRow)});

    // The model is replaced whole at the end; didSelectRow runs a copied row, so a handler that
    // rebuilds the model stays intact.
    preferences_ = std::move(model);
}

void SystemSettings::updateSystemSettings() {
    // Rebuilding alone does not refresh the table. This does both, and skips the reload while the
    // view is unloaded.
    loadPreferences();
    if (setTableView_)
        setTableView_->reloadData();
}

void SystemSettings::pushScreen(std::string_view nibName, const std::optional<std::string>& title) {
    auto* navigation = navigationController();
    // With no navigation controller, or no screen registered under the nib name, nothing is
    // pushed.
    if (!navigation)
        return;
    auto screen = ui::ScreenRegistry::shared().make(nibName);
    if (!screen)
        return;
    // Without a title, the pushed screen keeps its own.
    if (title)
        screen->setTitle(*title);
    navigation->pushViewController(screen, true);
}

void SystemSettings::loadEncoding(const ui::IndexPath&) {
    pushScreen("PickSystemLanguage", std::nullopt);
}

void SystemSettings::loadLoginPassword(const ui::IndexPath&) {
    pushScreen("SettginsLoginPassword", std::nullopt);
}

void SystemSettings::loadFileOrderType(const ui::IndexPath&) {
    pushScreen("PickFileOrderType", std::nullopt);
}

void SystemSettings::loadAboutUs(const ui::IndexPath&) {
    // The About screen has a separate tablet nib.
    pushScreen(isPad() ? "AboutUsController~ipad" : "AboutUsController", localizedString("AboutUs"));
}

void SystemSettings::loadTransferSameFileSettings(const ui::IndexPath&) {
    pushScreen("BluetoothPromptSameFileController", std::nullopt);
}

void SystemSettings::loadTimeSetting(const ui::IndexPath&) {
    pushScreen("AutoCloseTimingController", localizedString("ShutDownTiming"));
}

void SystemSettings::loadPlayBackground(const ui::IndexPath&) {
    pushScreen("PlayBackgroundController", localizedString("PlayingBackgroundImage"));
}

void SystemSettings::loadOtherBackground(const ui::IndexPath&) {
    pushScreen("OtherBackgroundController", localizedString("CustomBackgroundImage"));
}

void SystemSettings::loadPlayMode(const ui::IndexPath&) {
    pushScreen("PickPlayModeController", localizedString("PlayMode"));
}

void SystemSettings::loadInstruction(const ui::IndexPath&) {
    pushScreen("HelpCategoryController", localizedString("Manual"));
}

void SystemSettings::lockOrientiation(ui::Switch& sender) {
    // Stores the switch state together with the current interface orientation as an int.
    vx::CommonUtil::saveLockOrientation(sender.isOn(), static_cast<int>(interfaceOrientation()));
}

void SystemSettings::showAds(ui::Switch& sender) {
    // Writes only when the switch differs from the stored value.
    if (sender.isOn() != AdSettings::showAds())
        AdSettings::setShowAds(sender.isOn());
}

void SystemSettings::resetAdIdentifier(const ui::IndexPath&) {
    // The identifier is reset before the confirmation message is shown.
    AdSettings::resetInstallIdentifier();
    showMessage(localizedString("AdIdentifierReset"), true);
}

void SystemSettings::autoClose(ui::Switch& sender) {
    // Stores the switch and posts MFShutDownNotification through storeSwitch; gravitySystemSongs
    // does the same with its own key and notification.
    storeSwitch(System_autoClose, sender, MFShutDownNotification);
}

void SystemSettings::gravitySystemSongs(ui::Switch& sender) {
    storeSwitch(System_GravitySensing_songs, sender, MFGravityNotification);
}

void SystemSettings::exitApp(ui::BarButtonItem* sender) {
    // A second tap on the exit item replaces the sheet instead of stacking another.
    if (auto shown = sheet_.lock(); shown && shown->isVisible())
        shown->dismissWithClickedButtonIndex(0, false);
    // Nothing is lost by quitting: no choice is drawn as destructive.
    auto sheet = ui::ActionSheet::create(localizedString("ExitApp"), this, "", "");
    sheet->addButtonWithTitle(localizedString("Cancel"));
    sheet->addButtonWithTitle(localizedString("OK"));
    // Held weakly, so this screen does not keep the sheet alive; exitApp and
    // releaseObjectsSettings lock it to reach it.
    sheet_ = sheet;
    // On a tablet with a tapped item, the sheet is shown from that item. Otherwise it is shown
    // over the table, or over the root view once the table is gone.
    if (isPad() && sender)
        sheet->showFromBarButtonItem(sender, true);
    else
        sheet->showInView(setTableView_ ? setTableView_.get() : view().get());
}

namespace {
// Answers the question before forgetting: the button at index 1 forgets.
class ForgetAnswer : public ui::AlertViewDelegate {
public:
    explicit ForgetAnswer(std::function<void()> forget) : forget_(std::move(forget)) {}
    void clickedButtonAtIndex(ui::AlertView&, int index) override {
        // Any other index leaves the remembered devices as they are.
        if (index == 1)
            forget_();
    }

private:
    std::function<void()> forget_;
};
} // namespace

void SystemSettings::forgetDevices() {
    // A question still on screen blocks a second one.
    if (auto shown = forgetQuestion_.lock(); shown && shown->isVisible())
        return;
    const auto remembered = settings::rememberedPeerCount();
    // With nothing remembered, a message is shown and no question is asked.
    if (remembered == 0) {
        MessageUtil::alertMsg(localizedString("NoRememberedDevices"));
        return;
    }
    // The count is captured when the question is asked, so the final message reports that count.
    // Replacing forgetAnswer_ destroys the previous answer object; the visibility check above
    // keeps that from happening while its question is showing.
    forgetAnswer_ = std::make_unique<ForgetAnswer>([remembered] {
        settings::forgetRememberedPeers();
        // Every live link asks again: the next pairing with any of them compares the code.
        platform::peer::PeerSession::trustChanged();
        std::string told = localizedString(remembered == 1 ? "ForgotOneDevice" : "ForgotDevices");
        // Example: with remembered 3 and a text containing "%d", the first "%d" becomes "3". A
        // text without "%d" is shown as it is.
        if (const auto at = told.find("%d"); at != std::string::npos)
            told.replace(at, 2, std::to_string(remembered));
        MessageUtil::alertMsg(told);
    });
    auto question =
        ui::AlertView::create(localizedString("Forget Devices"), localizedString("ForgetDevicesAsk"),
                              forgetAnswer_.get(), localizedString("Cancel"), {localizedString("Forget")});
    forgetQuestion_ = question;
    question->show();
}

void SystemSettings::clickedButtonAtIndex(ui::ActionSheet&, int index) {
    // Only index 1 exits the application, and nothing happens when there is no app delegate.
    if (index != 1)
        return;
    if (auto* appDelegate = IAppDelegate::sharedAppDelegate())
        appDelegate->exitCurrentApplication();
}

int SystemSettings::numberOfSections(ui::TableView&) {
    return static_cast<int>(preferences_.size());
}

int SystemSettings::numberOfRows(ui::TableView&, int section) {
    // Out-of-range sections have no rows.
    if (section < 0 || section >= static_cast<int>(preferences_.size()))
        return 0;
    return static_cast<int>(preferences_[static_cast<std::size_t>(section)].size());
}

std::optional<std::string> SystemSettings::titleForHeader(ui::TableView&, int section) {
    return settingsSectionTitle(preferences_, section);
}

std::shared_ptr<ui::TableViewCell> SystemSettings::cellForRow(ui::TableView& table,
                                                              const ui::IndexPath& indexPath) {
    const SettingsRow* row = settingsRowAt(preferences_, indexPath);
    if (!row)
        return nullptr;
    // Each row keeps a cell of its own.
    const std::string identifier =
        "Cell_" + std::to_string(indexPath.section) + "_" + std::to_string(indexPath.row);
    auto cell = table.dequeueReusableCell(identifier, row->style);
    cell->setSelectionStyle(ui::TableViewCellSelectionStyle::Gray);
    row->fillCell(*cell);
    return cell;
}

std::optional<double> SystemSettings::heightForRow(ui::TableView&, const ui::IndexPath& indexPath) {
    const SettingsRow* row = settingsRowAt(preferences_, indexPath);
    // A path the model lacks gets 44, the same as the SettingsRow default.
    return row ? row->height : 44;
}

void SystemSettings::didSelectRow(ui::TableView&, const ui::IndexPath& indexPath) {
    // A copy: the handler may rebuild the model.
    if (const SettingsRow* row = settingsRowAt(preferences_, indexPath)) {
        const SettingsRow selected = *row;
        selected.perform(indexPath);
    }
}

void SystemSettings::accessoryButtonTapped(ui::TableView& table, const ui::IndexPath& indexPath) {
    // The accessory button acts like a selection of the row, sent through whatever delegate the
    // table has at that moment.
    if (auto* delegate = table.delegate())
        delegate->didSelectRow(table, indexPath);
}

} // namespace vx::shell
