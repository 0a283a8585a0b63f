/*
 * Drives the invited side's pairing alerts for one peer at a time. Each piece of session news
 * records the session, the peer and its one-line name through update, then calls show, which
 * replaces any alert of this prompt with a new message and step. While another alert is visible,
 * show keeps the message in pending_ and checks every 0.1 s until it can be drawn.
 * clickedButtonAtIndex turns the answer into a session call chosen by step_, and changed reports
 * every alert shown, put off or closed.
 */
#include "platform/peer/picker/PairingPrompt.hpp"

#include "platform/foundation/ShownText.hpp"
#include "platform/peer/PeerSession.hpp"
#include "platform/peer/picker/PeerPickerController.hpp"

#include <utility>

namespace vx::platform::peer {

std::shared_ptr<PairingPrompt> PairingPrompt::create(Handlers handlers) {
    // The constructor is private so that every prompt is owned by a shared_ptr, which
    // weak_from_this and shared_from_this need.
    return std::shared_ptr<PairingPrompt>(new PairingPrompt(std::move(handlers)));
}

PairingPrompt::~PairingPrompt() {
    // Without this, the waiting timer could keep firing. Its callback also stops itself once the
    // weak pointer fails to lock.
    if (pendingTimer_)
        pendingTimer_->invalidate();
    dismissAlert();
}

void PairingPrompt::requested(PeerSession& session, const Pairing& news) {
    // Both devices remember each other: neither user compares.
    if (!news.codeNeeded && session.acceptConnectionFromPeer(news.peerID))
        return;
    update(session, news);
    show(PeerPickerController::revealMessage(pairing_.name), Step::Asking);
}

void PairingPrompt::codeReady(PeerSession& session, const Pairing& news) {
    // News about a peer other than the one being asked about is dropped.
    if (news.peerID != peer_)
        return;
    update(session, news);
    show(PeerPickerController::requestMessage(pairing_.name, pairing_.code), Step::Comparing);
}

void PairingPrompt::slowed(PeerSession& session, const Pairing& news) {
    if (news.peerID != peer_)
        return;
    update(session, news);
    const std::string asks = PeerPickerController::requestMessage(pairing_.name, {});
    // Keeps only the name line of the request, then the wait. For example, a wait of 30 s fills
    // slowedText with "30".
    show(asks.substr(0, asks.find('\n')) + "\n" + PeerPickerController::slowedText(news.wait), Step::Waiting);
}

void PairingPrompt::awaiting(PeerSession& session, const Pairing& news) {
    update(session, news);
    show(PeerPickerController::awaitingText(pairing_.name), Step::Awaiting);
}

void PairingPrompt::ended(const std::string& peerID, const std::string& why) {
    if (peerID != peer_)
        return;
    // Free for other devices while the words show.
    peer_.clear();
    // A question still waiting for this peer is dropped. The end message may take its place in
    // pending_.
    pending_.reset();
    show(why, Step::Ended);
}

void PairingPrompt::close() {
    peer_.clear();
    // Resets the step so a later click is not taken for the OK of an Ended alert.
    step_ = Step::Asking;
    pending_.reset();
    if (pendingTimer_)
        pendingTimer_->invalidate();
    pendingTimer_.reset();
    dismissAlert();
}

void PairingPrompt::clickedButtonAtIndex(ui::AlertView& alert, int index) {
    if (&alert == alert_.get() && step_ == Step::Ended) {
        alert_.reset();
        step_ = Step::Asking;
        changed();
        return;
    }
    // Ignores clicks on a replaced alert, and clicks that come after close or ended.
    if (&alert != alert_.get() || peer_.empty())
        return;
    // Keeps this prompt alive through session calls and handlers that may release its owner's
    // reference.
    const auto keep = shared_from_this();
    alert_.reset();
    const auto session = session_.lock();
    if (!session) {
        peer_.clear();
        return;
    }
    // A copy, since the calls below may deliver news that overwrites pairing_.
    const Pairing pairing = pairing_;
    if (index != alert.firstOtherButtonIndex()) {
        peer_.clear();
        session->denyConnectionFromPeer(pairing.peerID);
        if (handlers_.declined)
            handlers_.declined(pairing);
        return;
    }
    if (step_ == Step::Comparing) {
        // Connected once the inviting user accepted the same code too.
        peer_.clear();
        session->acceptConnectionFromPeer(pairing.peerID);
        if (handlers_.accepted)
            handlers_.accepted(pairing);
        return;
    }
    // The code is asked for: the alert with it comes once both screens can show it.
    session->revealCodeToPeer(pairing.peerID);
}

// What the screens show of the pairing, as the news told it.
void PairingPrompt::update(PeerSession& session, const Pairing& news) {
    // Held weakly, so the prompt never keeps the session alive.
    session_ = session.shared_from_this();
    peer_ = news.peerID;
    pairing_ = news;
    pairing_.name = foundation::oneLineText(news.name);
}

// The question, in place of the one shown.
void PairingPrompt::show(const std::string& message, Step step) {
    // otherAlertShown is passed null, so any visible alert counts. Dismissing this prompt's own
    // alert first keeps it from blocking itself.
    dismissAlert();
    step_ = step;
    if (PeerPickerController::otherAlertShown(nullptr)) {
        // Shown once the alert in front is answered, not drawn behind it.
        pending_.emplace(message, step);
        // Only one timer runs. A later put-off question only replaces pending_.
        if (!pendingTimer_ || !pendingTimer_->isValid()) {
            const std::weak_ptr<PairingPrompt> weak = weak_from_this();
            pendingTimer_ = foundation::Timer::scheduled(
                foundation::Seconds(0.1), true, [weak](foundation::Timer& timer) {
                    const auto self = weak.lock();
                    if (!self || !self->pending_) {
                        timer.invalidate();
                        return;
                    }
                    if (PeerPickerController::otherAlertShown(nullptr))
                        return;
                    timer.invalidate();
                    // Moved out before show, so show can schedule a fresh timer if it is blocked
                    // again, while this one lives until the callback returns.
                    const auto keepTimer = std::move(self->pendingTimer_);
                    const auto pending = *std::exchange(self->pending_, std::nullopt);
                    self->show(pending.first, pending.second);
                });
        }
        changed();
        return;
    }
    const std::string_view other = step == Step::Asking      ? PeerPickerController::showCodeTitle
                                   : step == Step::Comparing ? PeerPickerController::acceptTitle
                                                             : std::string_view();
    alert_ = step == Step::Ended
                 ? ui::AlertView::create(PeerPickerController::requestTitle(), message, this, "OK", {})
                 : PeerPickerController::pairingAlert(PeerPickerController::requestTitle(), message, this, other);
    alert_->show();
    changed();
}

void PairingPrompt::dismissAlert() {
    if (!alert_)
        return;
    auto alert = std::move(alert_);
    // The delegate is cleared first so this dismissal is not handled as a Decline click.
    alert->setDelegate(nullptr);
    alert->dismissWithClickedButtonIndex(alert->cancelButtonIndex(), false);
}

void PairingPrompt::changed() {
    if (handlers_.changed)
        handlers_.changed();
}

} // namespace vx::platform::peer
