#pragma once

#include "platform/foundation/Error.hpp"
#include "platform/peer/PeerIdentity.hpp"
#include "platform/peer/PeerWire.hpp"
#include "platform/peer/pairing/PairingLimiter.hpp"
#include "platform/peer/room/PeerRoom.hpp"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace vx::platform::peer {

class PeerSession;

enum class PeerSessionMode { Server = 0, Client = 1, Peer = 2 };
// Numbered as the platform numbered them: the transfer screen reacts to 2 and 3.
enum class PeerConnectionState {
    Available = 0,
    Unavailable = 1,
    Connected = 2,
    Disconnected = 3,
    Connecting = 4
};
enum class SendDataMode { Reliable = 0, Unreliable = 1 };

struct PeerEndpoint {
    std::string host;
    std::uint16_t port = 0;
    // "host:port" or "[v6]:port"; empty when the text is not of that form.
    static std::optional<PeerEndpoint> parse(std::string_view text);
};

// Where sessions listen and whom they reach besides those DNS-SD finds. A process sets its
// defaults once at start (command line); tests pass their own.
struct PeerSessionOptions {
    std::string listenAddress = "0.0.0.0";
    std::uint16_t listenPort = 0; // 0: any free port
    bool useDNSSD = true;         // advertise this session and browse for others
    std::vector<PeerEndpoint> explicitPeers;
    // Longest packet accepted or sent; a peer announcing a longer one is dropped.
    std::size_t maxPacketLength = 1u << 20;
    std::chrono::milliseconds greetingTimeout{10000};
    // How long reaching out to one address may take before the next one, or the next try, is due.
    std::chrono::milliseconds connectTimeout{10000};
    // How long a peer that connected in and was not found by this device may stay without anyone
    // inviting, known or not: anyone on the network can open such links.
    std::chrono::milliseconds idleTimeout{120000};
    // How soon a named or announced peer that dropped us, or could not be reached, is reached again.
    // The delay doubles with each try that ends before the greeting is done, up to the longest.
    std::chrono::milliseconds reachAgainDelay{2000};
    std::chrono::milliseconds reachAgainLongestDelay{60000};
    // How long the peer's invitation waits for this user's answer, and how long a peer whose
    // invitation this user declined or left unanswered waits before it may invite again: a link that
    // only invites keeps this device from others no longer than this.
    std::chrono::milliseconds answerTime{30000};
    // How often this device reveals its value of a connection to peers not known when those
    // pairings do not connect (see PairingLimiter). Peers known before never wait.
    PairingLimiter::Rules pairingLimits;
    // How many links the port holds, and how they share it.
    PeerRoom::Limits room;
    // Whether the user accepted the key with this fingerprint before; such peers are never dropped
    // to make room for others. Called on the main loop.
    std::function<bool(const std::string& fingerprint)> isKnownPeer;
    // Called on the main loop with a peer's key (fingerprint) once this user compared the code with
    // it and the link connected: from then on it is known.
    std::function<void(const std::string& fingerprint)> rememberPeer;
    // The name a session made without one greets with; empty: the host's name.
    std::string displayName;
    // The key this device presents; empty: a fresh one for the session.
    std::shared_ptr<const PeerIdentity> identity;

    static PeerSessionOptions defaults();
    static void setDefaults(PeerSessionOptions options);
};

// What a screen shows of a pairing, as it was when the news was told: no screen reads the session
// back for it.
struct PeerPairingNews {
    std::string peerID;
    std::string name;            // as listed
    std::string code;            // empty until both screens can show it
    bool known = false;          // the peer's key is remembered
    bool codeNeeded = true;      // this user compares the code before saying yes
    std::chrono::seconds wait{}; // how long this device's part waits (see PairingLimiter)
    // The wait is the peer's word: its user asked to see the code, which its device holds back.
    bool claimed = false;
};

