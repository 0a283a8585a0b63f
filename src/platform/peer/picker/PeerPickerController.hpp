#pragma once

#include "platform/foundation/MainLoop.hpp"
#include "platform/peer/PeerSession.hpp"
#include "platform/peer/picker/PairingPrompt.hpp"
#include "platform/peer/picker/PeerPickerView.hpp"
#include "platform/ui/AlertView.hpp"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vx::platform::peer {

class PeerPickerController;

enum PeerPickerConnectionType : unsigned { Online = 1u << 0, Nearby = 1u << 1 };

// Every operation optional.
class PeerPickerControllerDelegate {
public:
    virtual ~PeerPickerControllerDelegate() = default;
    // The session the picker should use; empty lets the picker make one of its own.
    virtual std::shared_ptr<PeerSession> peerPickerController(PeerPickerController&,
                                                              PeerPickerConnectionType) {
        return nullptr;
    }
    // A peer is connected: the delegate takes the session over and dismisses the picker.
    virtual void peerPickerController(PeerPickerController&, const std::string& /*peerID*/,
                                      const std::shared_ptr<PeerSession>& /*session*/) {}
    virtual void peerPickerControllerDidCancel(PeerPickerController&) {}
};

// The headless screen that lists the peers found nearby. A tap on a row invites that peer; a peer's
// invitation is put to the user as an alert (Decline, Show Code), then, once both screens can show
// the code, as another with the code (Decline, Accept). The inviting user is shown the same code and
// asked too (unless the peer was accepted before). Nothing connects without both acceptances, and
// neither side learns the code before the invited user asked for it. Its view
// shows it in the key window while it is visible; others follow changes through the change handler.
class PeerPickerController : public PeerSessionDelegate,
                             public ui::AlertViewDelegate,
                             public std::enable_shared_from_this<PeerPickerController> {
public:
    struct Row {
        std::string peerID;
        std::string displayName;
    };

    static constexpr std::string_view searchingText = "Searching for peers...";
    static constexpr std::string_view declineTitle = "Decline";
    static constexpr std::string_view acceptTitle = "Accept";
    static constexpr std::string_view showCodeTitle = "Show Code";
    static constexpr std::chrono::milliseconds inviteTimeout{30000};
    // How long the picker searches with nobody found before it says what the user can do.
    static constexpr std::chrono::milliseconds adviceDelay{12000};

    static std::shared_ptr<PeerPickerController> create();
    // The alert of a peer's invitation: its title, the program's own words, and what it asks: the
    // peer's name quoted and kept to one line, then the code both screens show on a line of its own.
    static std::string requestTitle();
    static std::string requestMessage(const std::string& name, const std::string& code);
    // The first alert of an invitation, before the code is shown: who asks, and what comes next.
    static std::string revealMessage(const std::string& name);
    // The inviting side's alert once the code is known: whom it invited, the code, what to compare.
    static std::string confirmTitle();
    static std::string confirmMessage(const std::string& name, const std::string& code);
    // What the user pairing is told while the code waits: many pairings ended unconfirmed lately.
    static std::string slowedText(std::chrono::seconds wait);
    // What the inviting user is told when the invited device says its code waits: its word, and
    // that a tap on another device invites that one instead.
    static std::string heldText(const std::string& name, std::chrono::seconds wait);
    // The inviting screen while it waits: what the other user does next.
    static std::string invitingText(const std::string& name);
    // The inviting screen once the other user asked for the code, while that device holds it back.
    static std::string codeAskedText(const std::string& name);
    // The inviting screen once the code shows: what its own user does now.
    static std::string comparingText(const std::string& name);
    // Either screen once its user accepted the code: whom it waits for.
    static std::string awaitingText(const std::string& name);
    // Once the time a refusal told is over: the device may be invited now.
    static std::string askAgainText(const std::string& name);
    // A pairing alert, as both screens show it: Decline is drawn as the default and Return presses
    // it, so that a user pressing Return never accepts a code not compared.
    static std::shared_ptr<ui::AlertView> pairingAlert(std::string title, std::string message,
                                                       ui::AlertViewDelegate* delegate,
                                                       std::string_view other);
    // Whether an alert other than `own` is up: a pairing alert then waits until it is answered
    // rather than being drawn behind it.
    static bool otherAlertShown(const std::shared_ptr<ui::AlertView>& own);
    ~PeerPickerController() override;

    PeerPickerControllerDelegate* delegate() const { return delegate_; }
    void setDelegate(PeerPickerControllerDelegate* delegate) { delegate_ = delegate; }
    unsigned connectionTypesMask() const { return connectionTypesMask_; }
    void setConnectionTypesMask(unsigned mask) { connectionTypesMask_ = mask; }

    // Asks the delegate for the session (or makes one), makes it available and lists its peers.
    void show();
    // Leaves the screen; the session stays with whoever took it.
    void dismiss();
    bool isVisible() const { return visible_; }

    const std::shared_ptr<PeerSession>& session() const { return session_; }
    const std::vector<Row>& rows() const { return rows_; }
    const std::string& statusText() const { return status_; }
    // What the user can do to be found, once the picker has searched a while with nobody found
    // (it searches on); empty before, and while any peer is listed.
    const std::string& advice() const { return advice_; }
    // While inviting: the status without the code ("Waiting for Bravo..."), and the code alone, which
    // the panel shows on a line of its own as large as the invited side's alert shows it.
    const std::string& statusLead() const { return invitedPeer_.empty() ? status_ : lead_; }
    std::string invitationCode() const { return invitedPeer_.empty() ? std::string() : code_; }
    // The alert of a peer's invitation while it is shown.
    const std::shared_ptr<ui::AlertView>& requestAlert() const { return prompt_->alert(); }
    // The alert that asks the inviting user to compare the code, while it is shown.
    const std::shared_ptr<ui::AlertView>& confirmAlert() const { return confirmAlert_; }

    // The user taps a peer's row: it is invited (withdrawing an invitation to another whose code
    // has not shown yet).
    void tapRowAtIndex(std::size_t index);
    // The user taps Cancel: the picker goes and its own session is dropped.
    void tapCancel();

    void setChangeHandler(std::function<void()> handler) { changed_ = std::move(handler); }
    // The panel in the window; null before the first show.
    const PeerPickerView* view() const { return view_.get(); }

    // PeerSessionDelegate (its other session() callbacks stay callable beside the accessor above)
    using PeerSessionDelegate::session;
    void session(PeerSession& session, const std::string& peerID, PeerConnectionState state) override;
    void sessionDidReceiveConnectionRequestFromPeer(PeerSession& session, const PeerPairingNews& news) override;
    void sessionConnectionWithPeerFailed(PeerSession& session, const std::string& peerID,
                                         const foundation::Error& error) override;
    void sessionCodeReadyForPeer(PeerSession& session, const PeerPairingNews& news) override;
    void sessionPairingWithPeerSlowed(PeerSession& session, const PeerPairingNews& news) override;

    // AlertViewDelegate
    void clickedButtonAtIndex(ui::AlertView& alert, int index) override;

private:
    PeerPickerController() = default;
    void reloadRows();
    void awaitAdvice();
    void stopAdvice();
    void closeConfirmAlert();
    // The own invitation ended (or was declined here): the list is offered again.
    void endInvitation(std::string status);
    // A refusal that says when to try again: its seconds count down in the status, which says the
    // search again once they are over (or until the status says something else).
    void countDown(const foundation::Error& refusal);
    void stopCountDown();
    void notify();

    PeerPickerControllerDelegate* delegate_ = nullptr;
    unsigned connectionTypesMask_ = Nearby;
    bool visible_ = false;
    std::shared_ptr<PeerSession> session_;
    std::vector<Row> rows_;
    std::string status_;
    std::string lead_;
    std::string code_;
    std::string invitedPeer_;
    std::string invitedName_;
    // The peer whose invitation this side's user accepted, until it connects, ends or is declined.
    std::string acceptedPeer_;
    std::string advice_;
    std::shared_ptr<foundation::Timer> adviceTimer_;
    std::shared_ptr<foundation::Timer> countDown_;
    std::shared_ptr<ui::AlertView> confirmAlert_;
    // The invited side's questions.
    std::shared_ptr<PairingPrompt> prompt_;
    std::function<void()> changed_;
    std::unique_ptr<PeerPickerView> view_;
};

} // namespace vx::platform::peer
