#include "platform/peer/pairing/PeerPairing.hpp"

#include <algorithm>

namespace vx::platform::peer {

namespace {

using Action = PeerPairing::Action;
using Kind = PeerPairing::Action::Kind;
using Message = PairingMessage;

// Each state written out in each event: a state added later fails to compile until every event
// says what it does there.
template <class... Ts> struct Cases : Ts... {
    using Ts::operator()...;
};
template <class... Ts> Cases(Ts...) -> Cases<Ts...>;

constexpr std::uint8_t kYes = 1;
// A peer's word on how long its value waits is taken up to this: the limiter's waits are a minute
// or so, and a longer one would only keep this user's invitation open for a value that never comes.
constexpr std::chrono::minutes kLongestHold{10};

void putNumber(Bytes& out, std::uint32_t number) {
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(static_cast<std::uint8_t>(number >> shift));
}

Action sending(Message message) {
    Action action{Kind::Send};
    action.message = std::move(message);
    return action;
}

Action simply(Kind kind) {
    return Action{kind};
}

Action failing(Kind kind, PeerPairing::Failure failure) {
    Action action{kind};
    action.failure = failure;
    return action;
}

PeerPairing::Failure failureOf(Message::Why why) {
    switch (why) {
    case Message::Why::Busy:
        return PeerPairing::Failure::Busy;
    case Message::Why::TimedOut:
        return PeerPairing::Failure::TimedOut;
    case Message::Why::Paused:
        return PeerPairing::Failure::Paused;
    case Message::Why::Away:
        return PeerPairing::Failure::Away;
    case Message::Why::Declined:
        break;
    }
    return PeerPairing::Failure::Declined;
}

} // namespace

// ---- the messages ----

Bytes PairingMessage::payload() const {
    Bytes out;
    putNumber(out, invitation);
    switch (kind) {
    case Kind::Invite:
    case Kind::Reveal:
        out.push_back(yes ? kYes : 0);
        out.insert(out.end(), value.begin(), value.end());
        break;
    case Kind::Decline:
        out.push_back(static_cast<std::uint8_t>(why));
        if ((why == Why::Busy || why == Why::Paused) && seconds > 0)
            putNumber(out, seconds);
        break;
    case Kind::Hold:
        putNumber(out, seconds);
        break;
    case Kind::Accept:
        break;
    }
    return out;
}

std::optional<PairingMessage> PairingMessage::parse(Kind kind, const Bytes& payload) {
    if (payload.size() < 4)
        return std::nullopt;
    PairingMessage message;
    message.kind = kind;
    for (int i = 0; i < 4; ++i)
        message.invitation = (message.invitation << 8) | payload[static_cast<std::size_t>(i)];
    if (message.invitation == 0)
        return std::nullopt;
    switch (kind) {
    case Kind::Invite:
    case Kind::Reveal:
        if (payload.size() < 5 || payload[4] > kYes)
            return std::nullopt;
        message.yes = payload[4] == kYes;
        message.value.assign(payload.begin() + 5, payload.end());
        return message;
    case Kind::Decline:
        if ((payload.size() != 5 && payload.size() != 9) ||
            payload[4] > static_cast<std::uint8_t>(Why::Away))
            return std::nullopt;
        message.why = static_cast<Why>(payload[4]);
        if (payload.size() == 9) {
            if (message.why != Why::Busy && message.why != Why::Paused)
                return std::nullopt;
            for (std::size_t i = 5; i < 9; ++i)
                message.seconds = (message.seconds << 8) | payload[i];
        }
        return message;
    case Kind::Hold:
        if (payload.size() != 8)
            return std::nullopt;
        for (std::size_t i = 4; i < 8; ++i)
            message.seconds = (message.seconds << 8) | payload[i];
        return message;
    case Kind::Accept:
        if (payload.size() != 4)
            return std::nullopt;
        return message;
    }
    return std::nullopt;
}

// ---- what the screens see ----

PeerPairing::Phase PeerPairing::phase() const {
    return std::visit(Cases{
                          [](const GreetingState&) { return Phase::Greeting; },
                          [](const Available&) { return Phase::Available; },
                          [](const Inviting&) { return Phase::Inviting; },
                          [](const Asked&) { return Phase::Invited; },
                          [](const Comparing& s) { return s.inviting ? Phase::Inviting : Phase::Invited; },
                          [](const Answered& s) { return s.inviting ? Phase::Inviting : Phase::Invited; },
                          [](const Connected&) { return Phase::Connected; },
                          [](const Closed&) { return Phase::Closed; },
                      },
                      state_);
}

const char* PeerPairing::stateName() const {
    return std::visit(Cases{
                          [](const GreetingState&) { return "Greeting"; },
                          [](const Available&) { return "Available"; },
                          [](const Inviting& s) { return s.heldUntil ? "Inviting (held)" : "Inviting"; },
                          [](const Asked& s) { return s.heldUntil ? "Asked (held)" : "Asked"; },
                          [](const Comparing&) { return "Comparing"; },
                          [](const Answered&) { return "Answered"; },
                          [](const Connected&) { return "Connected"; },
                          [](const Closed&) { return "Closed"; },
                      },
                      state_);
}

bool PeerPairing::codeNeeded(bool known) const {
    if (const auto* asked = std::get_if<Asked>(&state_))
        return !(asked->peerYes && known);
    if (const auto* inviting = std::get_if<Inviting>(&state_))
        return !(inviting->yes && known);
    return true;
}

// ---- the greeting ----

PeerPairing::Result PeerPairing::greeted(Greeting greeting) {
    if (!std::holds_alternative<GreetingState>(state_))
        return refuse("The link was greeted already.");
    if (!greeting.opens || !greeting.code || greeting.ownValue.empty() || greeting.peerCommitment.empty())
        return drop("sent no valid greeting");
    greeting_ = std::make_shared<const Greeting>(std::move(greeting));
    state_ = Available{};
    return {{simply(Kind::Idle)}, {}};
}

// ---- the peer ----

PeerPairing::Result PeerPairing::received(const Context& context, const PairingMessage& message) {
    if (std::holds_alternative<Closed>(state_))
        return refuse("The link is closed.");
    if (std::holds_alternative<GreetingState>(state_))
        return drop("paired before greeting");
    switch (message.kind) {
    case Message::Kind::Invite:
        return onInvite(context, message);
    case Message::Kind::Reveal:
        return onReveal(context, message);
    case Message::Kind::Accept:
        return onAccept(context, message);
    case Message::Kind::Decline:
        return onDecline(context, message);
    case Message::Kind::Hold:
        return onHold(context, message);
    }
    return drop("sent a message of no kind");
}

PeerPairing::Result PeerPairing::ask(const Context& context, const PairingMessage& message,
                                     std::optional<Why> quiet) {
    Actions out;
    // Its user answers another device, or it is not this peer's turn: told so, and when to ask again.
    if (context.busy) {
        Message busy{Message::Kind::Decline, message.invitation, {}, false,
                     context.paused ? Why::Paused : Why::Busy};
        busy.seconds = static_cast<std::uint32_t>(std::max<std::int64_t>(0, context.retry.count()));
        out.push_back(sending(std::move(busy)));
        return {std::move(out), {}};
    }
    // Declined or left unanswered lately: not asked again yet, so that no peer keeps this device
    // busy for others by inviting again and again.
    if (quiet) {
        out.push_back(sending({Message::Kind::Decline, message.invitation, {}, false, *quiet}));
        return {std::move(out), {}};
    }
    const Clock::time_point deadline = context.now + answerTime_;
    state_ = Asked{message.invitation, deadline, message.yes, std::nullopt};
    Action request{Kind::Request};
    request.codeNeeded = codeNeeded(context.known);
    out.push_back(simply(Kind::StopWaiting));
    out.push_back(std::move(request));
    wait(out, deadline);
    return {std::move(out), {}};
}

PeerPairing::Result PeerPairing::onInvite(const Context& context, const PairingMessage& message) {
    if (mine(message.invitation) || message.invitation <= lastTheirs_)
        return drop("invited under a number used before");
    lastTheirs_ = message.invitation;
    Actions out;
    return std::visit(
        Cases{
            [&](GreetingState&) { return drop("paired before greeting"); },
            [&](Closed&) { return refuse("The link is closed."); },
            [&](Available&) -> Result {
                if (!takeValue(message.value))
                    return drop("revealed a value it had not committed to");
                return ask(context, message, context.quiet);
            },
            [&](Inviting& s) -> Result {
                if (!takeValue(message.value))
                    return drop("revealed a value it had not committed to");
                if (s.heldUntil) {
                    // Nothing of ours went, on either side: ours gives way and this user is asked as
                    // any invited user is, unless it answers another device.
                    if (context.busy)
                        return ask(context, message, std::nullopt);
                    state_ = Available{};
                    auto asked = ask(context, message, std::nullopt);
                    asked.actions.insert(asked.actions.begin(), simply(Kind::StopWaiting));
                    return asked;
                }
                // Both invitations went: the one of the side that opened the link stands, and the
                // other side, once it arrives there, withdraws its own and answers it.
                if (outbound_)
                    return Result{};
                // Ours is withdrawn, and our value, which went with it, answers theirs: with our yes
                // where both remember each other, else for both users to compare.
                out.push_back(sending({Message::Kind::Decline, s.invitation, {}, false, Why::Declined}));
                const bool yes = message.yes && context.known;
                out.push_back(sending({Message::Kind::Reveal, message.invitation, greeting_->ownValue, yes}));
                if (yes) {
                    state_ = Answered{message.invitation, context.now + answerTime_, false, false};
                    wait(out, std::get<Answered>(state_).deadline);
                } else {
                    compare(context, out, message.invitation, false, answerTime_);
                }
                return {std::move(out), {}};
            },
            [&](Asked&) { return drop("invited twice"); },
            [&](Comparing&) { return drop("invited twice"); },
            [&](Answered&) { return drop("invited twice"); },
            [&](Connected&) { return drop("invited while connected"); },
        },
        state_);
}

PeerPairing::Result PeerPairing::onReveal(const Context& context, const PairingMessage& message) {
    Actions out;
    const auto stale = [&]() -> Result {
        // An answer to an invitation that ended here: our Decline is on its way.
        if (seen(message.invitation))
            return {};
        return drop("revealed for an invitation it never had");
    };
    return std::visit(
        Cases{
            [&](GreetingState&) { return drop("paired before greeting"); },
            [&](Closed&) { return refuse("The link is closed."); },
            [&](Available&) { return stale(); },
            [&](Inviting& s) -> Result {
                if (message.invitation != s.invitation || s.heldUntil)
                    return stale();
                if (!takeValue(message.value))
                    return drop("revealed a value it had not committed to");
                peerValueCame(context, out, s, message.yes);
                return {std::move(out), {}};
            },
            [&](Asked& s) -> Result {
                if (message.invitation != s.invitation)
                    return drop("revealed for an invitation it never had");
                return drop("revealed twice");
            },
            [&](Comparing& s) -> Result {
                if (message.invitation != s.invitation)
                    return stale();
                // A peer whose yes went without a code asks this side to compare: it does.
                if (message.yes || message.value != peerValue_)
                    return drop("revealed twice");
                return Result{};
            },
            [&](Answered& s) -> Result {
                if (message.invitation != s.invitation)
                    return stale();
                // The inviting side, which no longer remembers this device, asks this user to compare
                // too: our yes without a code does not count.
                if (s.inviting || s.compared || message.value != peerValue_)
                    return drop("revealed twice");
                compare(context, out, s.invitation, false, answerTime_);
                return {std::move(out), {}};
            },
            [&](Connected& s) -> Result {
                if (message.invitation == s.invitation)
                    return drop("revealed after connecting");
                return stale();
            },
        },
        state_);
}

PeerPairing::Result PeerPairing::onAccept(const Context& context, const PairingMessage& message) {
    Actions out;
    const auto stale = [&]() -> Result {
        // A yes to an invitation that ended here is no fault: our Decline crossed it.
        if (seen(message.invitation))
            return {};
        return drop("accepted an invitation it never had");
    };
    return std::visit(
        Cases{
            [&](GreetingState&) { return drop("paired before greeting"); },
            [&](Closed&) { return refuse("The link is closed."); },
            [&](Available&) { return stale(); },
            [&](Inviting& s) -> Result {
                if (message.invitation != s.invitation)
                    return stale();
                // A yes before either side could know the code leaves nothing to compare.
                return drop("accepted without showing its code");
            },
            [&](Asked& s) -> Result {
                if (message.invitation != s.invitation)
                    return stale();
                return drop("accepted before this side showed its code");
            },
            [&](Comparing& s) -> Result {
                if (message.invitation != s.invitation)
                    return stale();
                std::get<Comparing>(state_).peerAccepted = true;
                return {};
            },
            [&](Answered& s) -> Result {
                if (message.invitation != s.invitation)
                    return stale();
                const Answered answered = s;
                // A yes said because both remembered each other counts only while this side still
                // remembers the peer: one forgotten since connects nothing without a comparison.
                if (!answered.compared && !context.known) {
                    end(out, answered.invitation);
                    out.push_back(
                        sending({Message::Kind::Decline, answered.invitation, {}, false, Why::Declined}));
                    return {std::move(out), {}};
                }
                connect(context, out, answered.invitation, answered.compared);
                return {std::move(out), {}};
            },
            [&](Connected& s) -> Result {
                if (message.invitation == s.invitation)
                    return drop("accepted twice");
                return stale();
            },
        },
        state_);
}

PeerPairing::Result PeerPairing::onDecline(const Context&, const PairingMessage& message) {
    Actions out;
    // The peer's time-out blames whichever user did not answer, as this side's own would.
    const Failure failure = message.why == Why::TimedOut ? timedOut() : failureOf(message.why);
    // A no to the invitation under way ends it; one to an earlier invitation changes nothing.
    const auto ended = [&](std::uint32_t invitation, Kind said) -> Result {
        if (message.invitation != invitation)
            return Result{};
        end(out, invitation);
        Action failed = failing(said, failure);
        failed.wait = std::chrono::seconds(message.seconds);
        out.push_back(std::move(failed));
        return {std::move(out), {}};
    };
    return std::visit(
        Cases{
            [&](GreetingState&) { return drop("paired before greeting"); },
            [&](Closed&) { return refuse("The link is closed."); },
            [&](Available&) { return Result{}; }, // it ended here already
            [&](Inviting& s) { return ended(s.invitation, Kind::Failed); },
            [&](Asked& s) { return ended(s.invitation, Kind::Withdrawn); },
            // The code is on this screen: its user is told in words, not left looking at nothing.
            [&](Comparing& s) { return ended(s.invitation, Kind::Failed); },
            [&](Answered& s) { return ended(s.invitation, Kind::Failed); },
            [&](Connected& s) -> Result {
                if (message.invitation != s.invitation)
                    return Result{};
                // Its user said no after ours said yes: the link goes on neither side.
                return {{failing(Kind::Ended, failure)}, {}};
            },
        },
        state_);
}

PeerPairing::Result PeerPairing::onHold(const Context& context, const PairingMessage& message) {
    // Only the invited side's value waits, and only for an invitation of ours.
    if (!mine(message.invitation) || message.invitation > lastOwn_)
        return drop("held an invitation it never had");
    Actions out;
    return std::visit(
        Cases{
            [&](GreetingState&) { return drop("paired before greeting"); },
            [&](Closed&) { return refuse("The link is closed."); },
            [&](Inviting& s) -> Result {
                if (message.invitation != s.invitation)
                    return Result{}; // of an invitation that ended here
                if (s.heldUntil)
                    return drop("held an invitation it never had");
                // One wait per invitation: a peer saying so again and again would keep it open.
                if (s.peerHeld)
                    return refuse("The peer announced its wait for this invitation already.");
                // The peer's value comes later: ours waits as long, then the answer time again.
                const auto held = std::min<std::chrono::seconds>(std::chrono::seconds(message.seconds), kLongestHold);
                Inviting& inviting = std::get<Inviting>(state_);
                inviting.deadline = std::max(inviting.deadline, context.now + held + inviting.wait);
                inviting.peerHeld = true;
                Action slowed{Kind::Slowed};
                slowed.wait = held;
                slowed.claimed = true;
                out.push_back(std::move(slowed));
                wait(out, inviting.deadline);
                return {std::move(out), {}};
            },
            // Its wait no longer matters here: the invitation ended, or its value came.
            [&](Available&) { return Result{}; },
            [&](Asked&) { return Result{}; },
            [&](Comparing&) { return Result{}; },
            [&](Answered&) { return Result{}; },
            [&](Connected&) { return Result{}; },
        },
        state_);
}

// ---- this side's user ----

PeerPairing::Result PeerPairing::invite(const Context& context, std::chrono::milliseconds answerTime) {
    Actions out;
    return std::visit(
        Cases{
            [&](GreetingState&) { return refuse("The peer has not greeted yet."); },
            [&](Closed&) { return refuse("The link is closed."); },
            [&](Available&) -> Result {
                lastOwn_ = lastOwn_ == 0 ? (outbound_ ? 1u : 2u) : lastOwn_ + 2;
                out.push_back(simply(Kind::StopWaiting));
                // A peer whose key is remembered is told so by a yes with the invitation: if it
                // remembers this device too, neither user compares.
                sendInvitation(context, out,
                               Inviting{lastOwn_, context.now + answerTime, answerTime, context.known,
                                        std::nullopt, false});
                return {std::move(out), {}};
            },
            [&](Inviting&) { return refuse("This device is inviting the peer already."); },
            [&](Asked&) { return refuse("The peer is inviting this device."); },
            [&](Comparing&) { return refuse("A code is being compared with the peer."); },
            [&](Answered&) { return refuse("A code is being compared with the peer."); },
            [&](Connected&) { return refuse("The peer is connected."); },
        },
        state_);
}

PeerPairing::Result PeerPairing::cancel(const Context&) {
    const auto withdraw = [&](std::uint32_t invitation) -> Result {
        Actions out;
        end(out, invitation);
        out.push_back(sending({Message::Kind::Decline, invitation, {}, false, Why::Declined}));
        return {std::move(out), {}};
    };
    return std::visit(
        Cases{
            [&](GreetingState&) { return refuse("Nothing to cancel."); },
            [&](Closed&) { return refuse("The link is closed."); },
            [&](Available&) { return refuse("Nothing to cancel."); },
            [&](Inviting& s) { return withdraw(s.invitation); },
            [&](Asked&) { return refuse("The peer invited this device: decline instead."); },
            [&](Comparing& s) {
                return s.inviting ? withdraw(s.invitation) : refuse("The peer invited this device: decline instead.");
            },
            [&](Answered& s) {
                return s.inviting ? withdraw(s.invitation) : refuse("The peer invited this device: decline instead.");
            },
            [&](Connected&) { return refuse("The peer is connected: disconnect instead."); },
        },
        state_);
}

PeerPairing::Result PeerPairing::reveal(const Context& context) {
    Actions out;
    return std::visit(
        Cases{
            [&](GreetingState&) { return refuse("The peer has not asked to connect."); },
            [&](Closed&) { return refuse("The link is closed."); },
            [&](Available&) { return refuse("The peer has not asked to connect."); },
            [&](Inviting&) { return refuse("The peer has not asked to connect."); },
            [&](Asked& s) -> Result {
                if (s.heldUntil)
                    return Result{}; // asked already: it goes once it may
                const Asked asked = s;
                sendReveal(context, out, asked);
                return {std::move(out), {}};
            },
            [&](Comparing&) { return Result{}; }, // shown already
            [&](Answered&) { return refuse("This side said yes already."); },
            [&](Connected&) { return refuse("The peer is connected."); },
        },
        state_);
}

PeerPairing::Result PeerPairing::accept(const Context& context) {
    Actions out;
    return std::visit(
        Cases{
            [&](GreetingState&) { return refuse("The peer has not asked to connect."); },
            [&](Closed&) { return refuse("The link is closed."); },
            [&](Available&) { return refuse("The peer has not asked to connect."); },
            [&](Inviting&) { return refuse("The code is not known yet."); },
            [&](Asked& s) -> Result {
                // Without a code on this screen, a yes counts only between devices that remember
                // each other: the peer said so with its invitation, this side says so now.
                if (!(s.peerYes && context.known) || s.heldUntil)
                    return refuse("The code has not been shown.");
                const Asked asked = s;
                // Our value goes with our yes, in one message.
                out.push_back(sending({Message::Kind::Reveal, asked.invitation, greeting_->ownValue, true}));
                state_ = Answered{asked.invitation, context.now + answerTime_, false, false};
                wait(out, std::get<Answered>(state_).deadline);
                return {std::move(out), {}};
            },
            [&](Comparing& s) -> Result {
                const Comparing comparing = s;
                out.push_back(sending({Message::Kind::Accept, comparing.invitation}));
                if (comparing.peerAccepted) {
                    connect(context, out, comparing.invitation, true);
                } else {
                    state_ = Answered{comparing.invitation, comparing.deadline, comparing.inviting, true};
                }
                return {std::move(out), {}};
            },
            [&](Answered&) { return Result{}; }, // said already
            [&](Connected&) { return refuse("The peer is connected."); },
        },
        state_);
}

PeerPairing::Result PeerPairing::unasked(const Context& context) {
    return decline(context, false, Why::Away);
}

PeerPairing::Result PeerPairing::decline(const Context& context, bool busy) {
    return decline(context, busy, busy ? Why::Busy : Why::Declined);
}

PeerPairing::Result PeerPairing::decline(const Context& context, bool busy, Why why) {
    const auto no = [&](std::uint32_t invitation) -> Result {
        Actions out;
        end(out, invitation);
        Message said{Message::Kind::Decline, invitation, {}, false, why};
        if (busy)
            said.seconds = static_cast<std::uint32_t>(std::max<std::int64_t>(0, context.retry.count()));
        out.push_back(sending(std::move(said)));
        return {std::move(out), {}};
    };
    return std::visit(
        Cases{
            [&](GreetingState&) { return refuse("The peer has not asked to connect."); },
            [&](Closed&) { return refuse("The link is closed."); },
            [&](Available&) { return refuse("The peer has not asked to connect."); },
            [&](Inviting& s) { return no(s.invitation); },
            [&](Asked& s) { return no(s.invitation); },
            [&](Comparing& s) { return no(s.invitation); },
            [&](Answered& s) { return no(s.invitation); },
            [&](Connected&) { return refuse("The peer is connected: disconnect instead."); },
        },
        state_);
}

// ---- time ----

PeerPairing::Result PeerPairing::tick(const Context& context) {
    Actions out;
    // The invitation waited its whole time: it ends on both sides. This user is told it failed
    // where it was its own, or where its yes went.
    const auto expire = [&](std::uint32_t invitation, bool theirs, bool saidYes = false) -> Result {
        const Failure failure = timedOut();
        end(out, invitation);
        out.push_back(sending({Message::Kind::Decline, invitation, {}, false, Why::TimedOut}));
        out.push_back(failing(theirs && !saidYes ? Kind::Withdrawn : Kind::Failed, failure));
        return {std::move(out), {}};
    };
    return std::visit(
        Cases{
            [&](GreetingState&) { return Result{}; },
            [&](Closed&) { return Result{}; },
            [&](Available&) { return Result{}; },
            [&](Inviting& s) -> Result {
                if (s.heldUntil) {
                    if (context.now < *s.heldUntil)
                        return Result{};
                    const Inviting inviting = s;
                    sendInvitation(context, out, inviting);
                    return {std::move(out), {}};
                }
                if (context.now < s.deadline)
                    return Result{};
                return expire(s.invitation, false);
            },
            [&](Asked& s) -> Result {
                // The invitation lasts at least as long as the wait of our value.
                if (s.heldUntil && context.now >= *s.heldUntil) {
                    const Asked asked = s;
                    sendReveal(context, out, asked);
                    return {std::move(out), {}};
                }
                if (context.now >= s.deadline)
                    return expire(s.invitation, true);
                return Result{};
            },
            [&](Comparing& s) -> Result {
                if (context.now < s.deadline)
                    return Result{};
                return expire(s.invitation, !s.inviting);
            },
            [&](Answered& s) -> Result {
                if (context.now < s.deadline)
                    return Result{};
                return expire(s.invitation, !s.inviting, true);
            },
            [&](Connected&) { return Result{}; },
        },
        state_);
}

// ---- steps ----

bool PeerPairing::valueMayGo(const Context& context, Actions& out, Clock::time_point& until) {
    if (counted_ || context.known)
        return true;
    until = context.limiter.next(context.now);
    if (until <= context.now) {
        context.limiter.revealed(context.now);
        counted_ = true;
        return true;
    }
    Action slowed{Kind::Slowed};
    slowed.wait = std::chrono::ceil<std::chrono::seconds>(until - context.now);
    slowed.tell = context.limiter.tell(context.now);
    if (slowed.tell)
        slowed.unconfirmed = context.limiter.unconfirmed(context.now);
    out.push_back(std::move(slowed));
    wait(out, until);
    return false;
}

void PeerPairing::sendInvitation(const Context& context, Actions& out, Inviting inviting) {
    Clock::time_point until;
    if (!valueMayGo(context, out, until)) {
        inviting.heldUntil = until;
        state_ = inviting;
        return;
    }
    out.push_back(sending({Message::Kind::Invite, inviting.invitation, greeting_->ownValue, inviting.yes}));
    inviting.heldUntil.reset();
    inviting.deadline = context.now + inviting.wait;
    state_ = inviting;
    wait(out, inviting.deadline);
}

void PeerPairing::sendReveal(const Context& context, Actions& out, const Asked& asked) {
    Clock::time_point until;
    if (!valueMayGo(context, out, until)) {
        // The invitation waits as long as the value, here and, told, on the inviting side.
        Asked held = asked;
        held.heldUntil = until;
        held.deadline = std::max(asked.deadline, until);
        state_ = held;
        Message hold{Message::Kind::Hold, asked.invitation};
        hold.seconds = static_cast<std::uint32_t>(std::chrono::ceil<std::chrono::seconds>(until - context.now).count());
        out.push_back(sending(std::move(hold)));
        return;
    }
    out.push_back(sending({Message::Kind::Reveal, asked.invitation, greeting_->ownValue, false}));
    compare(context, out, asked.invitation, false, answerTime_);
}

void PeerPairing::peerValueCame(const Context& context, Actions& out, const Inviting& inviting, bool peerYes) {
    if (inviting.yes && peerYes && context.known) {
        // Both remember each other, this side still: no code to compare.
        out.push_back(sending({Message::Kind::Accept, inviting.invitation}));
        connect(context, out, inviting.invitation, false);
        return;
    }
    // This side compares; a peer that said yes without a code is asked to compare too.
    if (peerYes)
        out.push_back(sending({Message::Kind::Reveal, inviting.invitation, greeting_->ownValue, false}));
    compare(context, out, inviting.invitation, true, inviting.wait);
}

void PeerPairing::compare(const Context& context, Actions& out, std::uint32_t invitation, bool inviting,
                          std::chrono::milliseconds answerTime) {
    const Clock::time_point deadline = context.now + answerTime;
    state_ = Comparing{invitation, deadline, inviting, false};
    Action ready{Kind::CodeReady};
    ready.text = code();
    out.push_back(std::move(ready));
    wait(out, deadline);
}

void PeerPairing::connect(const Context& context, Actions& out, std::uint32_t invitation, bool compared) {
    state_ = Connected{invitation};
    out.push_back(simply(Kind::StopWaiting));
    if (counted_) {
        counted_ = false;
        context.limiter.confirmed(context.now);
    }
    if (compared)
        out.push_back(simply(Kind::Remember));
    Action connected{Kind::Connected};
    connected.message.invitation = invitation;
    out.push_back(std::move(connected));
}

// The invitation ended here.
void PeerPairing::end(Actions& out, std::uint32_t invitation) {
    state_ = Available{invitation};
    out.push_back(simply(Kind::StopWaiting));
    out.push_back(simply(Kind::Idle));
}

void PeerPairing::wait(Actions& out, Clock::time_point at) const {
    Action action{Kind::WaitUntil};
    action.at = at;
    out.push_back(std::move(action));
}

bool PeerPairing::takeValue(const Bytes& value) {
    if (!greeting_->opens(greeting_->peerCommitment, greeting_->peerKey, value))
        return false;
    peerValue_ = value;
    return true;
}

std::string PeerPairing::code() const {
    const Greeting& g = *greeting_;
    return outbound_ ? g.code(g.ownKey, g.peerKey, g.ownValue, peerValue_)
                     : g.code(g.peerKey, g.ownKey, peerValue_, g.ownValue);
}

PeerPairing::Failure PeerPairing::timedOut() const {
    // This user was awaited where the peer invited it and it had not asked for the code (asked, the
    // wait is its value's), or where the code showed and the peer had said yes or this user was
    // the invited one.
    if (const auto* asked = std::get_if<Asked>(&state_))
        return asked->heldUntil ? Failure::TimedOut : Failure::Unanswered;
    if (const auto* comparing = std::get_if<Comparing>(&state_))
        return comparing->peerAccepted || !comparing->inviting ? Failure::Unanswered : Failure::TimedOut;
    return Failure::TimedOut;
}

PeerPairing::Result PeerPairing::drop(std::string why) {
    Action dropping{Kind::Drop};
    dropping.text = std::move(why);
    return {{std::move(dropping)}, {}};
}

} // namespace vx::platform::peer
