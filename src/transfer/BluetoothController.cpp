/*
 * Runs the transfer screen. It lists the connected peer in a table, builds the toolbar that opens
 * the other screens, and drives peer sessions from invitation and pairing to disconnection. A
 * listening session made by startListening stays available for incoming invitations, and the peer
 * picker asks peerPickerController for a session, which is the listening one when it exists.
 * sessionConnected then records the single allowed peer in sectionArray_, allInfos_,
 * currentSession_ and the session_ wrapper. removeSession undoes that bookkeeping, gives back the
 * hold taken in addSession and makes the listening session available again. Pairing questions go
 * through one lazily made PairingPrompt, and errors or reachability changes update the hint below
 * the table.
 */
#include "transfer/BluetoothController.hpp"

#include "platform/device/PeerName.hpp"

#include "common/FileOpertion.hpp"
#include "common/Settings.hpp"
#include "contacts/MultiAlbumPickerController.hpp"
#include "contacts/MultiImagePickerController.hpp"
#include "contacts/PickMultiplePeopleController.hpp"
#include "platform/foundation/ApplicationHome.hpp"
#include "platform/foundation/Log.hpp"
#include "platform/foundation/ShownText.hpp"
#include "platform/foundation/StringTable.hpp"
#include "platform/ui/Application.hpp"
#include "platform/ui/Button.hpp"
#include "platform/ui/Label.hpp"
#include "platform/ui/ScreenRegistry.hpp"
#include "shell/ControlUtil.hpp"
#include "shell/EmptyStateHint.hpp"
#include "shell/MessageUtil.hpp"
#include "transfer/BluetoothController_ipad.hpp"
#include "transfer/BluetoothPromptSameFileController.hpp"
#include "transfer/session/BluetoothData.hpp"
#include "transfer/session/BluetoothPacket.hpp"

#include <algorithm>
#include <utility>

