/*
 * Runs the Wi-Fi share screen: a grouped table whose first row shows the share server's address,
 * or the reason there is none, and which copies that address on Ctrl+C or a held click. The
 * constructor creates the WiFiShare server with this controller as its delegate and subscribes to
 * the application's background and foreground notifications. viewWillAppear starts the server and
 * refreshes the table. Every data-source method reads preferences_, which loadPreferences
 * rebuilds, so it must run before the table reloads. Refreshes requested off the main thread are
 * posted and dropped once the controller is gone.
 */
#include "wifishare/FileShareController.hpp"

#include "platform/foundation/MainLoop.hpp"
#include "platform/foundation/StringTable.hpp"
#include "platform/net/InterfaceAddresses.hpp"
#include "platform/pasteboard/Pasteboard.hpp"
#include "platform/ui/Application.hpp"
#include "platform/ui/GestureRecognizer.hpp"
#include "platform/ui/InputEvents.hpp"
#include "platform/ui/Label.hpp"
#include "platform/ui/NavigationController.hpp"
#include "platform/ui/TableViewCell.hpp"
#include "shell/IAppDelegate.hpp"
#include "shell/LoginPasswordUtil.hpp"

#include <arpa/inet.h>

#include <algorithm>
#include <cmath>

namespace vx {

using platform::foundation::MainLoop;
using platform::foundation::StringTable;
namespace ui = platform::ui;

FileShareController::FileShareController(std::string nibName, std::uint16_t port,
                                         std::optional<std::string> interface, bool publish)
    : AdDisplayerController(std::move(nibName)) {
    httpServer_ = std::make_unique<WiFiShare>(this, port, std::move(interface), publish);
    backgroundObserver_ = platform::foundation::ScopedObserver(
        std::string(ui::DidEnterBackgroundNotification), nullptr, [this](const auto&) { enterBackground(); });
    foregroundObserver_ =
        platform::foundation::ScopedObserver(std::string(ui::WillEnterForegroundNotification), nullptr,
                                             [this](const auto&) { enterForeground(); });
}

// The observers go before the server: their handlers dereference httpServer_ without a check, so a
// notification arriving after the reset would reach a null server. The delegate is cleared so the
// server keeps no pointer to this object while it is destroyed.
FileShareController::~FileShareController() {
    releaseObjectsShare();
    backgroundObserver_.reset();
    foregroundObserver_.reset();
    if (httpServer_)
        httpServer_->setDelegate(nullptr);
    httpServer_.reset();
}

void FileShareController::enterBackground() {
    // The passcode screen goes over the window before anything else, then the share forgets every
    // browser and stops. A desktop program is never suspended: minimised, it keeps sharing (a
    // browser's download goes on), and only the lock covers the window.
    if (auto* appDelegate = shell::IAppDelegate::sharedAppDelegate())
        appDelegate->isSecurity();
    // Only a non-desktop application hands the background change to the server; foreground
    // handling uses the same test, so the two calls always come in matching pairs.
    if (!ui::Application::sharedApplication().isInDesktopWindow())
        httpServer_->enterBackground();
}

void FileShareController::enterForeground() {
    if (!ui::Application::sharedApplication().isInDesktopWindow())
        httpServer_->enterForeground(this);
}

void FileShareController::copyAddress() {
    if (const std::string text = address(); !text.empty())
        platform::pasteboard::Pasteboard::generalPasteboard().setString(text);
}

bool FileShareController::keyCommand(const ui::KeyEvent& key) {
    // Either case of "c" with Control counts; returning false for any other key leaves it
    // unhandled here.
    if (key.key == ui::Key::Character && key.control() && (key.text == "c" || key.text == "C")) {
        copyAddress();
        return true;
    }
    return false;
}

void FileShareController::clickedButtonAtIndex(ui::ActionSheet& sheet, int index) {
    // The sheet built in viewDidLoad has no destructive button and a single other button, "Copy",
    // so the first other index is that button and Cancel falls through.
    if (index == sheet.firstOtherButtonIndex())
        copyAddress();
}

void FileShareController::viewDidLoad() {
    setTitle(StringTable::localized("Sharing"));
    AdDisplayerController::viewDidLoad();
    // After viewDidUnload resets tableView_, the next load builds a fresh table the size of the
    // view.
    if (!tableView_) {
        tableView_ = std::make_shared<ui::TableView>(view()->bounds(), ui::TableViewStyle::Grouped);
        view()->addSubview(tableView_);
    }
    tableView_->setBackgroundColor(ui::Color::clear());
    tableView_->setDataSource(this);
    tableView_->setDelegate(this);
    // The desktop's secondary click (a held finger on a touch screen) offers to copy the address.
    tableView_->addGestureRecognizer(
        std::make_shared<ui::LongPressGestureRecognizer>([this](ui::GestureRecognizer& hold) {
            // A hold reports several states; acting only on Began shows one sheet per hold, and
            // none when there is no address to copy.
            if (hold.state() != ui::GestureState::Began || address().empty())
                return;
            // copySheet_ is weak, so a dismissed and freed sheet reads as empty and a new one may
            // be shown; a visible one blocks a second.
            if (auto shown = copySheet_.lock(); shown && shown->isVisible())
                return;
            auto sheet = ui::ActionSheet::create(address(), this, StringTable::localized("Cancel"), "",
                                                 {StringTable::localized("Copy")});
            copySheet_ = sheet;
            sheet->showInView(view().get());
        }));
    if (isCancel_)
        createCancel();
    reloadDataMain();
}

void FileShareController::loadPreferences() {
    Row row;
    row.sectionTitle = StringTable::localized("Wifi");
    row.detailText = StringTable::localized("EnterWifiAddress");
    row.text = address();
    // No address means the server has none to offer, so the row explains why, over as many lines
    // as it needs.
    if (row.text.empty()) {
        row.text = unavailableWords();
        row.wraps = true;
    }
    row.event = [this](const ui::IndexPath& indexPath) { loadWifiInfo(indexPath); };
    const bool running = !address().empty();
    preferences_ = {{std::move(row)}};
    // Under the address: who else reaches the folder through it while no password guards it.
    if (running && !LoginPasswordUtil::getWifiPassword()) {
        Row open;
        open.text = StringTable::localized("ShareOpenToAll");
        open.wraps = true;
        preferences_[0].push_back(std::move(open));
    }
}

std::string FileShareController::unavailableWords() const {
    const WiFiShare* share = httpServer_.get();
    // The specific reasons are given only for a server that is not running and has recorded a
    // start failure; a running server without an address, or no server, gets the generic text.
    if (!share || share->isRunning() || !share->startFailure())
        return StringTable::localized("No WIFI");
    std::string words = StringTable::localized(share->portTaken() ? "SharePortTaken" : "ShareCannotStart");
    // Only the first "%d" is replaced, by the requested port: "... %d ..." with port 8080 becomes
    // "... 8080 ...".
    if (const auto at = words.find("%d"); at != std::string::npos)
        words.replace(at, 2, std::to_string(share->requestedPort()));
    return words;
}

std::string FileShareController::address() {
    return httpServer_ ? httpServer_->urlText() : std::string();
}

void FileShareController::reloadData() {
    MainLoop& loop = MainLoop::main();
    if (loop.isMainThread()) {
        reloadDataMain();
        return;
    }
    // From elsewhere the table is refreshed later on the main thread, and not at all once the
    // screen is gone; the caller does not wait.
    loop.post([this, alive = replies_.token()] {
        if (alive.lock())
            reloadDataMain();
    });
}

void FileShareController::reloadDataMain() {
    loadPreferences();
    if (tableView_)
        tableView_->reloadData();
}

void FileShareController::viewWillAppear(bool animated) {
    AdDisplayerController::viewWillAppear(animated);
    unLockScreen();
    if (auto* navigation = navigationController())
        navigation->setToolbarHidden(true);
    // The server is started on every appearance, and the reload after it picks up the address it
    // now has.
    httpServer_->startHttpServer();
    reloadData();
}

void FileShareController::viewWillDisappear(bool animated) {
    AdDisplayerController::viewWillDisappear(animated);
    lockScreen();
}

void FileShareController::viewDidUnload() {
    AdDisplayerController::viewDidUnload();
    releaseObjectsShare();
}

void FileShareController::releaseObjectsShare() {
    // The sheet may outlive the table; it loses its delegate only if that is still this
    // controller, so it cannot call back into a released screen.
    if (auto sheet = copySheet_.lock(); sheet && sheet->delegate() == this)
        sheet->setDelegate(nullptr);
    tableView_.reset();
    preferences_.clear();
}

bool FileShareController::IsWIFIConnection() {
    for (const auto& entry : platform::net::interfaceAddresses())
        if (entry.family == AF_INET && (entry.name == "en0" || entry.name == "en1"))
            return true;
    return false;
}

int FileShareController::numberOfSections(ui::TableView&) {
    return static_cast<int>(preferences_.size());
}

int FileShareController::numberOfRows(ui::TableView&, int section) {
    // A section outside preferences_ gives zero rows rather than an out-of-range index.
    return section >= 0 && section < static_cast<int>(preferences_.size())
               ? static_cast<int>(preferences_[static_cast<std::size_t>(section)].size())
               : 0;
}

std::optional<std::string> FileShareController::titleForHeader(ui::TableView&, int section) {
    if (section < 0 || section >= static_cast<int>(preferences_.size()) ||
        preferences_[static_cast<std::size_t>(section)].empty())
        return std::nullopt;
    return preferences_[static_cast<std::size_t>(section)].front().sectionTitle;
}

std::shared_ptr<ui::TableViewCell> FileShareController::cellForRow(ui::TableView& table,
                                                                   const ui::IndexPath& indexPath) {
    auto cell = table.dequeueReusableCell("Cell", ui::TableViewCellStyle::Subtitle);
    cell->setSelectionStyle(ui::TableViewCellSelectionStyle::Gray);
    // at() throws for an index path outside preferences_, instead of reading past it.
    const Row& row = preferences_.at(static_cast<std::size_t>(indexPath.section))
                         .at(static_cast<std::size_t>(indexPath.row));
    styleText(*cell->textLabel(), row);
    if (row.detailText) {
        cell->detailTextLabel()->setFont(ui::Font::systemFont(13));
        cell->detailTextLabel()->setText(*row.detailText);
    }
    return cell;
}

void FileShareController::styleText(ui::Label& label, const Row& row) {
    // The address is one bold 20-point line cut at the tail; wrapping words use 16 points over
    // unlimited lines.
    label.setFont(row.wraps ? ui::Font::systemFont(16) : ui::Font::boldSystemFont(20));
    label.setNumberOfLines(row.wraps ? 0 : 1);
    label.setLineBreakMode(row.wraps ? ui::LineBreakMode::WordWrap : ui::LineBreakMode::TailTruncation);
    label.setText(row.text);
}

std::optional<double> FileShareController::heightForRow(ui::TableView& table,
                                                        const ui::IndexPath& indexPath) {
    if (indexPath.section < 0 || indexPath.section >= static_cast<int>(preferences_.size()))
        return std::nullopt;
    const auto& rows = preferences_[static_cast<std::size_t>(indexPath.section)];
    // Rows that do not wrap, and bad index paths, keep the table's default height.
    if (indexPath.row < 0 || indexPath.row >= static_cast<int>(rows.size()) ||
        !rows[static_cast<std::size_t>(indexPath.row)].wraps)
        return std::nullopt;
    // A subtitle cell gives its text the top 55 % of the row, 10 points in from either side.
    ui::Label measured;
    styleText(measured, rows[static_cast<std::size_t>(indexPath.row)]);
    // Worked through: a table 320 wide measures the text at 300; text 44 high gives ceil(44 /
    // 0.55) + 4 = 84, which beats a 44-point default row height.
    const double textHeight = measured.sizeThatFits({table.bounds().width() - 20, 0}).height;
    return std::max(table.rowHeight(), std::ceil(textHeight / 0.55) + 4);
}

void FileShareController::didSelectRow(ui::TableView&, const ui::IndexPath& indexPath) {
    const Row& row = preferences_.at(static_cast<std::size_t>(indexPath.section))
                         .at(static_cast<std::size_t>(indexPath.row));
    if (row.event)
        row.event(indexPath);
}

void FileShareController::accessoryButtonTapped(ui::TableView& table, const ui::IndexPath& indexPath) {
    // The accessory button acts exactly as selecting the row does.
    didSelectRow(table, indexPath);
}

} // namespace vx