// Every operation optional. Called on the main loop.
class PeerSessionDelegate {
public:
    virtual ~PeerSessionDelegate() = default;
    // A peer's state changed.
    virtual void session(PeerSession&, const std::string& /*peerID*/, PeerConnectionState /*state*/) {}
    // A peer asks to connect: answer with acceptConnectionFromPeer (only where no code is needed) or
    // denyConnectionFromPeer, after revealCodeToPeer when the users are to compare the code. Unanswered,
    // it ends after PeerSessionOptions::answerTime (the peer's state turns Available). Not asked
    // while this user is connected or answers another device, nor while it is another stranger's
    // turn: the session answers by itself, saying why and when to try again (see PeerRoom); nor
    // while the session does not listen or has no delegate: it answers no.
    virtual void sessionDidReceiveConnectionRequestFromPeer(PeerSession&, const PeerPairingNews&) {}
    // The code of an invitation with the peer is known on both sides: the invited side revealed its
    // value (on its user's asking), so both screens can show it now, and both users compare it
    // before accepting.
    virtual void sessionCodeReadyForPeer(PeerSession&, const PeerPairingNews&) {}
    // This device's part of a pairing with the peer waits `wait`: many pairings with devices not known
    // ended unconfirmed lately (see PairingLimiter). Said when the wait begins; it then goes on by
    // itself.
    virtual void sessionPairingWithPeerSlowed(PeerSession&, const PeerPairingNews&) {}
    virtual void sessionConnectionWithPeerFailed(PeerSession&, const std::string& /*peerID*/,
                                                 const foundation::Error&) {}
    // The session could not listen where it wanted (it then listens on another free port when none
    // was asked for, or nowhere, asking for the port again until it has it); said once per port, in
    // words the user can be shown.
    virtual void session(PeerSession&, const foundation::Error&) {}
    // The session listens, after trouble with its port was said (also right after it said that it
    // moved to another port): devices can reach this one.
    virtual void sessionReachable(PeerSession&) {}
};

// A session among nearby devices over TLS 1.3 on TCP. Peers are found through DNS-SD (when an Avahi daemon
// runs) and through explicitly named endpoints; a found peer is only "available". It becomes
// connected when one side invites and both users accept, each having seen the same code (two
// devices that both remember each other's key need none); only then do packets flow, in both directions,
// each delivered whole to the data-receive handler on the main loop. The code the users compare is
// known on neither side before the invited user asked to see it.
// A peer of another session identifier is never listed, and a peer that breaks the wire format,
// sends data unasked or announces an oversized packet is dropped.
// Its sockets and state are served by the main loop: use it from the main thread (a call from any
// other thread waits for the main loop to run it).
class PeerSession : public std::enable_shared_from_this<PeerSession> {
public:
    using DataReceiveHandler =
        std::function<void(const Bytes& data, const std::string& peerID, PeerSession& session)>;

    static constexpr std::string_view errorDomain = "GKErrorDomain";
    enum ErrorCode : std::int64_t {
        InvalidParameter = 2,
        PeerNotFound = 3,
        Declined = 4,
        TimedOut = 5,
        NotConnected = 7,
        DataTooBig = 8,
        Unavailable = 30,
        // The invited device is connected with another, or its user is answering another device.
        Busy = 31,
        // The invited device asks nobody new for a while after a request, or asks others first.
        Paused = 32,
        // The peer's port was full: it closed the link to make room for others.
        Crowded = 33,
    };
    static constexpr std::string_view serviceType = "_vantorilex-peer._tcp";
    // A refusal that says when to try again (Busy or Paused) names the peer as listed, and the
    // seconds, under these keys of its userInfo: a screen counts them down in refusalText.
    static constexpr std::string_view peerNameKey = "PeerName";
    static constexpr std::string_view retrySecondsKey = "PeerRetrySeconds";
    static std::string refusalText(ErrorCode code, const std::string& name, std::chrono::seconds retry);

    // An empty display name stands for the host's name.
    static std::shared_ptr<PeerSession> create(std::string sessionID, std::string displayName,
                                               PeerSessionMode mode,
                                               PeerSessionOptions options = PeerSessionOptions::defaults());
    ~PeerSession(); // leaves every peer
    PeerSession(const PeerSession&) = delete;
    PeerSession& operator=(const PeerSession&) = delete;

    const std::string& sessionID() const { return sessionID_; }
    const std::string& displayName() const { return displayName_; }
    const std::string& peerID() const { return peerID_; }
    PeerSessionMode sessionMode() const { return mode_; }

    PeerSessionDelegate* delegate() const { return delegate_.load(); }
    void setDelegate(PeerSessionDelegate* delegate) { delegate_.store(delegate); }
    void setDataReceiveHandler(DataReceiveHandler handler);

