#pragma once

#include "contacts/IPickMultiplePeopleController.hpp"
#include "contacts/MultiImagePickerControllerDelegate.hpp"
#include "platform/dispatch/JobRunner.hpp"
#include "platform/foundation/Value.hpp"
#include "platform/peer/PeerSession.hpp"
#include "platform/peer/picker/PeerPickerController.hpp"
#include "platform/ui/AlertView.hpp"
#include "platform/ui/NavigationController.hpp"
#include "platform/ui/PopoverController.hpp"
#include "platform/ui/TableView.hpp"
#include "shell/AdDisplayerController.hpp"
#include "shell/BluetoothTransferDelegate.hpp"
#include "shell/ITransferFolder.hpp"
#include "transfer/IBluetoothPromptSameFileController.hpp"
#include "transfer/session/BluetoothData.hpp"
#include "transfer/session/TransferSession.hpp"

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vx {

// The root screen: the connected peer, connecting and disconnecting through the peer picker, the
// toolbar that opens the other main screens, and the face through which the browser sends. The
// transfer itself is its TransferSession's, bound to the connected peer: its packets pass the screen
// by; the screen starts it and shows what it tells as its delegate.
// It would derive from the ad banner host, which does not exist yet; it takes the next base.
// Touched on the main loop only, as the peer sessions that call it.
class BluetoothController : public shell::AdDisplayerController,
                            public platform::ui::TableViewDataSource,
                            public platform::ui::TableViewDelegate,
                            public platform::ui::PopoverControllerDelegate,
                            public platform::peer::PeerSessionDelegate,
                            public platform::peer::PeerPickerControllerDelegate,
                            public platform::ui::AlertViewDelegate,
                            public IBluetoothPromptSameFileController,
                            public MultiImagePickerControllerDelegate,
                            public IPickMultiplePeopleController,
                            public shell::BluetoothTransferDelegate,
                            public TransferSessionDelegate {
public:
    using PeerSession = platform::peer::PeerSession;
    using SessionPtr = std::shared_ptr<PeerSession>;
    using ScreenProvider = std::function<std::shared_ptr<platform::ui::ViewController>()>;

    static constexpr std::string_view kNibName = "BluetoothController";
    static constexpr std::string_view kNibNameTablet = "BluetoothController_ipad";
    static constexpr std::string_view kSessionID = "com.qorvel.vantorilex";
    static constexpr std::uint32_t kChunkSize = TransferSession::kChunkSize;
    // A chunk and the largest record envelope the message reader accepts: a peer announcing more
    // loses its connection before anything is kept.
    static std::size_t maxPacketLength();

    static constexpr std::string_view kPromptNibName = "BluetoothPromptSameFileController";

    explicit BluetoothController(std::string nibName = std::string(kNibName));
    ~BluetoothController() override;

    static void registerScreens();

    // Screen lifecycle.
    void loadView() override;
    void loadTableView();
    void viewDidLoad() override;
    void viewDidUnload() override;
    void releaseBluetoothController();

    // Fields.
    const std::shared_ptr<platform::ui::TableView>& tableView() const { return tableView_; }
    std::vector<SessionPtr> sectionArray() const;
    SessionPtr currentSession() const;
    const std::shared_ptr<platform::peer::PeerPickerController>& picker() const { return picker_; }
    // Per session, under the session's own peer identifier: {"peerID": remote peer}.
    std::map<std::string, std::map<std::string, std::string>> allInfos() const;
    const std::shared_ptr<platform::ui::PopoverController>& popover() const { return popover_; }
    const std::shared_ptr<platform::ui::BarButtonItem>& listOrCancelButton() const {
        return listOrCancelButton_;
    }
    const std::shared_ptr<platform::ui::BarButtonItem>& restoreBarButtonItem() const {
        return restoreBarButtonItem_;
    }
    const std::shared_ptr<platform::ui::NavigationController>& fileManager() const { return fileManager_; }
    platform::ui::NavigationController* delegate() const { return delegate_; }
    void setDelegate(platform::ui::NavigationController* delegate) { delegate_ = delegate; }
    std::string displayName() const;

    // Where the Wi-Fi share screen comes from (the application delegate keeps it); it is shown
    // with its close button.
    void setWifiShareProvider(ScreenProvider provider) { wifiShareProvider_ = std::move(provider); }

    // Table.
    int numberOfSections(platform::ui::TableView&) override { return 1; }
    int numberOfRows(platform::ui::TableView&, int section) override;
    std::shared_ptr<platform::ui::TableViewCell>
    cellForRow(platform::ui::TableView& table, const platform::ui::IndexPath& indexPath) override;
    void reloadData();
    // In a desktop window the list says what to do next: before any device how to find one, once
    // connected how to send to it.
    void showDeviceHint();
    static constexpr int kDeviceHintTag = 7302;

    // Buttons and toolbar.
    void createToolbarItems();
    void addConnectItem();
    void addDisConnectItem();
    void openWifi();
    void openHistory(const std::shared_ptr<platform::ui::BarButtonItem>& sender);
    void openSettings();
    void openFileManager();
    void openPicture(const std::shared_ptr<platform::ui::BarButtonItem>& sender);
    void openAddressBook();
    std::shared_ptr<platform::ui::ViewController> createSystemSettings() const;

    // The pickers hand their choice over: photos are exported, contacts written as vCards, then sent.
    void
    multiImagePickerController(MultiImagePickerController& picker,
                               const std::vector<std::shared_ptr<platform::photos::Asset>>& assets) override;
    void multiImagePickerControllerDidCancel(MultiImagePickerController& picker) override;
    bool PickMultiplePeopleControllerFinished(
        const std::vector<platform::addressbook::RecordRef>& people) override;
    void importPhotos(std::vector<std::shared_ptr<platform::photos::Asset>> assets);
    void startUploadAddressBookMain(std::vector<platform::addressbook::RecordRef> people);
    const std::shared_ptr<platform::ui::NavigationController>& eimagePickerController() const {
        return eimagePickerController_;
    }

    // Presenting and closing.
    void pushViewController(const std::shared_ptr<platform::ui::ViewController>& screen,
                            const std::shared_ptr<platform::ui::BarButtonItem>& sender);
    void dismissPopover(bool animated);
    void dismissPopover() { dismissPopover(false); }
    void popoverControllerDidDismissPopover(platform::ui::PopoverController& popover) override;

    // The right-hand button during a transfer: Cancel while the busy overlay shows.
    void setEditItemOrCancelItem();
    void setEditItemOrCancelItemThread();
    void stopAnimating();

    // Connecting.
    void connectBluetooth();
    void sessionConnected(const SessionPtr& session, const std::string& peerID);
    void addSession(const SessionPtr& session, const std::string& peerID);
    void removeSession(const SessionPtr& session);
    void disconnectBluetooth();
    void exitBluetooth();

    // Peer picker.
    SessionPtr peerPickerController(platform::peer::PeerPickerController& picker,
                                    platform::peer::PeerPickerConnectionType type) override;
    void peerPickerController(platform::peer::PeerPickerController& picker, const std::string& peerID,
                              const SessionPtr& session) override;
    void peerPickerControllerDidCancel(platform::peer::PeerPickerController& picker) override;

    // Listening from start-up: a session of this device's identity, found by others and reaching
    // the named peers; an invitation is put to the user with the code of both keys.
    void startListening(std::shared_ptr<const platform::peer::PeerIdentity> identity);
    SessionPtr listeningSession() const;
    // The invitation being asked about, while it is shown.
    const std::shared_ptr<platform::ui::AlertView>& requestAlert() const;
    // The device whose invitation this screen is answering (its alert may wait its turn).
    const std::string& requestingPeer() const;
    static bool isRememberedPeer(const std::string& fingerprint);
    static void rememberPeer(const std::string& fingerprint);
    static void forgetRememberedPeers();

    // Peer session.
    void session(PeerSession& session, const std::string& peerID,
                 platform::peer::PeerConnectionState state) override;
    void session(PeerSession& session, const platform::foundation::Error& error) override;
    void sessionReachable(PeerSession& session) override;
    // An invitation while the picker is not shown: the user is asked whether to show the code, then
    // to accept it; a remembered peer is accepted at once.
    void sessionDidReceiveConnectionRequestFromPeer(PeerSession& session,
                                                    const platform::peer::PeerPairingNews& news) override;
    void sessionCodeReadyForPeer(PeerSession& session, const platform::peer::PeerPairingNews& news) override;
    void sessionPairingWithPeerSlowed(PeerSession& session, const platform::peer::PeerPairingNews& news) override;
    // The inviting user declined at the code, or after this one accepted it.
    void sessionConnectionWithPeerFailed(PeerSession& session, const std::string& peerID,
                                         const platform::foundation::Error& error) override;
    // The browser link.
    shell::ITransferFolder* getFileManager() const;
    std::string getDelegateFullPath() const;

    // BluetoothTransferDelegate
    void startUploadFiles(const std::vector<std::string>& paths) override;
    bool checkBluetoothStatus() override;
    bool isBusy() const override { return session_.isBusy(); }
    bool isConnected() const override;

    // The Cancel button: ends the running transfer on both sides.
    virtual void cancelAction();
    // Ends whatever transfer runs on this side and restores the screen.
    virtual void stopSending();

    // Contacts arrive through the address book, which this layer does not know: the application
    // says where received vCards go (and tells the session how one is imported).
    void setContactsFolder(std::function<std::string()> folder) { contactsRoot_ = std::move(folder); }
    std::string contactsFolder() const;
    void cancelThread();

    // Receiving: the same-file question put to the user, and the answer.
    void openSameFileController(const receive::SameFileQuestion& question);
    void selectedIndex(int index, std::optional<std::int32_t> value, bool isApplyToAll) override;

    // Progress.
    void displayAnimatingText(const std::optional<std::string>& text);
    std::string progressText() const;
    // Times the progress line changed since the screen was made.
    std::uint64_t progressShown() const { return progressShown_; }
    // A throttled progress change is waiting to be shown.
    bool progressPending() const { return progressPosted_; }
    // Transfers ended on this side (sent, received, cancelled or lost) since the screen was made.
    std::uint64_t transfersEnded() const { return transfersEnded_; }
    const std::shared_ptr<platform::ui::ViewController>& sameFilePrompt() const { return prompt_; }

    // The transfer this screen shows: its figures, and what the wiring and the senders hand it.
    TransferSession& transferSession() { return session_; }
    const TransferSession& transferSession() const { return session_; }

protected:
    // TransferSessionDelegate
    std::string receiveFolder(std::int32_t kind) override;
    void transferStarted(bool receiving) override;
    void transferProgress() override { displayAnimatingText(std::nullopt); }
    void sameFileQuestion(const receive::SameFileQuestion& question, std::int32_t kind) override;
    void transferNotice(const std::string& words) override;
    void transferFinished(const std::string& words) override;

private:
    void closeRequestAlert();
    platform::peer::PairingPrompt& pairingPrompt();
    // Forgets a progress change not yet shown: it belongs to the transfer that ended.
    void dropPendingProgress();
    std::shared_ptr<platform::ui::BarButtonItem>
    imageItem(const std::string& image,
              std::function<void(const std::shared_ptr<platform::ui::BarButtonItem>&)> action);
    void presentInNavigation(const std::shared_ptr<platform::ui::ViewController>& screen, bool animated);

    std::shared_ptr<platform::ui::TableView> tableView_;
    std::shared_ptr<platform::ui::NavigationController> eimagePickerController_;
    std::vector<SessionPtr> sectionArray_;
    SessionPtr currentSession_;
    std::string connectedPeer_;
    std::shared_ptr<platform::peer::PeerPickerController> picker_;
    std::map<std::string, std::map<std::string, std::string>> allInfos_;
    std::shared_ptr<platform::ui::PopoverController> popover_;
    std::shared_ptr<platform::ui::BarButtonItem> listOrCancelButton_;
    std::shared_ptr<platform::ui::BarButtonItem> restoreBarButtonItem_;
    std::shared_ptr<platform::ui::BarButtonItem> extensionButtonItem_;
    std::shared_ptr<platform::ui::NavigationController> fileManager_;
    platform::ui::NavigationController* delegate_ = nullptr;
    std::string displayName_;
    // Why no device can reach this one now; empty while one can.
    std::string unreachable_;
    ScreenProvider wifiShareProvider_;
    // Sessions whose keep-awake hold is taken: each one hold, given back exactly once.
    std::vector<PeerSession*> holds_;

    // Transfer state, touched on the main loop.
    SessionPtr listeningSession_;
    // The invited side's questions.
    std::shared_ptr<platform::peer::PairingPrompt> pairingPrompt_;
    // Accepted here; connected once the inviting user accepted the code too.
    std::string acceptedPeer_;
    // The job preparing a send; a newer one cancels it, and a cancelled job answers only to undo.
    platform::dispatch::Job job_;
    std::vector<platform::dispatch::Job> retiredJobs_;
    shell::ITransferFolder* currentFileManager_ = nullptr;
    std::uint64_t transfersEnded_ = 0;
    std::shared_ptr<platform::ui::ViewController> prompt_;
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
    std::function<std::string()> contactsRoot_;
    TransferSession session_{*this};

    // Progress text waiting to be shown: one change carries the latest of many chunks, and the line
    // changes a few times a second at most. In a window each change costs a frame, and a frame per
    // packet paced the whole transfer.
    static constexpr std::chrono::milliseconds kProgressInterval{500};
    // The words of the progress to show next (none: the item's name).
    std::optional<std::string> progressPending_;
    // The last thing the running transfer had to say: its end's words come after it rather than
    // over it, which would leave a notice given just before the end on show for a blink.
    std::string transferNotice_;
    bool progressPosted_ = false;
    // Bumped when a transfer ends: a change timed before then belongs to it and is dropped.
    std::uint64_t progressGeneration_ = 0;
    std::chrono::steady_clock::time_point progressShownAt_{};
    std::uint64_t progressShown_ = 0;
};

} // namespace vx
