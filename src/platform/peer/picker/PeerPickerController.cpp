#include "platform/peer/picker/PeerPickerController.hpp"

#include "platform/foundation/MainLoop.hpp"
#include "platform/foundation/ShownText.hpp"
#include "platform/foundation/StringTable.hpp"

namespace vx::platform::peer {

std::shared_ptr<PeerPickerController> PeerPickerController::create() {
    std::shared_ptr<PeerPickerController> controller(new PeerPickerController());
    const std::weak_ptr<PeerPickerController> weak = controller;
    controller->prompt_ = PairingPrompt::create({
        [weak](const PairingPrompt::Pairing& pairing) {
            // Connected once the inviting user accepted the same code too.
            if (const auto self = weak.lock()) {
                self->acceptedPeer_ = pairing.peerID;
                self->status_ = awaitingText(pairing.name);
                self->notify();
            }
        },
        nullptr,
        [weak] {
            if (const auto self = weak.lock())
                self->notify();
        },
    });
    return controller;
}

PeerPickerController::~PeerPickerController() {
    stopAdvice();
    stopCountDown();
    prompt_->close();
    closeConfirmAlert();
    if (session_ && session_->delegate() == this)
        session_->setDelegate(nullptr);
}

namespace {

// The first "%@" of a format filled with `value`.
std::string filled(std::string format, const std::string& value) {
    if (const auto at = format.find("%@"); at != std::string::npos)
        format.replace(at, 2, value);
    return format;
}

} // namespace

std::string PeerPickerController::requestTitle() {
    return foundation::localizedString("PeerRequestTitle");
}

namespace {

// The first line of a pairing alert says who (a format of `key` with the peer's name, quoted), then
// the code has a line of its own, then what to compare. The name is cut until it and `closing` fit
// on the first line: wrapped, a part of it would start a line of its own, where it could pass for
// the code.
std::string codeMessage(const char* key, const std::string& name, const std::string& code,
                        const std::string& closing) {
    const std::string format = foundation::localizedString(key);
    const std::string before = format.substr(0, format.find("%@"));
    std::string shown = foundation::oneLineText(name);
    for (std::size_t characters = foundation::kShownNameCharacters;
         characters > 1 && !ui::AlertView::fitsOnMessageLine(before + shown + closing);)
        shown = foundation::oneLineText(name, --characters);
    return filled(format, shown) + "\n" + filled(foundation::localizedString("PeerRequestCode"), code) +
           "\n" + foundation::localizedString("PeerRequestSameCode");
}

} // namespace

std::string PeerPickerController::requestMessage(const std::string& name, const std::string& code) {
    return codeMessage("PeerRequestAsks", name, code, "\"");
}

std::string PeerPickerController::revealMessage(const std::string& name) {
    // Only the name's line: the alert with the code follows it once both screens can show it.
    const std::string asks = requestMessage(name, {});
    return asks.substr(0, asks.find('\n')) + "\n" + foundation::localizedString("PeerRequestShowCode");
}

std::string PeerPickerController::confirmTitle() {
    return foundation::localizedString("PeerConfirmTitle");
}

std::string PeerPickerController::confirmMessage(const std::string& name, const std::string& code) {
    return codeMessage("PeerConfirmAsks", name, code, "\".");
}

std::string PeerPickerController::invitingText(const std::string& name) {
    return "Waiting for " + name + " to tap Show Code; then compare the codes.";
}

std::string PeerPickerController::codeAskedText(const std::string& name) {
    return name + " tapped Show Code.";
}

std::string PeerPickerController::comparingText(const std::string& name) {
    return "Compare the code with the one " + name + " shows; accept only if they are the same.";
}

std::string PeerPickerController::awaitingText(const std::string& name) {
    return "Waiting for " + name + " to accept the same code.";
}

std::string PeerPickerController::askAgainText(const std::string& name) {
    return name + " can be invited again now.";
}

std::shared_ptr<ui::AlertView> PeerPickerController::pairingAlert(std::string title, std::string message,
                                                                  ui::AlertViewDelegate* delegate,
                                                                  std::string_view other) {
    std::vector<std::string> others;
    if (!other.empty())
        others.emplace_back(other);
    auto alert = ui::AlertView::create(std::move(title), std::move(message), delegate,
                                       std::string(declineTitle), others);
    alert->setDefaultButtonIndex(alert->cancelButtonIndex());
    return alert;
}

bool PeerPickerController::otherAlertShown(const std::shared_ptr<ui::AlertView>& own) {
    for (const auto& shown : ui::AlertView::visibleAlerts())
        if (shown != own)
            return true;
    return false;
}

std::string PeerPickerController::slowedText(std::chrono::seconds wait) {
    return filled(foundation::localizedString("PeerPairingSlowed"), std::to_string(wait.count()));
}

std::string PeerPickerController::heldText(const std::string& name, std::chrono::seconds wait) {
    return filled(filled(foundation::localizedString("PeerHeldByPeer"), name), std::to_string(wait.count()));
}

void PeerPickerController::show() {
    if (visible_)
        return;
    visible_ = true;
    if (!session_) {
        if (delegate_)
            session_ = delegate_->peerPickerController(*this, Nearby);
        if (!session_)
            session_ = PeerSession::create({}, {}, PeerSessionMode::Peer);
    }
    session_->setDelegate(this);
    session_->setAvailable(true);
    status_ = std::string(searchingText);
    advice_.clear();
    reloadRows();
    if (!view_)
        view_ = std::make_unique<PeerPickerView>(*this);
    view_->present();
    notify();
}

void PeerPickerController::dismiss() {
    if (!visible_)
        return;
    visible_ = false;
    stopAdvice();
    stopCountDown();
    // An invitation nobody will answer any more is refused rather than left waiting.
    if (session_ && !prompt_->peer().empty())
        session_->denyConnectionFromPeer(prompt_->peer());
    prompt_->close();
    closeConfirmAlert();
    acceptedPeer_.clear();
    if (session_ && session_->delegate() == this)
        session_->setDelegate(nullptr);
    session_.reset();
    rows_.clear();
    if (view_)
        view_->remove();
    notify();
}

void PeerPickerController::tapRowAtIndex(std::size_t index) {
    if (!visible_ || index >= rows_.size())
        return;
    if (!invitedPeer_.empty()) {
        // Another device, before any code showed: the invitation waiting is withdrawn for it.
        if (rows_[index].peerID == invitedPeer_ || !code_.empty() || confirmAlert_)
            return;
        session_->cancelConnectToPeer(invitedPeer_);
        invitedPeer_.clear();
    }
    invitedPeer_ = rows_[index].peerID;
    invitedName_ = rows_[index].displayName;
    // The code comes once the other user asked to see it; then that user accepts only when it
    // matches.
    lead_ = invitingText(invitedName_);
    code_.clear();
    status_ = lead_;
    session_->connectToPeer(invitedPeer_, inviteTimeout);
    notify();
}

void PeerPickerController::tapCancel() {
    if (!visible_)
        return;
    const auto keep = shared_from_this();
    if (session_) {
        if (!invitedPeer_.empty())
            session_->cancelConnectToPeer(invitedPeer_);
        if (!prompt_->peer().empty())
            session_->denyConnectionFromPeer(prompt_->peer());
        session_->setAvailable(false);
    }
    invitedPeer_.clear();
    if (session_ && !acceptedPeer_.empty())
        session_->denyConnectionFromPeer(acceptedPeer_);
    dismiss();
    if (delegate_)
        delegate_->peerPickerControllerDidCancel(*this);
}

void PeerPickerController::session(PeerSession& session, const std::string& peerID,
                                   PeerConnectionState state) {
    if (!visible_ || &session != session_.get())
        return;
    const auto keep = shared_from_this();
    if (state == PeerConnectionState::Connected) {
        invitedPeer_.clear();
        acceptedPeer_.clear();
        prompt_->close();
        closeConfirmAlert();
        if (delegate_)
            delegate_->peerPickerController(*this, peerID, session_);
        return;
    }
    if (peerID == prompt_->peer() && state != PeerConnectionState::Connecting)
        prompt_->close(); // the asking peer gave up or went
    if (peerID == invitedPeer_ && state == PeerConnectionState::Unavailable) {
        invitedPeer_.clear();
        closeConfirmAlert();
        status_ = std::string(searchingText);
    }
    if (peerID == acceptedPeer_ && state != PeerConnectionState::Connecting) {
        acceptedPeer_.clear();
        status_ = std::string(searchingText);
    }
    reloadRows();
    notify();
}

void PeerPickerController::sessionDidReceiveConnectionRequestFromPeer(PeerSession& session,
                                                                      const PeerPairingNews& news) {
    if (!visible_ || &session != session_.get()) {
        session.refuseUnasked(news.peerID);
        return;
    }
    // The session answers busy by itself while this user answers another device. The peer this
    // user invited asks instead when this side's invitation, still held back, gave way to its own.
    if (news.peerID == invitedPeer_)
        endInvitation(std::string(searchingText));
    prompt_->requested(session, news);
}

void PeerPickerController::sessionCodeReadyForPeer(PeerSession& session, const PeerPairingNews& news) {
    if (!visible_ || &session != session_.get())
        return;
    if (news.peerID != invitedPeer_) {
        prompt_->codeReady(session, news);
        return;
    }
    // The code shows whenever this user is to compare it: it is let in only once this user saw the
    // same code as the other.
    code_ = news.code;
    lead_ = comparingText(invitedName_);
    status_ = lead_ + " Code " + code_;
    if (!confirmAlert_) {
        confirmAlert_ = pairingAlert(confirmTitle(), confirmMessage(news.name, news.code), this, acceptTitle);
        confirmAlert_->show();
    }
    notify();
}

void PeerPickerController::sessionPairingWithPeerSlowed(PeerSession& session, const PeerPairingNews& news) {
    if (!visible_ || &session != session_.get())
        return;
    if (news.peerID == invitedPeer_) {
        // The other user did its part: what waits now is that device's code, on its word.
        if (news.claimed)
            lead_ = codeAskedText(invitedName_);
        status_ = lead_ + " " + (news.claimed ? heldText(news.name, news.wait) : slowedText(news.wait));
        notify();
    } else {
        prompt_->slowed(session, news);
    }
}

void PeerPickerController::sessionConnectionWithPeerFailed(PeerSession& session, const std::string& peerID,
                                                           const foundation::Error& error) {
    if (&session != session_.get())
        return;
    if (peerID == invitedPeer_) {
        endInvitation(error.localizedDescription());
        countDown(error);
    } else if (peerID == acceptedPeer_) {
        // This user accepted and the inviting user said no after all.
        acceptedPeer_.clear();
        status_ = error.localizedDescription();
        reloadRows();
        notify();
    } else if (peerID == prompt_->peer()) {
        // The inviting user said no at the code this user sees.
        prompt_->ended(peerID, error.localizedDescription());
    } else if (error.code == PeerSession::Crowded) {
        // The device this user may be about to tap closed the link to make room: said, not just
        // unlisted.
        status_ = error.localizedDescription();
        reloadRows();
        notify();
    }
}

void PeerPickerController::countDown(const foundation::Error& refusal) {
    stopCountDown();
    const auto& info = refusal.userInfo;
    const auto name = info.find(std::string(PeerSession::peerNameKey));
    const auto seconds = info.find(std::string(PeerSession::retrySecondsKey));
    if (name == info.end() || seconds == info.end() || seconds->second.asInteger() <= 0 ||
        (refusal.code != PeerSession::Busy && refusal.code != PeerSession::Paused))
        return;
    const auto code = static_cast<PeerSession::ErrorCode>(refusal.code);
    const auto until = foundation::MainLoop::main().now() + std::chrono::seconds(seconds->second.asInteger());
    const std::weak_ptr<PeerPickerController> weak = weak_from_this();
    countDown_ = foundation::Timer::scheduled(
        foundation::Seconds(1), true, [weak, code, until, peer = name->second.asString(),
                                       said = status_](foundation::Timer& timer) mutable {
            const auto self = weak.lock();
            if (!self || self->status_ != said) {
                timer.invalidate();
                return;
            }
            const auto left = std::chrono::ceil<std::chrono::seconds>(until - foundation::MainLoop::main().now());
            if (left.count() <= 0) {
                timer.invalidate();
                // Said, rather than a search that says nothing of the device counted for.
                self->status_ = askAgainText(peer);
            } else {
                self->status_ = said = PeerSession::refusalText(code, peer, left);
            }
            self->notify();
        });
}

void PeerPickerController::stopCountDown() {
    if (countDown_)
        countDown_->invalidate();
    countDown_.reset();
}

void PeerPickerController::endInvitation(std::string status) {
    invitedPeer_.clear();
    closeConfirmAlert();
    status_ = std::move(status);
    reloadRows();
    notify();
}

void PeerPickerController::clickedButtonAtIndex(ui::AlertView& alert, int index) {
    if (&alert == confirmAlert_.get()) {
        confirmAlert_.reset();
        if (!session_ || invitedPeer_.empty())
            return;
        if (index == alert.firstOtherButtonIndex()) {
            // The status says whom it waits for now, with the code, until the peer's user accepts
            // too.
            if (session_->acceptConnectionFromPeer(invitedPeer_)) {
                lead_ = awaitingText(invitedName_);
                status_ = lead_ + " Code " + code_;
                notify();
            }
            return;
        }
        session_->denyConnectionFromPeer(invitedPeer_);
        endInvitation(std::string(searchingText));
        return;
    }
}

void PeerPickerController::reloadRows() {
    rows_.clear();
    if (!session_)
        return;
    // Only devices that announced themselves: anyone on the network can connect in and greet.
    for (auto state : {PeerConnectionState::Available, PeerConnectionState::Connecting})
        for (const auto& peer : session_->peersWithConnectionState(state))
            if (state == PeerConnectionState::Connecting || session_->isFoundPeer(peer))
                rows_.push_back(Row{peer, foundation::oneLineText(session_->displayNameForPeer(peer))});
    if (!rows_.empty())
        stopAdvice();
    else if (visible_ && advice_.empty())
        awaitAdvice();
}

void PeerPickerController::awaitAdvice() {
    if (adviceTimer_ && adviceTimer_->isValid())
        return;
    const std::weak_ptr<PeerPickerController> weak = weak_from_this();
    adviceTimer_ = foundation::Timer::scheduled(adviceDelay, false, [weak](foundation::Timer&) {
        const auto self = weak.lock();
        if (!self || !self->visible_ || !self->rows_.empty())
            return;
        self->adviceTimer_.reset();
        self->advice_ = foundation::localizedString("PeerSearchAdvice");
        self->notify();
    });
}

void PeerPickerController::stopAdvice() {
    if (adviceTimer_)
        adviceTimer_->invalidate();
    adviceTimer_.reset();
    advice_.clear();
}

void PeerPickerController::closeConfirmAlert() {
    if (!confirmAlert_)
        return;
    auto alert = std::move(confirmAlert_);
    alert->setDelegate(nullptr);
    alert->dismissWithClickedButtonIndex(alert->cancelButtonIndex(), false);
}

void PeerPickerController::notify() {
    if (view_)
        view_->reload();
    if (changed_)
        changed_();
}

} // namespace vx::platform::peer