namespace vx {

namespace ui = platform::ui;
namespace peer = platform::peer;
using platform::foundation::localizedString;
using shell::ControlUtil;

namespace {

bool isPad() {
    return ui::Application::sharedApplication().isPad();
}

// The name other devices see this one by; its copy number is kept in the home, so that the device
// keeps its name from one start to the next.
std::string thisDevicesName() {
    return platform::device::PeerName::forThisProcess(
        platform::foundation::ApplicationHome::applicationSupport() / "PeerCopyNumber");
}

} // namespace

// This is the largest packet a session must accept: the packet prefix, one file chunk and the
// largest XML payload. It is passed as maxPacketLength to every session this screen creates.
std::size_t BluetoothController::maxPacketLength() {
    return BluetoothPacket::prefixSize() + kChunkSize + BluetoothData::kMaxXmlBytes;
}

BluetoothController::BluetoothController(std::string nibName) : AdDisplayerController(std::move(nibName)) {}

BluetoothController::~BluetoothController() {
    // The jobs are not waited for: each holds copies of what it reads, removes what it made once it
    // finds itself cancelled, and its answer finds the screen gone.
    alive_.reset();
    job_.cancel();
    for (auto& job : retiredJobs_)
        job.cancel();
    if (pairingPrompt_)
        pairingPrompt_->close();
    // Delegates are cleared so that no session, picker or popover calls back into the screen being
    // destroyed.
    if (listeningSession_)
        listeningSession_->setDelegate(nullptr);
    if (picker_) {
        picker_->setDelegate(nullptr);
        picker_->dismiss();
    }
    popover_.reset();
    for (auto& session : sectionArray_)
        session->setDelegate(nullptr);
    session_.unbind();
    // Every hold taken goes back, also for a screen released while connected.
    for (std::size_t i = 0; i < holds_.size(); ++i)
        lockScreen();
    holds_.clear();
    releaseBluetoothController();
}

// Maps each screen name to its factory: the phone name makes this class and the tablet name the
// tablet subclass.
void BluetoothController::registerScreens() {
    auto& registry = ui::ScreenRegistry::shared();
    registry.registerScreen(std::string(kNibName), [](const std::string& name) {
        return std::make_shared<BluetoothController>(name);
    });
    registry.registerScreen(std::string(kNibNameTablet), [](const std::string& name) {
        return std::make_shared<BluetoothController_ipad>(name);
    });
}

// ---- screen lifecycle ----

void BluetoothController::loadView() {
    AdDisplayerController::loadView();
    loadTableView();
}

// The grouped table fills the root view and follows its size. This screen is both its data source
// and its delegate.
void BluetoothController::loadTableView() {
    const auto& root = view();
    tableView_ = std::make_shared<ui::TableView>(root->bounds(), ui::TableViewStyle::Grouped);
    tableView_->setAutoresizingMask(ui::FlexibleLeftMargin | ui::FlexibleWidth | ui::FlexibleRightMargin |
                                    ui::FlexibleTopMargin | ui::FlexibleHeight | ui::FlexibleBottomMargin);
    root->addSubview(tableView_);
    tableView_->setDataSource(this);
    tableView_->setDelegate(this);
}

void BluetoothController::viewDidLoad() {
    AdDisplayerController::viewDidLoad();
    if (auto* navigation = navigationController())
        navigation->setToolbarHidden(false);
    // This button is kept for setEditItemOrCancelItemThread, which swaps it in as the right item
    // while a search runs.
    listOrCancelButton_ = ControlUtil::createSystemBarButtonItem(
        ui::SystemItemCancel, [this] { cancelAction(); }, this);
    setTitle(localizedString("Bluetooth"));
    createToolbarItems();
    addConnectItem();
    if (tableView_) {
        // Below the devices: what to do next.
        auto footer = shell::emptyStateFooter(view()->bounds().width(), isPad() ? 90 : 64, kDeviceHintTag);
        tableView_->setTableFooterView(footer);
        tableView_->reloadData();
        showDeviceHint();
    }
}

void BluetoothController::showDeviceHint() {
    // Any lookup may fail: no table, no footer, or no label under kDeviceHintTag. The hint is then
    // left alone.
    const auto& footer = tableView_ ? tableView_->tableFooterView() : nullptr;
    auto* hint = footer ? dynamic_cast<ui::Label*>(footer->viewWithTag(kDeviceHintTag)) : nullptr;
    if (!hint)
        return;
    // That no device can reach this one stays in sight for as long as it lasts, on every screen.
    if (!unreachable_.empty())
        hint->setText(unreachable_);
    // The phone's and tablet's screens stay as they were; a desktop window explains itself.
    else if (!ui::Application::sharedApplication().isInDesktopWindow())
        hint->setText({});
    else
        hint->setText(localizedString(sectionArray_.empty() ? "NoDeviceHint" : "ConnectedHint"));
}

void BluetoothController::viewDidUnload() {
    AdDisplayerController::viewDidUnload();
    releaseBluetoothController();
}

// The table's data source and delegate are cleared before it is dropped, so it cannot call back.
// This runs on unload and again from the destructor, and the second call finds no table and
// returns.
void BluetoothController::releaseBluetoothController() {
    if (!tableView_)
        return;
    tableView_->setDataSource(nullptr);
    tableView_->setDelegate(nullptr);
    tableView_.reset();
}

// Returns a copy, so callers can iterate over it while sessions are added or removed.
std::vector<BluetoothController::SessionPtr> BluetoothController::sectionArray() const {
    return sectionArray_;
}

BluetoothController::SessionPtr BluetoothController::currentSession() const {
    return currentSession_;
}

std::map<std::string, std::map<std::string, std::string>> BluetoothController::allInfos() const {
    return allInfos_;
}

std::string BluetoothController::displayName() const {
    return displayName_;
}

// ---- table ----

int BluetoothController::numberOfRows(ui::TableView&, int) {
    // One row per listed session. sessionConnected adds a session only when the list is empty.
    return static_cast<int>(sectionArray_.size());
}

std::shared_ptr<ui::TableViewCell> BluetoothController::cellForRow(ui::TableView& table,
                                                                   const ui::IndexPath& indexPath) {
    auto cell = table.dequeueReusableCell("Cell", ui::TableViewCellStyle::Default);
    cell->setSelectionStyle(ui::TableViewCellSelectionStyle::None);
    // Rows outside the list get a blank cell instead of indexing past sectionArray_.
    if (indexPath.row < 0 || indexPath.row >= static_cast<int>(sectionArray_.size()))
        return cell;
    const auto& session = sectionArray_[static_cast<std::size_t>(indexPath.row)];
    const auto info = allInfos_.find(session->peerID());
    // allInfos_ is keyed by the local session's own peer ID and holds the remote peer's ID under
    // "peerID". With no entry, the display name is asked for an empty ID.
    const std::string remote = info == allInfos_.end() ? std::string() : info->second.at("peerID");
    // Drawing a row also refreshes displayName_ and the peer name that the transfer session
    // reports.
    displayName_ = platform::foundation::oneLineText(session->displayNameForPeer(remote));
    session_.setPeerName(displayName_);
    cell->textLabel()->setText(displayName_);
    return cell;
}

void BluetoothController::reloadData() {
    if (tableView_)
        tableView_->reloadData();
    // The hint is refreshed with every reload because its text depends on whether any session is
    // listed.
    showDeviceHint();
}

// ---- buttons and toolbar ----

std::shared_ptr<ui::BarButtonItem>
BluetoothController::imageItem(const std::string& image,
                               std::function<void(const std::shared_ptr<ui::BarButtonItem>&)> action) {
    // The action needs the item itself as its sender. A shared weak pointer, filled in after the
    // item is created, avoids a cycle from item to action and back, and lock gives null once the
    // item is gone.
    auto self = std::make_shared<std::weak_ptr<ui::BarButtonItem>>();
    auto item = ControlUtil::createCustomBarButtonItem(
        image, [self, action = std::move(action)] { action(self->lock()); }, this);
    *self = item;
    return item;
}

void BluetoothController::createToolbarItems() {
    std::vector<std::shared_ptr<ui::BarButtonItem>> items;
    if (isPad()) {
        // The split view's "Files" button and its space stay in front.
        if (toolbarItems().size() == 2)
            items = toolbarItems();
    } else {
        items.push_back(ControlUtil::createSystemBarButtonItemTitle(
            localizedString("Files"), [this] { openFileManager(); }, this));
        items.push_back(ControlUtil::createSpaceItem());
    }
    items.push_back(imageItem("wifi.png", [this](const auto&) { openWifi(); }));
    items.push_back(ControlUtil::createSpaceItem());
    items.push_back(imageItem("OpenImage.png", [this](const auto& sender) { openPicture(sender); }));
    items.push_back(ControlUtil::createSpaceItem());
    items.push_back(imageItem("address-book.png", [this](const auto&) { openAddressBook(); }));
    items.push_back(ControlUtil::createSpaceItem());
    items.push_back(imageItem("history.png", [this](const auto& sender) { openHistory(sender); }));
    items.push_back(ControlUtil::createSpaceItem());
    // The settings button is an info-style button wrapped as a custom view, so it takes a control
    // target instead of a bar item action.
    auto info = ui::Button::withType(ui::ButtonType::InfoLight);
    info->addTarget(
        this, [this](ui::Control&) { openSettings(); }, ui::ControlEventTouchUpInside);
    items.push_back(ui::BarButtonItem::withCustomView(info));
    setToolbarItems(std::move(items));
}

void BluetoothController::addConnectItem() {
    navigationItem().setLeftBarButtonItem(ControlUtil::createSystemBarButtonItemTitle(
        localizedString("Connect"), [this] { connectBluetooth(); }, this));
}

void BluetoothController::addDisConnectItem() {
    navigationItem().setLeftBarButtonItem(ControlUtil::createSystemBarButtonItemTitle(
        localizedString("Disconnect"), [this] { disconnectBluetooth(); }, this));
}

// Modal screens are wrapped in their own navigation controller so that they get a navigation bar.
void BluetoothController::presentInNavigation(const std::shared_ptr<ui::ViewController>& screen,
                                              bool animated) {
    presentModalViewController(std::make_shared<ui::NavigationController>(screen), animated);
}

void BluetoothController::openWifi() {
    // The provider is set from outside. Without it, or when it makes no screen, nothing opens.
    if (!wifiShareProvider_)
        return;
    if (auto screen = wifiShareProvider_())
        presentInNavigation(screen, true);
}

void BluetoothController::openHistory(const std::shared_ptr<ui::BarButtonItem>& sender) {
    if (auto screen = ui::ScreenRegistry::shared().make("BluetoothHistoryController"))
        pushViewController(std::make_shared<ui::NavigationController>(screen), sender);
}

std::shared_ptr<ui::ViewController> BluetoothController::createSystemSettings() const {
    // The tablet and phone settings screens are registered under different names.
    return ui::ScreenRegistry::shared().make(isPad() ? "SystemSettings~ipad" : "SystemSettings");
}

void BluetoothController::openSettings() {
    if (auto screen = createSystemSettings())
        presentInNavigation(screen, true);
}

void BluetoothController::openFileManager() {
    // The file browser is made once and kept, so its folder stack survives closing and reopening.
    // delegate_ points into it for getFileManager.
    if (!fileManager_) {
        auto browser = ui::ScreenRegistry::shared().make("FileManagerController");
        if (!browser)
            return;
        fileManager_ = std::make_shared<ui::NavigationController>(browser);
        delegate_ = fileManager_.get();
    }
    presentModalViewController(fileManager_, true);
}

void BluetoothController::openPicture(const std::shared_ptr<ui::BarButtonItem>& sender) {
    // Picking pictures to send needs a connected, idle link. Otherwise checkBluetoothStatus has
    // already alerted the user.
    if (!checkBluetoothStatus())
        return;
    auto screen = ui::ScreenRegistry::shared().make("MultiAlbumPickerController");
    auto* albums = dynamic_cast<MultiAlbumPickerController*>(screen.get());
    if (!albums)
        return;
    // The album list becomes the root of the multi-image picker and is told its parent. The picker
    // reports to this screen and is kept in eimagePickerController_.
    auto picker = std::make_shared<MultiImagePickerController>(screen);
    albums->setParent(picker.get());
    picker->setDelegate(this);
    eimagePickerController_ = picker;
    pushViewController(picker, sender);
}

void BluetoothController::openAddressBook() {
    auto screen = ui::ScreenRegistry::shared().make("PickMultiplePeopleController");
    // The screen reports to this one only when it is the people picker type. Any screen that was
    // made is shown regardless.
    if (auto* people = dynamic_cast<PickMultiplePeopleController*>(screen.get()))
        people->setDelegate(this);
    if (screen)
        presentInNavigation(screen, true);
}

// ---- presenting and closing ----

void BluetoothController::pushViewController(const std::shared_ptr<ui::ViewController>& screen,
                                             const std::shared_ptr<ui::BarButtonItem>& sender) {
    // Phones show the screen modally. Tablets use one popover at a time, anchored to the tapped
    // item or, with no item, to the whole view.
    if (!isPad()) {
        presentModalViewController(screen, true);
        return;
    }
    if (popover_)
        popover_->dismissPopoverAnimated(false);
    popover_ = std::make_shared<ui::PopoverController>(screen);
    popover_->setDelegate(this);
    if (sender)
        popover_->presentFromBarButtonItem(sender.get(), true);
    else
        popover_->presentFromRect(view()->bounds(), view().get(), true);
}

void BluetoothController::dismissPopover(bool animated) {
    // While a popover is held, only a visible one is closed. The modal path is taken only when no
    // popover is held.
    if (popover_) {
        if (popover_->isPopoverVisible())
            popover_->dismissPopoverAnimated(animated);
    } else if (modalViewController()) {
        dismissModalViewControllerAnimated(animated);
    }
}

void BluetoothController::popoverControllerDidDismissPopover(ui::PopoverController& popover) {
    // Notices for a popover other than the current one are ignored, so a stale popover cannot
    // clear the current one.
    if (&popover != popover_.get())
        return;
    popover_.reset();
    // A prompt closed without an answer answers Skip for its item.
    if (const auto prompt = std::dynamic_pointer_cast<BluetoothPromptSameFileController>(prompt_))
        prompt->closedWithoutChoice();
}

std::string BluetoothController::contactsFolder() const {
    // contactsRoot_, when set, chooses the folder. Otherwise received contacts go under the
    // documents folder, which is created on each call.
    if (contactsRoot_)
        return contactsRoot_();
    const std::string folder = FileOpertion::applicationDocumentsDirectory() + "/Received Contacts";
    FileOpertion::createDirectory(folder);
    return folder;
}

void BluetoothController::setEditItemOrCancelItem() {
    setEditItemOrCancelItemThread();
}

void BluetoothController::setEditItemOrCancelItemThread() {
    auto& item = navigationItem();
    // While searching, the right item becomes the cancel button and the previous item is saved
    // once. Repeated calls find the cancel button already in place and keep the saved item.
    if (isSearching()) {
        if (item.rightBarButtonItem() == listOrCancelButton_)
            return;
        restoreBarButtonItem_ = item.rightBarButtonItem();
        item.setRightBarButtonItem(listOrCancelButton_);
        return;
    }
    // After a search, the saved item comes back and is forgotten. With none saved, the extension
    // item is set.
    if (restoreBarButtonItem_) {
        if (item.rightBarButtonItem() != restoreBarButtonItem_)
            item.setRightBarButtonItem(restoreBarButtonItem_);
        restoreBarButtonItem_.reset();
    } else {
        item.setRightBarButtonItem(extensionButtonItem_);
    }
}

void BluetoothController::stopAnimating() {
    AdDisplayerController::stopAnimating();
    setEditItemOrCancelItem();
}

// ---- connecting ----

void BluetoothController::connectBluetooth() {
    // A picker already on screen is not shown a second time.
    if (picker_ && picker_->isVisible())
        return;
    picker_ = peer::PeerPickerController::create();
    picker_->setDelegate(this);
    picker_->setConnectionTypesMask(peer::Nearby);
    picker_->show();
}

BluetoothController::SessionPtr BluetoothController::peerPickerController(peer::PeerPickerController&,
                                                                          peer::PeerPickerConnectionType) {
    // When a listening session exists, the picker uses it instead of a new one.
    if (listeningSession_)
        return listeningSession_;
    auto options = peer::PeerSessionOptions::defaults();
    // An empty default display name falls back to this device's persistent peer name.
    if (options.displayName.empty())
        options.displayName = thisDevicesName();
    options.maxPacketLength = maxPacketLength();
    options.isKnownPeer = &BluetoothController::isRememberedPeer;
    options.rememberPeer = &BluetoothController::rememberPeer;
    return PeerSession::create(std::string(kSessionID), {}, peer::PeerSessionMode::Peer, std::move(options));
}

void BluetoothController::peerPickerController(peer::PeerPickerController&, const std::string& peerID,
                                               const SessionPtr& session) {
    sessionConnected(session, peerID);
}

void BluetoothController::peerPickerControllerDidCancel(peer::PeerPickerController& picker) {
    // The picker is detached first. Only the picker this screen holds is dropped.
    picker.setDelegate(nullptr);
    if (&picker == picker_.get())
        picker_.reset();
    // The device keeps listening when its user closes the picker.
    if (listeningSession_ && !currentSession()) {
        listeningSession_->setDelegate(this);
        listeningSession_->setAvailable(true);
    }
}

void BluetoothController::sessionConnected(const SessionPtr& session, const std::string& peerID) {
    // A connection can arrive while one already exists. A different session is then dropped
    // entirely, while the same session only drops a peer other than the connected one.
    if (currentSession_ || !sectionArray_.empty()) {
        // One peer at a time: a second one is let go at once, the first stays as it is.
        if (session != currentSession_)
            session->disconnectFromAllPeers();
        else if (peerID != connectedPeer_)
            session->disconnectPeerFromAllPeers(peerID);
        return;
    }
    addSession(session, peerID);
    currentSession_ = session;
    connectedPeer_ = peerID;
    // Any pending acceptance ends here. After this, a failure reaches the user through
    // sessionConnectionWithPeerFailed only when it is for the connected peer.
    acceptedPeer_.clear();
    session->setDelegate(this);
    session_.bind(session, peerID);
    // The session stays available while connected: a third device still finds this one, and its
    // invitation is answered busy by the session itself. The session remembered the key where the
    // user compared the code.
    displayName_ = platform::foundation::oneLineText(session->displayNameForPeer(peerID));
    session_.setPeerName(displayName_);
    // A pairing question that is still open is closed, because the connection has answered it.
    closeRequestAlert();
    if (picker_) {
        // The picker is moved out of picker_ before it is dismissed, so its own callbacks find no
        // picker held.
        auto picker = std::move(picker_);
        picker->setDelegate(nullptr);
        picker->dismiss();
    }
    reloadData();
}

void BluetoothController::addSession(const SessionPtr& session, const std::string& peerID) {
    addDisConnectItem();
    // Each session takes the hold only once. removeSession and the destructor give it back through
    // lockScreen.
    if (std::find(holds_.begin(), holds_.end(), session.get()) == holds_.end()) {
        holds_.push_back(session.get());
        unLockScreen();
    }
    sectionArray_.push_back(session);
    // This key is what session() checks on a disconnect to match the remote peer.
    allInfos_[session->peerID()] = {{"peerID", peerID}};
}

void BluetoothController::removeSession(const SessionPtr& session) {
    // Unknown sessions are ignored, so a second disconnect notice for the same session does
    // nothing.
    const auto found = std::find(sectionArray_.begin(), sectionArray_.end(), session);
    if (found == sectionArray_.end())
        return;
    addConnectItem();
    sectionArray_.erase(found);
    allInfos_.erase(session->peerID());
    // Cleared here for every session. The listening session gets this screen back as its delegate
    // at the end.
    session->setDelegate(nullptr);
    // The transfer wrapper is unbound only when the removed session is the current one.
    if (currentSession_ == session) {
        currentSession_.reset();
        connectedPeer_.clear();
        session_.unbind();
    }
    const auto hold = std::find(holds_.begin(), holds_.end(), session.get());
    if (hold != holds_.end()) {
        holds_.erase(hold);
        lockScreen();
    }
    // Busy is read before stopSending runs. transferNotice_ is emptied so the message carries only
    // what is said while stopping.
    const bool wasBusy = isBusy();
    transferNotice_.clear();
    stopSending();
    // What the session says as it stops (a history it could not keep) stays beneath.
    if (wasBusy)
        showMessage(localizedString("The peer stopped answering") +
                    (transferNotice_.empty() ? std::string() : "\n" + transferNotice_));
    // Back to being found for the next connection.
    if (session == listeningSession_) {
        session->setDelegate(this);
        session->setAvailable(true);
    }
}

void BluetoothController::session(PeerSession& session, const std::string& peerID,
                                  peer::PeerConnectionState state) {
    // shared_from_this gives the owning pointer that removeSession and sessionConnected compare
    // against the stored sessions.
    auto shared = session.shared_from_this();
    // The asking peer gave up or went.
    if (peerID == requestingPeer() && &session == listeningSession_.get() &&
        (state == peer::PeerConnectionState::Available || state == peer::PeerConnectionState::Unavailable))
        closeRequestAlert();
    if (state == peer::PeerConnectionState::Disconnected) {
        // Only a disconnect for the peer this session was recorded with is acted on. Other
        // disconnect notices are ignored.
        const auto info = allInfos_.find(session.peerID());
        if (info == allInfos_.end() || info->second["peerID"] != peerID)
            return;
        removeSession(shared);
        reloadData();
    } else if (state == peer::PeerConnectionState::Connected) {
        sessionConnected(shared, peerID);
    }
}

// The session says each port trouble once; the user learns why no device reaches this one, and
// while none can, the list says so until the session listens again.
void BluetoothController::session(PeerSession&, const platform::foundation::Error& error) {
    // The error is shown once and also kept in unreachable_ for the hint.
    showMessage(error.localizedDescription(), false);
    unreachable_ = error.localizedDescription();
    showDeviceHint();
}

void BluetoothController::sessionReachable(PeerSession&) {
    unreachable_.clear();
    showDeviceHint();
}

void BluetoothController::sessionDidReceiveConnectionRequestFromPeer(PeerSession& session,
                                                                     const peer::PeerPairingNews& news) {
    // An invitation on any session other than the listening one is refused without asking the
    // user.
    if (&session != listeningSession_.get()) {
        session.refuseUnasked(news.peerID);
        return;
    }
    pairingPrompt().requested(session, news);
}

void BluetoothController::sessionCodeReadyForPeer(PeerSession& session, const peer::PeerPairingNews& news) {
    // Code and slow-down news matter only for the listening session's prompt.
    if (&session == listeningSession_.get())
        pairingPrompt().codeReady(session, news);
}

void BluetoothController::sessionPairingWithPeerSlowed(PeerSession& session, const peer::PeerPairingNews& news) {
    if (&session == listeningSession_.get())
        pairingPrompt().slowed(session, news);
}

void BluetoothController::sessionConnectionWithPeerFailed(PeerSession& session, const std::string& peerID,
                                                          const platform::foundation::Error& error) {
    if (&session != listeningSession_.get())
        return;
    // The inviting user declined at the code this user sees, or after this user accepted it: said
    // in the alert that asked.
    if (peerID == requestingPeer()) {
        // An accepted invitation that has ended is no longer awaited.
        if (peerID == acceptedPeer_)
            acceptedPeer_.clear();
        pairingPrompt().ended(peerID, error.localizedDescription());
        return;
    }
    // Failures for peers that are neither accepted nor connected stay silent.
    if (peerID != acceptedPeer_ && peerID != connectedPeer_)
        return;
    acceptedPeer_.clear();
    showMessage(error.localizedDescription(), false);
}

// The invited side's questions, as the device picker puts them.
peer::PairingPrompt& BluetoothController::pairingPrompt() {
    // The prompt is made on first use and kept for the screen's life. Its callbacks hold only a
    // weak pointer, so they do not keep the screen alive.
    if (pairingPrompt_)
        return *pairingPrompt_;
    const std::weak_ptr<BluetoothController> weak =
        std::static_pointer_cast<BluetoothController>(shared_from_this());
    pairingPrompt_ = peer::PairingPrompt::create({
        [weak](const peer::PairingPrompt::Pairing& pairing) {
            const auto self = weak.lock();
            if (!self || !self->listeningSession_)
                return;
            // Told whom it waits for while the inviting user decides; Decline still withdraws.
            self->acceptedPeer_ = pairing.peerID;
            self->pairingPrompt_->awaiting(*self->listeningSession_, pairing);
        },
        [weak](const peer::PairingPrompt::Pairing& pairing) {
            if (const auto self = weak.lock(); self && self->acceptedPeer_ == pairing.peerID)
                self->acceptedPeer_.clear();
        },
        nullptr,
    });
    return *pairingPrompt_;
}

const std::shared_ptr<platform::ui::AlertView>& BluetoothController::requestAlert() const {
    // A static empty value lets these accessors return references even before the prompt exists.
    static const std::shared_ptr<platform::ui::AlertView> none;
    return pairingPrompt_ ? pairingPrompt_->alert() : none;
}

const std::string& BluetoothController::requestingPeer() const {
    static const std::string none;
    return pairingPrompt_ ? pairingPrompt_->peer() : none;
}

void BluetoothController::closeRequestAlert() {
    if (pairingPrompt_)
        pairingPrompt_->close();
}

// Only one listening session is made. Calls while one exists return at once.
void BluetoothController::startListening(std::shared_ptr<const peer::PeerIdentity> identity) {
    if (listeningSession_)
        return;
    auto options = peer::PeerSessionOptions::defaults();
    if (options.displayName.empty())
        options.displayName = thisDevicesName();
    options.maxPacketLength = maxPacketLength();
    // The given identity applies to this session only. The picker path does not set one.
    options.identity = std::move(identity);
    // Peers accepted before are never dropped to make room for strangers.
    options.isKnownPeer = &BluetoothController::isRememberedPeer;
    options.rememberPeer = &BluetoothController::rememberPeer;
    // options is copied, not moved, so the display name can still be logged below.
    listeningSession_ =
        PeerSession::create(std::string(kSessionID), {}, peer::PeerSessionMode::Peer, options);
    listeningSession_->setDelegate(this);
    listeningSession_->setAvailable(true);
    platform::foundation::log(platform::foundation::LogLevel::Info,
                              "transfer: other devices see this one as \"" + options.displayName + "\"");
}

BluetoothController::SessionPtr BluetoothController::listeningSession() const {
    return listeningSession_;
}

// These are static so that sessions can call them as plain function pointers through their
// options. The list itself lives in settings.
bool BluetoothController::isRememberedPeer(const std::string& fingerprint) {
    return settings::isRememberedPeer(fingerprint);
}

void BluetoothController::rememberPeer(const std::string& fingerprint) {
    settings::rememberPeer(fingerprint);
    PeerSession::trustChanged();
}

void BluetoothController::forgetRememberedPeers() {
    settings::forgetRememberedPeers();
    PeerSession::trustChanged();
}

void BluetoothController::disconnectBluetooth() {
    // A transfer that runs ends here first, so that both sides say and file it as disconnected; the
    // loss of the link that follows then finds nothing running.
    cancelThread();
    // The wrapper disconnects before the link is dropped. Afterwards both the current session and
    // the wrapper binding are cleared.
    session_.disconnect();
    if (currentSession_)
        currentSession_->disconnectFromAllPeers();
    currentSession_.reset();
    session_.unbind();
}

void BluetoothController::exitBluetooth() {
    // Unlike disconnectBluetooth, this sends the peer an exit status first and does not cancel a
    // running transfer here.
    session_.sendStatusData(TransferSession::kExit, session_.blueType());
    if (currentSession_)
        currentSession_->disconnectFromAllPeers();
    currentSession_.reset();
    session_.unbind();
}

// ---- the browser link ----

shell::ITransferFolder* BluetoothController::getFileManager() const {
    if (!delegate_)
        return nullptr;
    // The browser's stack is searched from the top, so the topmost folder screen answers.
    const auto& stack = delegate_->viewControllers();
    for (auto it = stack.rbegin(); it != stack.rend(); ++it)
        if (auto* folder = dynamic_cast<shell::ITransferFolder*>(it->get()))
            return folder;
    return nullptr;
}

std::string BluetoothController::getDelegateFullPath() const {
    if (auto* folder = getFileManager())
        return folder->fullFolderPath();
    // Without a browser or a folder screen, files go to the documents folder.
    return FileOpertion::applicationDocumentsDirectory();
}

// ---- BluetoothTransferDelegate ----

bool BluetoothController::checkBluetoothStatus() {
    // Connected means at least one listed session. This check comes before the busy check, so a
    // user who is not connected is never told to wait.
    if (!isConnected()) {
        shell::MessageUtil::alertMsg(localizedString("Please connect a Bluetooth"));
        return false;
    }
    if (isBusy()) {
        shell::MessageUtil::alertMsg(localizedString("Please wait while sending files"));
        return false;
    }
    return true;
}

bool BluetoothController::isConnected() const {
    return !sectionArray_.empty();
}

} // namespace vx
