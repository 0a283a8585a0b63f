#pragma once

#include "platform/foundation/MainLoop.hpp"
#include "platform/peer/PeerIdentity.hpp"
#include "platform/peer/PeerSession.hpp"
#include "platform/peer/pairing/PeerPairing.hpp"

#include <gtest/gtest.h>

#include <asio/connect.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/read.hpp>
#include <asio/ssl.hpp>
#include <asio/write.hpp>

#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <future>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace peertest {

using namespace vx::platform::peer;
using vx::platform::foundation::MainLoop;

inline constexpr const char* kSessionID = "com.qorvel.vantorilex";

// A pairing frame as a scripted peer writes it. Each side numbers its own invitations: the side
// that opened the link 1, 3, ..., the other 2, 4, ...
inline Bytes pairingFrame(PairingMessage::Kind kind, std::uint32_t invitation, Bytes value = {}, bool yes = false) {
    const FrameKind frames[] = {FrameKind::Invite, FrameKind::Reveal, FrameKind::Accept, FrameKind::Decline,
                                FrameKind::Hold};
    return PeerWire::encode(frames[static_cast<int>(kind)],
                            PairingMessage{kind, invitation, std::move(value), yes}.payload());
}
inline Bytes inviteFrame(std::uint32_t invitation, Bytes value) {
    return pairingFrame(PairingMessage::Kind::Invite, invitation, std::move(value));
}
inline Bytes revealFrame(std::uint32_t invitation, Bytes value) {
    return pairingFrame(PairingMessage::Kind::Reveal, invitation, std::move(value));
}
// The value an invitation or reveal frame carries.
inline Bytes valueOf(const Frame& frame) {
    const auto message = PairingMessage::parse(
        frame.kind == FrameKind::Invite ? PairingMessage::Kind::Invite : PairingMessage::Kind::Reveal, frame.payload);
    return message ? message->value : Bytes{};
}

inline PeerSessionOptions loopbackOptions() {
    PeerSessionOptions options;
    options.listenAddress = "127.0.0.1";
    options.useDNSSD = false;
    options.maxPacketLength = 4 + 40960 + 16384;
    return options;
}

inline bool waitFor(const std::function<bool()>& condition) {
    return MainLoop::main().runUntil(condition, std::chrono::seconds(60));
}

// Sessions are served by the main loop: a blocking step of the test's own runs on another thread
// while the loop turns.
template <class F> auto whileServing(F&& step) -> decltype(step()) {
    auto ended = std::make_shared<std::atomic<bool>>(false);
    auto done = std::async(std::launch::async, [&step, ended] {
        // Wakes the loop as the step ends, so that it sees the end at once.
        struct Wake {
            std::shared_ptr<std::atomic<bool>> ended;
            ~Wake() {
                ended->store(true);
                MainLoop::main().post([] {});
            }
        } wake{ended};
        return step();
    });
    waitFor([&] { return ended->load(); });
    return done.get();
}

// Everything a session tells its delegate and data handler, in order.
struct Recorder : PeerSessionDelegate {
    std::vector<std::pair<std::string, PeerConnectionState>> states;
    std::vector<std::string> requests;
    std::vector<std::pair<std::string, std::int64_t>> failures;
    std::vector<std::string> failureTexts; // as the screen shows them
    std::vector<std::pair<std::string, Bytes>> packets;
    std::vector<std::string> codesReady;
    std::vector<std::pair<std::string, std::chrono::seconds>> slowed;

