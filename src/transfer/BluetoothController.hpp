#pragma once

#include "platform/peer/PeerSession.hpp"
#include "platform/peer/picker/PeerPickerController.hpp"
#include "platform/ui/NavigationController.hpp"
#include "platform/ui/PopoverController.hpp"
#include "platform/ui/TableView.hpp"
#include "shell/AdDisplayerController.hpp"
#include "shell/BluetoothTransferDelegate.hpp"
#include "shell/ITransferFolder.hpp"

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace vx {

// The root screen: the connected peer, connecting and disconnecting through the peer picker, the
// toolbar that opens the other main screens, and the face through which the browser sends.
// It would derive from the ad banner host, which does not exist yet; it takes the next base.
class BluetoothController : public shell::AdDisplayerController,
                            public platform::ui::TableViewDataSource,
                            public platform::ui::TableViewDelegate,
                            public platform::ui::PopoverControllerDelegate,
                            public platform::peer::PeerSessionDelegate,
                            public platform::peer::PeerPickerControllerDelegate,
                            public shell::BluetoothTransferDelegate {
public:
    using PeerSession = platform::peer::PeerSession;
    using SessionPtr = std::shared_ptr<PeerSession>;
    using ScreenProvider = std::function<std::shared_ptr<platform::ui::ViewController>()>;

    static constexpr std::string_view kNibName = "BluetoothController";
    static constexpr std::string_view kNibNameTablet = "BluetoothController_ipad";
    static constexpr std::string_view kSessionID = "com.qorvel.vantorilex";
    static constexpr std::uint32_t kChunkSize = 40960;
    // A chunk and the largest record envelope the message reader accepts: a peer announcing more
    // loses its connection before anything is kept.
    static std::size_t maxPacketLength();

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
    // From any thread: the table reloads on the main thread, the caller waiting.
    void reloadData();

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

    // Peer session.
    void session(PeerSession& session, const std::string& peerID,
                 platform::peer::PeerConnectionState state) override;
    void session(PeerSession& session, const platform::foundation::Error& error) override;
    // Invitations reach the user only through the picker; one arriving here is refused.
    void sessionDidReceiveConnectionRequestFromPeer(PeerSession& session, const std::string& peerID) override;
    // The session's data-receive handler: packets of the adopted peer only, while no cancel runs.
    void receiveData(const platform::peer::Bytes& data, const std::string& peerID, PeerSession& session);

    // Sending on the session, serialised under the screen's lock.
    void sendDataToPeers(const platform::peer::Bytes& packet);
    void sendStatusData(std::int32_t code, std::int32_t transType);

    // The browser link.
    shell::ITransferFolder* getFileManager() const;
    std::string getDelegateFullPath() const;

    // BluetoothTransferDelegate
    void startUploadFiles(const std::vector<std::string>& paths) override;
    bool checkBluetoothStatus() override;
    bool isBusy() const override { return isSending_.load() || isReceiving_.load(); }
    bool isConnected() const override;

    // The Cancel button: ends the running transfer on both sides.
    virtual void cancelAction();
    // Ends whatever transfer runs on this side and restores the screen.
    virtual void stopSending();

    // Transfer state shared with the sending and receiving halves.
    bool isSending() const { return isSending_.load(); }
    bool isReceiving() const { return isReceiving_.load(); }
    bool isCancelSending() const { return isCancelSending_.load(); }
    std::int32_t blueType() const { return blueType_.load(); }

protected:
    // A packet of the connected peer, taken in on the main loop.
    virtual void parserReceiveData(const platform::peer::Bytes& data);

    void setSending(bool sending) { isSending_.store(sending); }
    void setReceiving(bool receiving) { isReceiving_.store(receiving); }
    void setCancelSending(bool cancelling) { isCancelSending_.store(cancelling); }
    void setBlueType(std::int32_t type) { blueType_.store(type); }

    // Serialises sends, session adoption and cancel.
    std::recursive_mutex& monitor() const { return monitor_; }

private:
    void onMainAndWait(const std::function<void()>& work);
    std::shared_ptr<platform::ui::BarButtonItem>
    imageItem(const std::string& image,
              std::function<void(const std::shared_ptr<platform::ui::BarButtonItem>&)> action);
    void presentInNavigation(const std::shared_ptr<platform::ui::ViewController>& screen, bool animated);

    std::shared_ptr<platform::ui::TableView> tableView_;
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
    ScreenProvider wifiShareProvider_;
    // Sessions whose keep-awake hold is taken: each one hold, given back exactly once.
    std::vector<PeerSession*> holds_;

    std::atomic<bool> isSending_{false};
    std::atomic<bool> isReceiving_{false};
    std::atomic<bool> isCancelSending_{false};
    std::atomic<std::int32_t> blueType_{0};

    mutable std::recursive_mutex monitor_;
};

} // namespace vx
