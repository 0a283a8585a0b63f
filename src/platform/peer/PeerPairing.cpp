#include "platform/peer/PeerPairing.hpp"

#include "platform/peer/PeerIdentity.hpp"

namespace vx::platform::peer {

namespace {

using Action = PeerPairing::Action;
using Kind = PeerPairing::Action::Kind;

Action sending(Bytes frame) {
    return Action{Kind::Send, std::move(frame)};
}

// Frames that go in one record, so that the peer handles them together.
Action sendingTogether(Bytes first, const Bytes& second) {
    first.insert(first.end(), second.begin(), second.end());
    return sending(std::move(first));
}

Action failing(PeerPairing::Failure failure) {
    Action action{Kind::Failed};
    action.failure = failure;
    return action;
}

} // namespace

void PeerPairing::keys(Bytes own, Bytes peer) {
    ownKey_ = std::move(own);
    peerKey_ = std::move(peer);
}

PeerPairing::Actions PeerPairing::greeted() {
    Actions out;
    becomeIdle(out);
    return out;
}

PeerPairing::Actions PeerPairing::invite(const Context& context, std::chrono::milliseconds timeout) {
    Actions out;
    if (phase_ != Phase::Available)
        return out;
    phase_ = Phase::Inviting;
    inviteTimeout_ = timeout;
    stopWaiting(out);
    // A peer whose key is remembered is told so by a yes that goes with the invitation: if it
    // remembers this device too, neither user compares.
    revealWhenAllowed(context, out, FrameKind::Invite, Phase::Inviting, context.known, Then::AwaitAnswer);
    return out;
}

PeerPairing::Actions PeerPairing::cancel() {
    Actions out;
    if (phase_ != Phase::Inviting)
        return out;
    stopWaiting(out);
    becomeIdle(out);
    out.push_back(sending(PeerWire::encode(FrameKind::Decline)));
    return out;
}

bool PeerPairing::reveal(const Context& context, Actions& out) {
    if (phase_ != Phase::Invited)
        return false;
    if (revealAsked_)
        return true;
    revealAsked_ = true;
    // This user compares: so does the other, whose yes counts only once it saw the code.
    compare_ = true;
    peerConsent_ = false;
    revealWhenAllowed(context, out, FrameKind::Reveal, Phase::Invited, false, Then::ShowCode);
    return true;
}

bool PeerPairing::accept(const Context& context, Actions& out, std::string& refusal) {
    const bool invited = phase_ == Phase::Invited;
    const bool codeShown = phase_ == Phase::Inviting && !peerValue_.empty();
    if (!invited && !codeShown) {
        refusal =
            phase_ == Phase::Inviting ? "The code is not known yet." : "The peer has not asked to connect.";
        return false;
    }
    // The inviting side compares the code too, so it must be able to work it out: a user who accepts
    // without asking to see it (a peer known here) still lets the other side see it. The value and
    // the yes go together: the inviting side then knows that no code was compared here, and its own
    // user compares unless it remembers this device.
    if (invited && !valueSent_) {
        revealed_ = true;
        valueSent_ = true;
        ownConsent_ = true;
        out.push_back(sendingTogether(PeerWire::encode(FrameKind::Reveal, ownValue_),
                                      PeerWire::encode(FrameKind::Accept)));
        workOutCode(out);
        if (peerConsent_)
            becomeConnected(context, out);
        return true;
    }
    consent(context, out);
    return true;
}

PeerPairing::Actions PeerPairing::decline(bool busy) {
    Actions out;
    if (phase_ != Phase::Invited && phase_ != Phase::Inviting)
        return out;
    stopWaiting(out);
    becomeIdle(out);
    out.push_back(sending(busy ? PeerWire::encode(FrameKind::Decline, Bytes{kDeclineBusy})
                               : PeerWire::encode(FrameKind::Decline)));
    return out;
}

bool PeerPairing::codeNeeded(bool known) const {
    if (phase_ == Phase::Invited)
        return compare_ || !known || !peerKnowsUs_;
    return compare_ || !known;
}

PeerPairing::Actions PeerPairing::received(const Context& context, FrameKind kind, const Bytes& payload) {
    Actions out;
    switch (kind) {
    case FrameKind::Invite:
        if (!takeValue(out, payload))
            return out;
        if (phase_ == Phase::Available) {
            phase_ = Phase::Invited;
            settle_ = true;
            stopWaiting(out);
            out.push_back(Action{Kind::Request});
        } else if (phase_ == Phase::Inviting) {
            // Both users asked for the other at once: both know the code now, and each still
            // compares it before saying yes, unless both devices remember each other.
            crossed_ = true;
            if (valueSent_)
                codeKnownWhileInviting(context, out);
        }
        return out;
    case FrameKind::Reveal:
        if (!takeValue(out, payload))
            return out;
        if (phase_ == Phase::Inviting && valueSent_)
            codeKnownWhileInviting(context, out);
        return out;
    case FrameKind::Accept:
        if (phase_ == Phase::Inviting && valueSent_) {
            // A peer that says yes before either side could know the code leaves nothing to compare:
            // only one this device knew before may.
            if (peerValue_.empty() && !context.known) {
                out.push_back(Action{Kind::Drop, {}, "accepted without showing its code"});
                return out;
            }
            consented(context, out);
        } else if (phase_ == Phase::Invited) {
            // The inviting user's yes: before ours or after it.
            consented(context, out);
        } else if (phase_ == Phase::Inviting && crossed_) {
            // A yes with a crossing invitation while ours waits: its user compares once ours went,
            // and says yes again.
        } else if (phase_ == Phase::Available && lateAnswerExcused_) {
            lateAnswerExcused_ = false; // crossed our no
        } else if (phase_ != Phase::Connected) {
            out.push_back(Action{Kind::Drop, {}, "accepted an invitation it never had"});
        }
        return out;
    case FrameKind::Decline:
        if (phase_ == Phase::Inviting) {
            stopWaiting(out);
            becomeIdle(out);
            const bool busy = !payload.empty() && payload[0] == kDeclineBusy;
            out.push_back(failing(busy ? Failure::Busy : Failure::Declined));
        } else if (phase_ == Phase::Invited) {
            const bool accepted = ownConsent_;
            becomeIdle(out);
            // Our user had said yes and waits: told in words, not left looking at nothing.
            if (accepted)
                out.push_back(failing(Failure::Declined));
            out.push_back(Action{Kind::Available});
        }
        return out;
    default:
        return out;
    }
}

void PeerPairing::settle() {
    if (!settle_)
        return;
    settle_ = false;
    if (phase_ == Phase::Invited) {
        peerKnowsUs_ = peerConsent_;
    } else if (phase_ == Phase::Inviting && !(ownConsent_ && peerConsent_)) {
        compare_ = true;
        // A yes sent with an invitation stood for knowing each other: each side says it again once
        // its user compared.
        if (earlyConsent_)
            ownConsent_ = false;
        earlyConsent_ = false;
        if (crossed_)
            peerConsent_ = false;
    }
}

PeerPairing::Actions PeerPairing::tick(const Context& context) {
    Actions out;
    if (waiting_ == Waiting::None || context.now < deadline_)
        return out;
    const Waiting was = waiting_;
    waiting_ = Waiting::None;
    if (was == Waiting::Reveal) {
        if (phase_ == pendingPhase_)
            revealWhenAllowed(context, out, pendingFrame_, pendingPhase_, pendingAccept_, pendingThen_);
        return out;
    }
    if (phase_ != Phase::Inviting)
        return out;
    becomeIdle(out);
    out.push_back(sending(PeerWire::encode(FrameKind::Decline)));
    out.push_back(failing(Failure::TimedOut));
    return out;
}

// Our value goes to the peer with `frame` (an invitation or a reveal), on our user's action, once the
// pairing limiter lets it; `then` follows once it went. While it waits, the user is told and it goes
// on by itself, unless the link is no longer in `phase` by then. With `accept`, this side's yes goes
// with it, in the same record: it remembers the peer.
void PeerPairing::revealWhenAllowed(const Context& context, Actions& out, FrameKind frame, Phase phase,
                                    bool accept, Then then) {
    if (!revealed_ && !context.known) {
        const auto until = context.limiter.next(context.now);
        if (until > context.now) {
            Action slowed{Kind::Slowed};
            slowed.wait = std::chrono::ceil<std::chrono::seconds>(until - context.now);
            slowed.tell = context.limiter.tell(context.now);
            if (slowed.tell)
                slowed.unconfirmed = context.limiter.unconfirmed(context.now);
            out.push_back(std::move(slowed));
            pendingFrame_ = frame;
            pendingPhase_ = phase;
            pendingAccept_ = accept;
            pendingThen_ = then;
            waiting_ = Waiting::Reveal;
            deadline_ = until;
            Action wait{Kind::WaitUntil};
            wait.at = until;
            out.push_back(std::move(wait));
            return;
        }
        context.limiter.revealed(context.now);
        counted_ = true;
    }
    revealed_ = true;
    valueSent_ = true;
    if (accept) {
        ownConsent_ = true;
        earlyConsent_ = true;
        out.push_back(
            sendingTogether(PeerWire::encode(frame, ownValue_), PeerWire::encode(FrameKind::Accept)));
    } else {
        out.push_back(sending(PeerWire::encode(frame, ownValue_)));
    }
    if (then == Then::ShowCode) {
        workOutCode(out);
    } else if (!peerValue_.empty()) {
        // The peer's value is here already: it invited us while ours waited.
        codeKnownWhileInviting(context, out);
        settle();
    } else {
        awaitAnswer(context, out);
    }
}

// The peer's value, revealed with its invitation or when its user asked to see the code: it must be
// the one its greeting committed to. False when it is not (the link is then dropped).
bool PeerPairing::takeValue(Actions& out, const Bytes& value) {
    if (!PeerIdentity::opens(peerCommitment_, peerKey_, value)) {
        out.push_back(Action{Kind::Drop, {}, "revealed a value it had not committed to"});
        return false;
    }
    peerValue_ = value;
    return true;
}

// Both values are known here: so is the code, which both screens may show.
void PeerPairing::workOutCode(Actions& out) const {
    out.push_back(Action{Kind::CodeReady,
                         {},
                         outbound_
                             ? PeerIdentity::verificationCode(ownKey_, peerKey_, ownValue_, peerValue_)
                             : PeerIdentity::verificationCode(peerKey_, ownKey_, peerValue_, ownValue_)});
}

void PeerPairing::becomeIdle(Actions& out) {
    lateAnswerExcused_ = phase_ == Phase::Inviting || phase_ == Phase::Invited;
    phase_ = Phase::Available;
    revealAsked_ = false;
    ownConsent_ = false;
    peerConsent_ = false;
    settle_ = false;
    peerKnowsUs_ = false;
    compare_ = false;
    crossed_ = false;
    valueSent_ = false;
    earlyConsent_ = false;
    peerValue_.clear();
    waiting_ = Waiting::None;
    out.push_back(Action{Kind::Idle});
}

// The peer connected: the pairing was confirmed, and its reveal no longer counts.
void PeerPairing::becomeConnected(const Context& context, Actions& out) {
    stopWaiting(out);
    phase_ = Phase::Connected;
    if (counted_) {
        counted_ = false;
        context.limiter.confirmed(context.now);
    }
    out.push_back(Action{Kind::Connected});
}

// The inviting side learnt the peer's value: its user compares the code now, unless it knew the peer
// before; the peer's user has the whole time again.
void PeerPairing::codeKnownWhileInviting(const Context& context, Actions& out) {
    settle_ = true;
    workOutCode(out);
    awaitAnswer(context, out);
}

// The invitation went: the peer's user has `inviteTimeout_` to answer.
void PeerPairing::awaitAnswer(const Context& context, Actions& out) {
    waiting_ = Waiting::Answer;
    deadline_ = context.now + inviteTimeout_;
    Action wait{Kind::WaitUntil};
    wait.at = deadline_;
    out.push_back(std::move(wait));
}

void PeerPairing::stopWaiting(Actions& out) {
    waiting_ = Waiting::None;
    out.push_back(Action{Kind::StopWaiting});
}

// The peer said yes: the link connects once ours did too.
void PeerPairing::consented(const Context& context, Actions& out) {
    peerConsent_ = true;
    if (ownConsent_)
        becomeConnected(context, out);
}

// Our user said yes (or the peer is known); the peer learns it, and the link connects once the peer
// said yes too.
void PeerPairing::consent(const Context& context, Actions& out) {
    if (ownConsent_)
        return;
    ownConsent_ = true;
    out.push_back(sending(PeerWire::encode(FrameKind::Accept)));
    if (peerConsent_)
        becomeConnected(context, out);
}

} // namespace vx::platform::peer
