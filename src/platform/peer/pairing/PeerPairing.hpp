#pragma once

#include "platform/peer/pairing/PairingLimiter.hpp"

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace vx::platform::peer {

using Bytes = std::vector<std::uint8_t>;

// What the pairings of a link's two ends say to each other. Every message but the invitation names
// the invitation it answers; each side numbers its own (the side that opened the link odd, the
// other even), so an answer to an earlier invitation never counts for a later one.
struct PairingMessage {
    enum class Kind : std::uint8_t { Invite, Reveal, Accept, Decline, Hold };
    // Paused: not asked for now, in the pause after a request or while others have their turns.
    // Away: nobody there to ask (the device does not listen, or has no screen to ask on): no person
    // said no.
    enum class Why : std::uint8_t { Declined = 0, Busy = 1, TimedOut = 2, Paused = 3, Away = 4 };
    Kind kind = Kind::Invite;
    std::uint32_t invitation = 0;
    // Invite and Reveal: the sender's value of the link, as its greeting committed to.
    Bytes value = {};
    // Invite and Reveal: the sender's yes goes with it, because it remembers the other's key.
    bool yes = false;
    // Decline: why.
    Why why = Why::Declined;
    // Hold: how many seconds the invited side's value waits for its limiter; the invitation waits
    // as long on both sides (once). Decline as busy or paused: in how many seconds to try again (0:
    // unsaid).
    std::uint32_t seconds = 0;

    Bytes payload() const;
    // Empty when the payload is not one of `kind`.
    static std::optional<PairingMessage> parse(Kind kind, const Bytes& payload);
};

// The pairing of one link, as pure decisions: the greeting, each message from the peer, each action
// of this side's user and the time going by go in (each with the time, the pairing limiter and
// whether the peer's key is remembered now); what to do comes out, in order. Nothing here opens a
// socket, keeps a timer or reads a clock: the caller carries the actions out.
//
// A yes counts only where this side's user saw the code on its screen, or where both sides remember
// each other's key: this side when the yes is used (not when it was said), the peer by the yes that
// went with its value. Whenever one side compares, so does the other. Each code is known on neither
// side before a user acted: the inviting side reveals its value with its invitation, the invited
// side when its user asks to see the code.
class PeerPairing {
public:
    using Clock = PairingLimiter::Clock;
    using Why = PairingMessage::Why;
    // What the screens and the session see of the state.
    enum class Phase { Greeting, Available, Inviting, Invited, Connected, Closed };
    // TimedOut: the peer's user did not answer in time; Unanswered: this user did not, where the peer
    // waited for it (it had said yes, or had invited this user).
    enum class Failure { Declined, Busy, TimedOut, Unanswered, Paused, Away };

    struct Action {
        enum class Kind {
            Send,        // `message`
            Request,     // the peer invites: its user's answer is wanted (`codeNeeded` says how)
            CodeReady,   // `text` is the code, on this screen and the peer's
            Slowed,      // this device's value waits `wait`; `tell`: worth a line in the log
            WaitUntil,   // call tick() at `at`
            StopWaiting, // what tick() was to be called for is over
            Idle,        // available, waiting for a user again
            Connected,   // `message.invitation`: the invitation that connected
            Remember,    // this user compared the code and said yes: the peer's key is remembered
            Failed,      // this side's invitation, or its user's yes, ended (`failure`)
            Withdrawn,   // the invitation this user was asked about ended (`failure`) before any yes
            Drop,        // the peer broke the pairing: close the link (`text` says how), then closed()
            Ended,       // the peer's user said no after this side connected: close the link (`failure`)
        };
        Kind kind;
        PairingMessage message = {};
        std::string text = {};
        Clock::time_point at = {};
        std::chrono::seconds wait{};
        bool tell = false;
        double unconfirmed = 0; // with a told wait: how many reveals went unconfirmed lately
        // Slowed: the wait is the peer's word (its user asked to see the code, which its device holds
        // back), not this device's limiter.
        bool claimed = false;
        Failure failure = Failure::Declined;
        bool codeNeeded = true;
    };
    using Actions = std::vector<Action>;

    // What an event did: its actions, or why it was refused (then nothing changed).
    struct Result {
        Actions actions;
        std::string refusal;
        bool refused() const { return !refusal.empty(); }
    };

    // What goes with each event.
    struct Context {
        Clock::time_point now;
        PairingLimiter& limiter;
        bool known; // the peer's key is remembered now
        // The peer's invitations are declined unasked now, saying why (the room keeps this after
        // this user's no, or no answer: see PeerRoom::quiet).
        std::optional<Why> quiet = std::nullopt;
        // This device's user is not to be asked now (see PeerRoom::invitation): the peer's invitation
        // is answered busy unasked, saying in how many seconds to try again.
        bool busy = false;
        bool paused = false; // not busy: said to be the pause between requests
        std::chrono::seconds retry{};
    };

    // Both greetings: the keys from the handshake, this side's fresh value and the peer's
    // commitment to its own. `opens` and `code` are the commitment's arithmetic.
    struct Greeting {
        Bytes ownKey;
        Bytes peerKey;
        Bytes ownValue;
        Bytes peerCommitment;
        bool (*opens)(const Bytes& commitment, const Bytes& key, const Bytes& value) = nullptr;
        std::string (*code)(const Bytes& connectingKey, const Bytes& acceptingKey,
                            const Bytes& connectingValue, const Bytes& acceptingValue) = nullptr;
    };

    // `outbound`: this side opened the link. `answerTime`: how long the peer's invitation waits for
    // this user's answer.
    PeerPairing(bool outbound, std::chrono::milliseconds answerTime)
        : outbound_(outbound), answerTime_(answerTime) {}

    Phase phase() const;
    // The state, in words (for logs).
    const char* stateName() const;
    // Whether this side's user is to compare the code before saying yes.
    bool codeNeeded(bool known) const;

    // ---- events ----
    Result greeted(Greeting greeting);
    Result received(const Context& context, const PairingMessage& message);
    // The peer's user has `answerTime` to answer, from when the invitation goes and again from when
    // the code is known.
    Result invite(const Context& context, std::chrono::milliseconds answerTime);
    // Withdraws this side's invitation.
    Result cancel(const Context& context);
    // The invited user asks to see the code.
    Result reveal(const Context& context);
    Result accept(const Context& context);
    // This user's no, to either side's invitation; `busy`: this device is with another one.
    Result decline(const Context& context, bool busy);
    // No person is there to answer the peer's invitation: it ends, the peer told so, not a no.
    Result unasked(const Context& context);
    // The time asked for by WaitUntil came (later is fine; earlier does nothing).
    Result tick(const Context& context);
    // The link is gone: nothing more happens.
    void closed() { state_ = Closed{}; }

private:
    struct GreetingState {};
    // Greeted, no invitation. `ended`: the last invitation that ended here, whose late answers are
    // no fault.
    struct Available {
        std::uint32_t ended = 0;
    };
    // This side invited; its value went (or waits for the limiter until `heldUntil`), with its yes
    // when it remembered the peer.
    struct Inviting {
        std::uint32_t invitation;
        Clock::time_point deadline;
        std::chrono::milliseconds wait;
        bool yes;
        std::optional<Clock::time_point> heldUntil;
        bool peerHeld = false; // the peer announced its wait: once per invitation
    };
    // The peer invites; this user is asked. `peerYes`: the peer remembered this device.
    struct Asked {
        std::uint32_t invitation;
        Clock::time_point deadline;
        bool peerYes;
        std::optional<Clock::time_point> heldUntil; // Show Code tapped, the value waits
    };
    // The code is on this screen; this user is to compare and answer. `peerAccepted`: the peer's
    // user compared it and said yes.
    struct Comparing {
        std::uint32_t invitation;
        Clock::time_point deadline;
        bool inviting;
        bool peerAccepted;
    };
    // This side said yes and waits for the peer's: `compared` after this user saw the code, or
    // else because both remembered each other (checked again when the peer's yes comes).
    struct Answered {
        std::uint32_t invitation;
        Clock::time_point deadline;
        bool inviting;
        bool compared;
    };
    struct Connected {
        std::uint32_t invitation;
    };
    struct Closed {};
    using State =
        std::variant<GreetingState, Available, Inviting, Asked, Comparing, Answered, Connected, Closed>;

    Result onInvite(const Context& context, const PairingMessage& message);
    Result onReveal(const Context& context, const PairingMessage& message);
    Result onAccept(const Context& context, const PairingMessage& message);
    Result onDecline(const Context& context, const PairingMessage& message);
    Result onHold(const Context& context, const PairingMessage& message);
    // The peer's invitation, its value taken, is put to this user (or answered unasked, `quiet`
    // saying why).
    Result ask(const Context& context, const PairingMessage& message, std::optional<Why> quiet);
    Result decline(const Context& context, bool busy, Why why);

    // Our value may go now (false: the limiter holds it; `until` says how long, and the user is told).
    bool valueMayGo(const Context& context, Actions& out, Clock::time_point& until);
    void sendInvitation(const Context& context, Actions& out, Inviting inviting);
    void sendReveal(const Context& context, Actions& out, const Asked& asked);
    // The inviting side learnt the peer's value (with its yes, or none).
    void peerValueCame(const Context& context, Actions& out, const Inviting& inviting, bool peerYes);
    void compare(const Context& context, Actions& out, std::uint32_t invitation, bool inviting,
                 std::chrono::milliseconds answerTime);
    void connect(const Context& context, Actions& out, std::uint32_t invitation, bool compared);
    void end(Actions& out, std::uint32_t invitation);
    void wait(Actions& out, Clock::time_point at) const;
    bool takeValue(const Bytes& value);
    std::string code() const;
    bool mine(std::uint32_t invitation) const { return (invitation % 2 == 1) == outbound_; }
    // An invitation of either side's that was made on this link.
    bool seen(std::uint32_t invitation) const {
        return invitation <= (mine(invitation) ? lastOwn_ : lastTheirs_);
    }
    static Result refuse(std::string why) { return {{}, std::move(why)}; }
    Result drop(std::string why);
    // How the invitation under way ran out of time, as this user is told: whose answer it waited for.
    Failure timedOut() const;

    bool outbound_;
    std::chrono::milliseconds answerTime_;
    std::shared_ptr<const Greeting> greeting_; // shared: a copy of the pairing costs no copy of it
    Bytes peerValue_;                          // once revealed: the one its greeting committed to
    std::uint32_t lastOwn_ = 0;                // the number of this side's last invitation
    std::uint32_t lastTheirs_ = 0;             // and of the peer's
    bool counted_ = false; // a reveal of ours counts with the limiter until a pairing connects
    State state_ = GreetingState{};
};

} // namespace vx::platform::peer