    void session(PeerSession&, const std::string& peer, PeerConnectionState state) override {
        states.emplace_back(peer, state);
    }
    void sessionDidReceiveConnectionRequestFromPeer(PeerSession&, const PeerPairingNews& news) override {
        requests.push_back(news.peerID);
    }
    void sessionConnectionWithPeerFailed(PeerSession&, const std::string& peer,
                                         const vx::platform::foundation::Error& error) override {
        failures.emplace_back(peer, error.code);
        failureTexts.push_back(error.localizedDescription());
    }
    void sessionCodeReadyForPeer(PeerSession&, const PeerPairingNews& news) override {
        codesReady.push_back(news.peerID);
    }
    void sessionPairingWithPeerSlowed(PeerSession&, const PeerPairingNews& news) override {
        slowed.emplace_back(news.peerID, news.wait);
    }
    bool saw(const std::string& peer, PeerConnectionState state) const {
        return std::find(states.begin(), states.end(), std::make_pair(peer, state)) != states.end();
    }
    void attach(PeerSession& session) {
        session.setDelegate(this);
        session.setDataReceiveHandler([this](const Bytes& data, const std::string& peer, PeerSession&) {
            packets.emplace_back(peer, data);
        });
    }
};

inline std::shared_ptr<PeerSession> openSession(Recorder& recorder, const std::string& name,
                                                PeerSessionOptions options = loopbackOptions(),
                                                const std::string& sessionID = kSessionID) {
    auto session = PeerSession::create(sessionID, name, PeerSessionMode::Peer, std::move(options));
    recorder.attach(*session);
    session->setAvailable(true);
    return session;
}

