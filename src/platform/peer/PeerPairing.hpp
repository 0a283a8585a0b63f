#pragma once

#include "platform/peer/PairingLimiter.hpp"
#include "platform/peer/PeerWire.hpp"

#include <chrono>
#include <string>
#include <vector>

namespace vx::platform::peer {

// The pairing of one link, without its socket: frames from the peer, this user's actions and timer
// events go in, each with the time; what to do comes out, in order (frames to send, what to tell the
// user, when to be called again). Whether the peer's key is remembered is asked of the remembered
// keys and passed in with each event: nothing here trusts a device for any other reason.
//
// The inviting side reveals its value with its invitation, the invited side when its user asks to
// see the code (or accepts): each code is known on neither side before a user acted. Only two
// devices that both remember each other's key connect without comparing it; whenever one side
// compares, so does the other.
class PeerPairing {
public:
    using Clock = PairingLimiter::Clock;
    enum class Phase { Greeting, Available, Inviting, Invited, Connected, Closed };
    enum class Failure { Declined, Busy, TimedOut };

    struct Action {
        enum class Kind {
            Send,        // `frame` (frames sent together are one record, handled together)
            Request,     // the peer asks to connect: its user's answer is wanted
            CodeReady,   // `text` is the code, known on both sides now
            Slowed,      // this device's reveal waits `wait`; `tell`: worth a line in the log
            WaitUntil,   // call tick() at `at`
            StopWaiting, // what tick() was to be called for is over
            Idle,        // greeted and waiting for a user again
            Connected,
            Failed,    // this side's invitation or acceptance ended (`failure`)
            Available, // listed as available again
            Drop,      // the peer broke the pairing (`text` says how): close the link
        };
        Kind kind;
        Bytes frame = {};
        std::string text = {};
        Clock::time_point at = {};
        std::chrono::seconds wait{};
        bool tell = false;
        double unconfirmed = 0; // with a told wait: how many reveals went unconfirmed lately
        Failure failure = Failure::Declined;
    };
    using Actions = std::vector<Action>;

    // What goes with each event.
    struct Context {
        Clock::time_point now;
        PairingLimiter& limiter;
        bool known; // the peer's key is remembered now
    };

    // A decline that says the device is with another one, not that its user said no.
    static constexpr std::uint8_t kDeclineBusy = 1;

    // `outbound`: this side opened the link (it is the connecting side of the code).
    explicit PeerPairing(bool outbound) : outbound_(outbound) {}

    Phase phase() const { return phase_; }

    // ---- the greeting ----
    // The keys, once the TLS handshake is done.
    void keys(Bytes own, Bytes peer);
    // The fresh value this side's greeting commits to.
    void ownValue(Bytes value) { ownValue_ = std::move(value); }
    const Bytes& ownValue() const { return ownValue_; }
    // What the peer's greeting committed to.
    void peerCommitment(Bytes commitment) { peerCommitment_ = std::move(commitment); }
    // Greeted on both sides: available.
    Actions greeted();
    // The link is gone: nothing more happens.
    void closed() { phase_ = Phase::Closed; }

    // ---- this side's user ----
    // Invites the peer (it must be available); the peer's user has `timeout` to answer, from when the
    // invitation went and again from when the code is known.
    Actions invite(const Context& context, std::chrono::milliseconds timeout);
    Actions cancel();
    // The invited user asks to see the code. False when not invited.
    bool reveal(const Context& context, Actions& out);
    // This side's yes. False (with `refusal`) when there is nothing to say yes to.
    bool accept(const Context& context, Actions& out, std::string& refusal);
    // This side's no to an invitation, either's; `busy`: this device is with another one.
    Actions decline(bool busy);
    // Whether this side's user compares the code before saying yes.
    bool codeNeeded(bool known) const;

    // ---- the peer ----
    // Invite, Reveal, Accept or Decline.
    Actions received(const Context& context, FrameKind kind, const Bytes& payload);
    // Frames that arrived together were all handled: a value (or an invitation) that came without the
    // peer's yes means that its user compares the code, and so does this side's.
    void settle();

    // ---- time ----
    // Called at the time asked for by WaitUntil (later is fine; earlier does nothing).
    Actions tick(const Context& context);

private:
    enum class Then { AwaitAnswer, ShowCode };
    enum class Waiting { None, Reveal, Answer };

    void revealWhenAllowed(const Context& context, Actions& out, FrameKind frame, Phase phase, bool accept,
                           Then then);
    bool takeValue(Actions& out, const Bytes& value);
    void workOutCode(Actions& out) const;
    void becomeIdle(Actions& out);
    void becomeConnected(const Context& context, Actions& out);
    void codeKnownWhileInviting(const Context& context, Actions& out);
    void awaitAnswer(const Context& context, Actions& out);
    void stopWaiting(Actions& out);
    void consented(const Context& context, Actions& out);
    void consent(const Context& context, Actions& out);

    bool outbound_;
    Phase phase_ = Phase::Greeting;
    Bytes ownKey_;
    Bytes peerKey_;
    // The values this connection's code is made of (see PeerIdentity::verificationCode): ours,
    // committed to in our greeting, and the peer's once it revealed what its greeting committed to.
    Bytes ownValue_;
    Bytes peerCommitment_;
    Bytes peerValue_;
    bool revealed_ = false; // our value went to the peer: it can work out the code
    // Our value went in this invitation (again: the peer's of an earlier one is not kept, so that a
    // code shows only once both sides acted on this one).
    bool valueSent_ = false;
    bool earlyConsent_ = false; // our yes went with our invitation: we remember the peer
    bool counted_ = false;      // that reveal counts with the pairing limiter until the pairing connects
    bool revealAsked_ = false;  // invited: our user asked to see the code
    // Each side's user said yes: the invited one on seeing the code, the inviting one on seeing it
    // too (or on inviting a peer it knew). The link connects once both did.
    bool ownConsent_ = false;
    bool peerConsent_ = false;
    // An invitation on this link ended here: the peer's yes to it may still be on its way.
    bool lateAnswerExcused_ = false;
    bool settle_ = false;      // frames that arrived are to be weighed together (see settle)
    bool peerKnowsUs_ = false; // invited: the inviting side said yes with its invitation
    bool compare_ = false;     // this side's user compares the code before saying yes
    bool crossed_ = false;     // inviting: the peer invited this device too
    std::chrono::milliseconds inviteTimeout_{};
    // What tick() is waited for, and when.
    Waiting waiting_ = Waiting::None;
    Clock::time_point deadline_{};
    // A reveal held back by the limiter: what goes once it may.
    FrameKind pendingFrame_ = FrameKind::Invite;
    Phase pendingPhase_ = Phase::Available;
    bool pendingAccept_ = false;
    Then pendingThen_ = Then::AwaitAnswer;
};

} // namespace vx::platform::peer
