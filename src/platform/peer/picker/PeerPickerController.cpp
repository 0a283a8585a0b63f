#include "platform/peer/picker/PeerPickerController.hpp"

#include "platform/foundation/ShownText.hpp"
#include "platform/foundation/StringTable.hpp"

namespace vx::platform::peer {

std::shared_ptr<PeerPickerController> PeerPickerController::create() {
    return std::shared_ptr<PeerPickerController>(new PeerPickerController());
}

PeerPickerController::~PeerPickerController() {
    stopAdvice();
    closeRequestAlert();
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

std::string PeerPickerController::requestMessage(const std::string& name, const std::string& code) {
    // The name is cut until it and its closing quote fit on the first line of the alert: wrapped, a
    // part of it would start a line of its own, where it could pass for the code. The code has a
    // line of its own, below it.
    const std::string format = foundation::localizedString("PeerRequestAsks");
    const std::string before = format.substr(0, format.find("%@"));
    std::string shown = foundation::oneLineText(name);
    for (std::size_t characters = foundation::kShownNameCharacters;
         characters > 1 && !ui::AlertView::fitsOnMessageLine(before + shown + "\"");)
        shown = foundation::oneLineText(name, --characters);
    return filled(format, shown) + "\n" + filled(foundation::localizedString("PeerRequestCode"), code) +
           "\n" + foundation::localizedString("PeerRequestSameCode");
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
    // An invitation nobody will answer any more is refused rather than left waiting.
    if (session_ && !requestingPeer_.empty())
        session_->denyConnectionFromPeer(requestingPeer_);
    closeRequestAlert();
    if (session_ && session_->delegate() == this)
        session_->setDelegate(nullptr);
    session_.reset();
    rows_.clear();
    if (view_)
        view_->remove();
    notify();
}

void PeerPickerController::tapRowAtIndex(std::size_t index) {
    if (!visible_ || index >= rows_.size() || !invitedPeer_.empty())
        return;
    invitedPeer_ = rows_[index].peerID;
    // The code both screens show: the other user accepts only when it matches.
    lead_ = "Waiting for " + rows_[index].displayName + "...";
    code_ = session_->verificationCodeForPeer(invitedPeer_);
    status_ = lead_ + " Code " + code_;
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
        if (!requestingPeer_.empty())
            session_->denyConnectionFromPeer(requestingPeer_);
        session_->setAvailable(false);
    }
    invitedPeer_.clear();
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
        closeRequestAlert();
        if (delegate_)
            delegate_->peerPickerController(*this, peerID, session_);
        return;
    }
    if (peerID == requestingPeer_ && state != PeerConnectionState::Connecting)
        closeRequestAlert(); // the asking peer gave up or went
    if (peerID == invitedPeer_ && state == PeerConnectionState::Unavailable) {
        invitedPeer_.clear();
        status_ = std::string(searchingText);
    }
    reloadRows();
    notify();
}

void PeerPickerController::sessionDidReceiveConnectionRequestFromPeer(PeerSession& session,
                                                                      const std::string& peerID) {
    if (!visible_ || &session != session_.get() || !requestingPeer_.empty()) {
        session.denyConnectionFromPeer(peerID);
        return;
    }
    requestingPeer_ = peerID;
    const std::string name = foundation::oneLineText(session.displayNameForPeer(peerID));
    requestAlert_ =
        ui::AlertView::create(requestTitle(), requestMessage(name, session.verificationCodeForPeer(peerID)),
                              this, std::string(declineTitle), {std::string(acceptTitle)});
    requestAlert_->show();
    notify();
}

void PeerPickerController::sessionConnectionWithPeerFailed(PeerSession& session, const std::string& peerID,
                                                           const foundation::Error& error) {
    if (&session != session_.get() || peerID != invitedPeer_)
        return;
    invitedPeer_.clear();
    status_ = error.localizedDescription();
    reloadRows();
    notify();
}

void PeerPickerController::clickedButtonAtIndex(ui::AlertView& alert, int index) {
    if (&alert != requestAlert_.get() || requestingPeer_.empty())
        return;
    const std::string peer = requestingPeer_;
    requestingPeer_.clear();
    if (!session_)
        return;
    requestAlert_.reset();
    if (index == alert.firstOtherButtonIndex())
        session_->acceptConnectionFromPeer(peer);
    else
        session_->denyConnectionFromPeer(peer);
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

void PeerPickerController::closeRequestAlert() {
    requestingPeer_.clear();
    if (!requestAlert_)
        return;
    auto alert = std::move(requestAlert_);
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