// A hand-driven peer, to say what a well-behaved session never would: over TLS with a key of its
// own, or in plain text where the session expects TLS. It connects from `from` (any address of
// 127.0.0.0/8 is this machine's), so that a test can stand for several hosts.
class RawPeer {
public:
    explicit RawPeer(std::uint16_t port, bool tls = true, const std::string& from = "127.0.0.1",
                     std::shared_ptr<const PeerIdentity> identity = PeerIdentity::generate())
        : identity_(std::move(identity)), context_(asio::ssl::context::tls), tls_(tls) {
        makeStream();
        whileServing([this, port, from] {
            std::error_code ignored;
            auto& socket = stream().next_layer();
            socket.open(asio::ip::tcp::v4());
            socket.bind({asio::ip::make_address(from), 0});
            socket.connect({asio::ip::make_address("127.0.0.1"), port});
            limitWaits();
            if (tls_)
                stream().handshake(asio::ssl::stream_base::client, ignored);
        });
    }
    // The other way round: a scripted device that a session reaches at port(), once accept() took it.
    struct Listening {};
    explicit RawPeer(Listening, std::shared_ptr<const PeerIdentity> identity = PeerIdentity::generate())
        : identity_(std::move(identity)), context_(asio::ssl::context::tls), tls_(true),
          acceptor_(std::make_unique<asio::ip::tcp::acceptor>(
              io_, asio::ip::tcp::endpoint{asio::ip::make_address("127.0.0.1"), 0})) {
        makeStream();
    }
    std::uint16_t port() const { return acceptor_->local_endpoint().port(); }
    // Whether the session is reaching this device: a connection waits to be accepted.
    bool beingReached() const {
        pollfd pfd{acceptor_->native_handle(), POLLIN, 0};
        return ::poll(&pfd, 1, 0) > 0;
    }
    // The next connection the session makes (false when none comes within a minute), on a fresh
    // stream; without `handshake` TLS is left to the caller.
    bool accept(bool handshake = true) {
        return whileServing([this, handshake] {
            pollfd pfd{acceptor_->native_handle(), POLLIN, 0};
            if (::poll(&pfd, 1, 60000) <= 0)
                return false;
            streamPtr_ = std::make_unique<asio::ssl::stream<asio::ip::tcp::socket>>(io_, context_);
            reader_ = FrameReader(1u << 20);
            std::error_code ec;
            acceptor_->accept(stream().next_layer(), ec);
            if (ec)
                return false;
            limitWaits();
            if (handshake)
                stream().handshake(asio::ssl::stream_base::server, ec);
            return !ec;
        });
    }
    // The accepting side's part of a well-behaved greeting: the session's greeting, then ours with
    // a commitment to `value`. The session's commitment, or empty when it broke off instead.
    Bytes answer(const std::string& sessionID, const std::string& peerID, const std::string& name,
                 const Bytes& value = Bytes(PeerIdentity::kValueLength, 9)) {
        auto greeting = readFrame();
        if (!greeting || greeting->kind != FrameKind::Hello)
            return {};
        auto hello = PeerWire::decodeHello(greeting->payload);
        if (!hello)
            return {};
        commit(sessionID, peerID, value, name);
        return hello->token;
    }
    // Drops the connection without a word.
    void hangUp() {
        std::error_code ignored;
        stream().next_layer().close(ignored);
    }
    // Whether nothing at all has come from the session so far (nor its closing the connection).
    bool heardNothing() {
        pollfd pfd{stream().next_layer().native_handle(), POLLIN, 0};
        return ::poll(&pfd, 1, 0) == 0;
    }
    void write(const Bytes& bytes) {
        whileServing([&] {
            std::error_code ignored;
            if (tls_)
                asio::write(stream(), asio::buffer(bytes), ignored);
            else
                asio::write(stream().next_layer(), asio::buffer(bytes), ignored);
        });
    }
    const PeerIdentity& identity() const { return *identity_; }
    // The first greeting: a commitment to `value`.
    void commit(const std::string& sessionID, const std::string& peerID, const Bytes& value,
                const std::string& name = "raw") {
        write(PeerWire::encodeHello({PeerWire::kVersion, sessionID, peerID, name,
                                     PeerIdentity::commitment(identity_->publicKey(), value)}));
    }
    // Whether more than was read has come from the session already (a frame, or its closing).
    bool moreCame() {
        if (!held_)
            held_ = reader_.next();
        return held_ || !heardNothing();
    }
    // The next frame from the session; empty once it closed the connection (or at the deadline).
    std::optional<Frame> readFrame() {
        if (held_)
            return std::exchange(held_, std::nullopt);
        return whileServing([this]() -> std::optional<Frame> {
            std::array<std::uint8_t, 4096> buffer;
            for (;;) {
                if (auto frame = reader_.next())
                    return frame;
                std::error_code ec;
                const std::size_t got = tls_ ? stream().read_some(asio::buffer(buffer), ec)
                                             : stream().next_layer().read_some(asio::buffer(buffer), ec);
                if (ec)
                    return std::nullopt;
                reader_.feed(buffer.data(), got);
            }
        });
    }
    // The whole greeting of a well-behaved connecting side, committing to `value`; the session's
    // answering commitment, or empty when it closed the connection instead.
    Bytes greet(const std::string& sessionID, const std::string& peerID, const std::string& name = "raw",
                const Bytes& value = Bytes(PeerIdentity::kValueLength, 7)) {
        commit(sessionID, peerID, value, name);
        auto answer = readFrame();
        if (!answer || answer->kind != FrameKind::Hello)
            return {};
        auto hello = PeerWire::decodeHello(answer->payload);
        if (!hello)
            return {};
        return hello->token;
    }
    // Reads until the session closes the connection; false when it is still open at the deadline.
    bool closedBySession() {
        return whileServing([this] {
            std::array<char, 4096> buffer;
            for (;;) {
                std::error_code ec;
                if (tls_)
                    stream().read_some(asio::buffer(buffer), ec);
                else
                    stream().next_layer().read_some(asio::buffer(buffer), ec);
                if (ec)
                    return ec != asio::error::would_block && ec != asio::error::try_again;
            }
        });
    }

private:
    asio::ssl::stream<asio::ip::tcp::socket>& stream() { return *streamPtr_; }
    void makeStream() {
        std::error_code ignored;
        context_.use_certificate(asio::buffer(identity_->pem()), asio::ssl::context::pem, ignored);
        context_.use_private_key(asio::buffer(identity_->pem()), asio::ssl::context::pem, ignored);
        context_.set_verify_mode(asio::ssl::verify_none);
        // Made once the context holds the key: a connection takes the certificate it has then.
        streamPtr_ = std::make_unique<asio::ssl::stream<asio::ip::tcp::socket>>(io_, context_);
    }
    void limitWaits() {
        // Each frame at once: Nagle would hold a greeting until the handshake's last flight is
        // acknowledged, which the session delays.
        stream().next_layer().set_option(asio::ip::tcp::no_delay(true));
        timeval timeout{60, 0};
        ::setsockopt(stream().next_layer().native_handle(), SOL_SOCKET, SO_RCVTIMEO, &timeout,
                     sizeof timeout);
    }