    // Available: listening, advertised, browsing and reaching the explicit peers. Becoming
    // unavailable stops finding and being found; connected peers stay. Made available when it is,
    // it looks again at once: endpoints waiting for their next try, and the port if not had.
    bool isAvailable() const;
    void setAvailable(bool available);
    // The listening port while available (0 otherwise).
    std::uint16_t port() const;
    // Reaches one more endpoint (the session must be available).
    void addPeer(const PeerEndpoint& endpoint);

    // Invites the peer, revealing this side's value to it. `timeout` runs from when the invitation
    // goes, and again from when the code is known.
    void connectToPeer(const std::string& peerID, std::chrono::milliseconds timeout);
    void cancelConnectToPeer(const std::string& peerID);
    // The invited side's user wants to compare codes: this side's value goes to the inviting peer,
    // so that it can work the code out too; sessionCodeReadyForPeer follows. False when the peer
    // has not asked to connect.
    bool revealCodeToPeer(const std::string& peerID);
    // This side's user says yes: once the code showed on this screen (sessionCodeReadyForPeer), or,
    // without a code, to a peer that asked where both devices remember each other. Refused (false,
    // with `error` saying why) otherwise. The peer is connected once both sides said yes.
    bool acceptConnectionFromPeer(const std::string& peerID, foundation::Error* error = nullptr);
    // This side's user says no, to a peer that asked or to the code of its own invitation. `busy`:
    // not the user's no, but this device is with another one; the inviting side is told so.
    void denyConnectionFromPeer(const std::string& peerID, bool busy = false);
    // A request that came where nobody can answer it (the screen that would ask went meanwhile): it
    // is answered as the session answers every request while nobody is there to ask (it does not
    // listen, or has no delegate): the peer is told that nobody was there to ask, not that anyone
    // said no, and nobody is kept waiting for a quiet.
    void refuseUnasked(const std::string& peerID);
    // Whether the peer's key is remembered now (PeerSessionOptions::isKnownPeer).
    bool isKnownPeer(const std::string& peerID) const;
    // Whether this side's user is to compare the code of the pairing with the peer before saying
    // yes. Only two devices that both remember each other's key skip it: the inviting one says so
    // by accepting with its invitation, the invited one by accepting with its value. Whenever one
    // side shows the code, the other shows it and asks its user too.
    bool codeNeededWithPeer(const std::string& peerID) const;
    // The remembered keys changed (a device was forgotten): every live session asks
    // PeerSessionOptions::isKnownPeer again before trusting any of its links.
    static void trustChanged();

    // Queues the packet for every connected peer (in order, whole); false when none is connected or
    // the packet exceeds maxPacketLength().
    bool sendDataToAllPeers(const Bytes& data, SendDataMode mode, foundation::Error* error = nullptr);
    bool sendData(const Bytes& data, const std::vector<std::string>& peers, SendDataMode mode,
                  foundation::Error* error = nullptr);
    void disconnectFromAllPeers();
    void disconnectPeerFromAllPeers(const std::string& peerID);

    std::vector<std::string> peersWithConnectionState(PeerConnectionState state) const;
    // Whether the peer announced itself as a device to offer: reached at an endpoint this device was
    // given or found announced on the network, or known from an earlier acceptance. A peer that only
    // connected in may still ask to connect, but is not offered.
    bool isFoundPeer(const std::string& peerID) const;
    // The name a peer greeted with (also after it left); the own name for the own identifier. A
    // device is its key: one that greets with the identifier of another key seen before is listed
    // under an identifier of its own, and its name is marked as not verified.
    std::string displayNameForPeer(const std::string& peerID) const;

    // The short code of the connection to the peer (from both keys and both sides' fresh values), to be
    // compared by both users before accepting; empty until both values of an invitation are known
    // here.
    std::string verificationCodeForPeer(const std::string& peerID) const;
    // How the peer's key is known again (hex SHA-256 of it); empty for a peer not greeted yet.
    std::string fingerprintForPeer(const std::string& peerID) const;

    std::size_t maxPacketLength() const;
    void setMaxPacketLength(std::size_t length);

private:
    struct State;
    PeerSession(std::string sessionID, std::string displayName, PeerSessionMode mode);

    std::string sessionID_;
    std::string displayName_;
    std::string peerID_;
    PeerSessionMode mode_;
    std::atomic<PeerSessionDelegate*> delegate_{nullptr};
    std::shared_ptr<State> state_;
};

} // namespace vx::platform::peer