    std::shared_ptr<const PeerIdentity> identity_;
    FrameReader reader_{1u << 20};
    std::optional<Frame> held_; // taken from the reader by moreCame()
    asio::io_context io_;
    asio::ssl::context context_;
    std::unique_ptr<asio::ssl::stream<asio::ip::tcp::socket>> streamPtr_;
    bool tls_;
    std::unique_ptr<asio::ip::tcp::acceptor> acceptor_;
};

// What the process writes to standard error (the log) while it lives.
class StderrCapture {
public:
    StderrCapture() : file_(std::tmpfile()), saved_(::dup(STDERR_FILENO)) {
        if (file_)
            ::dup2(::fileno(file_), STDERR_FILENO);
    }
    ~StderrCapture() {
        ::dup2(saved_, STDERR_FILENO);
        ::close(saved_);
        if (file_)
            std::fclose(file_);
    }
    StderrCapture(const StderrCapture&) = delete;
    StderrCapture& operator=(const StderrCapture&) = delete;

    std::string text() const {
        std::string all;
        char chunk[4096];
        for (off_t at = 0;;) {
            const ssize_t got = file_ ? ::pread(::fileno(file_), chunk, sizeof chunk, at) : 0;
            if (got <= 0)
                return all;
            all.append(chunk, static_cast<std::size_t>(got));
            at += got;
        }
    }
    std::size_t count(const std::string& what) const {
        const std::string all = text();
        std::size_t n = 0;
        for (auto at = all.find(what); at != std::string::npos; at = all.find(what, at + 1))
            ++n;
        return n;
    }

private:
    std::FILE* file_;
    int saved_;
};

// A's invitation to B, whose user asks to see the code, finds it the same as A's, and accepts; so
// does A's user.
inline void invite(PeerSession& a, Recorder& ra, PeerSession& b, Recorder& rb) {
    const std::size_t requests = rb.requests.size();
    a.connectToPeer(b.peerID(), std::chrono::seconds(60));
    ASSERT_TRUE(waitFor([&] { return rb.requests.size() > requests; }));
    ASSERT_EQ(rb.requests.back(), a.peerID());
    ASSERT_TRUE(b.revealCodeToPeer(a.peerID()));
    ASSERT_TRUE(waitFor([&] {
        return std::count(ra.codesReady.begin(), ra.codesReady.end(), b.peerID()) &&
               std::count(rb.codesReady.begin(), rb.codesReady.end(), a.peerID());
    }));
    ASSERT_EQ(a.verificationCodeForPeer(b.peerID()), b.verificationCodeForPeer(a.peerID()));
    ASSERT_TRUE(b.acceptConnectionFromPeer(a.peerID()));
    ASSERT_TRUE(a.acceptConnectionFromPeer(b.peerID()));
}

// A reaches B through an explicit endpoint, and each lists the other.
inline void findEachOther(PeerSession& a, Recorder& ra, PeerSession& b, Recorder& rb) {
    a.addPeer({"127.0.0.1", b.port()});
    ASSERT_TRUE(waitFor([&] {
        return ra.saw(b.peerID(), PeerConnectionState::Available) &&
               rb.saw(a.peerID(), PeerConnectionState::Available);
    }));
}

// Two sessions found each other through an explicit endpoint, and A's invitation was accepted by B.
inline void connectPair(PeerSession& a, Recorder& ra, PeerSession& b, Recorder& rb) {
    ASSERT_NO_FATAL_FAILURE(findEachOther(a, ra, b, rb));
    ASSERT_NO_FATAL_FAILURE(invite(a, ra, b, rb));
    ASSERT_TRUE(waitFor([&] {
        return ra.saw(b.peerID(), PeerConnectionState::Connected) &&
               rb.saw(a.peerID(), PeerConnectionState::Connected);
    }));
}

} // namespace peertest
