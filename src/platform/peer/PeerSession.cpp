#include "platform/peer/PeerSession.hpp"

#include <algorithm>

#include "platform/foundation/CloseOnExecSocket.hpp"
#include "platform/foundation/Log.hpp"
#include "platform/foundation/MainLoop.hpp"
#include "platform/net/ServicePublisher.hpp"
#include "platform/peer/PeerBrowser.hpp"
#include "platform/peer/PeerIdentity.hpp"
#include "platform/peer/pairing/PeerPairing.hpp"
#include "platform/peer/room/PeerNames.hpp"

#include <asio/bind_executor.hpp>
#include <asio/connect.hpp>
#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/ssl.hpp>
#include <asio/steady_timer.hpp>
#include <asio/write.hpp>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/ssl.h>
#include <unistd.h>

#include <array>
#include <cmath>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <random>
#include <set>

namespace vx::platform::peer {

using asio::ip::tcp;
using foundation::Error;
using foundation::LogLevel;
using foundation::MainLoop;

namespace {

std::mutex& defaultsMutex() {
    static std::mutex mutex;
    return mutex;
}

PeerSessionOptions& storedDefaults() {
    static PeerSessionOptions options;
    return options;
}

Error sessionError(PeerSession::ErrorCode code, std::string description) {
    return Error::make(std::string(PeerSession::errorDomain), code, std::move(description));
}

std::string newPeerID() {
    std::random_device device;
    std::uniform_int_distribution<std::uint32_t> digits(1, 0xffffffffu);
    return std::to_string(digits(device));
}

std::string hostName() {
    std::array<char, 256> name{};
    if (::gethostname(name.data(), name.size() - 1) != 0 || !name[0])
        return "localhost";
    return name.data();
}

// TLS 1.3 only, both sides presenting their certificate. Any certificate passes the handshake:
// the users verify each other by comparing the code both keys give.
std::unique_ptr<asio::ssl::context> makeTlsContext(const std::shared_ptr<const PeerIdentity>& identity) {
    auto context = std::make_unique<asio::ssl::context>(asio::ssl::context::tls);
    SSL_CTX* native = context->native_handle();
    SSL_CTX_set_min_proto_version(native, TLS1_3_VERSION);
    SSL_CTX_set_max_proto_version(native, TLS1_3_VERSION);
    SSL_CTX_set_session_cache_mode(native, SSL_SESS_CACHE_OFF);
    SSL_CTX_set_num_tickets(native, 0);
    std::error_code ec;
    if (identity) {
        context->use_certificate(asio::buffer(identity->pem()), asio::ssl::context::pem, ec);
        context->use_private_key(asio::buffer(identity->pem()), asio::ssl::context::pem, ec);
    }
    context->set_verify_mode(asio::ssl::verify_peer | asio::ssl::verify_fail_if_no_peer_cert, ec);
    context->set_verify_callback([](bool, asio::ssl::verify_context&) { return true; }, ec);
    return context;
}

// An address as it appears on either kind of socket: an IPv4 peer reached over an IPv6 socket is
// the same host as over an IPv4 one.
asio::ip::address plainAddress(const asio::ip::address& address) {
    if (address.is_v6() && address.to_v6().is_v4_mapped())
        return asio::ip::make_address_v4(asio::ip::v4_mapped, address.to_v6());
    return address;
}

// Bumped whenever the remembered keys change: each link asks again whether its key is known.
std::atomic<std::uint64_t>& trustGeneration() {
    static std::atomic<std::uint64_t> generation{1};
    return generation;
}

// What a device greeting with the identifier of another key is listed as.
std::string unverifiedName(const std::string& name) {
    return "Unverified: " + name;
}

// How often the log tells of the same trouble.
constexpr auto kTellEvery = std::chrono::minutes(1);

// Room for a whole data packet of the transfer (40 KiB and its envelope) and its TLS records.
constexpr std::size_t kReceiveBuffer = 64 * 1024;
// What a link reads into until a receive fills it: a handshake and a greeting fit, and a crowd of
// links that never get further costs neither the memory nor the time of a whole buffer each.
constexpr std::size_t kFirstReceive = 4 * 1024;
// One TLS record's plain text at most: what one SSL_read gives.
constexpr std::size_t kPlainRoom = 16 * 1024;

// How long the main loop looks for the peer's answer to a data packet before it sleeps. A transfer
// waits for an answer to each packet; over loopback or a fast link it comes within this, and taking it
// without a sleep and a wake-up shortens every round trip. A slower peer costs this much processor
// time per packet.
constexpr auto kAnswerPolling = std::chrono::microseconds(100);

// SSL_get_error reads the error queue, which must be empty before each TLS call. Emptying one that
// is empty walks all its slots: done only when something is there, as calls are made per packet.
void clearTlsErrors() {
    if (ERR_peek_error() != 0)
        ERR_clear_error();
}

// A session's sockets, timers and state live on the main loop, where its packets are delivered: a
// stop-and-wait transfer then answers each packet without handing anything to another thread and
// back, which on a busy machine cost more than the rest of the work on a packet.
struct MainLoopQueue {
    asio::io_context::executor_type strand() const { return MainLoop::main().context().get_executor(); }
    void async(std::function<void()> task) const { MainLoop::main().post(std::move(task)); }
    // Inline on the main thread; from any other, waits for the main loop to run it.
    void sync(const std::function<void()>& task) const {
        if (MainLoop::main().isMainThread())
            task();
        else
            MainLoop::main().postAndWait(task);
    }
    template <class F> std::invoke_result_t<F> syncValue(F&& f) const {
        using R = std::invoke_result_t<F>;
        std::optional<R> result;
        sync([&] { result.emplace(f()); });
        return std::move(*result);
    }
};

} // namespace

std::optional<PeerEndpoint> PeerEndpoint::parse(std::string_view text) {
    std::string_view host;
    std::string_view port;
    if (!text.empty() && text.front() == '[') {
        const auto close = text.find("]:");
        if (close == std::string_view::npos)
            return std::nullopt;
        host = text.substr(1, close - 1);
        port = text.substr(close + 2);
    } else {
        const auto colon = text.rfind(':');
        if (colon == std::string_view::npos || text.find(':') != colon)
            return std::nullopt;
        host = text.substr(0, colon);
        port = text.substr(colon + 1);
    }
    if (host.empty() || port.empty() || port.size() > 5)
        return std::nullopt;
    unsigned value = 0;
    for (char c : port) {
        if (c < '0' || c > '9')
            return std::nullopt;
        value = value * 10 + static_cast<unsigned>(c - '0');
    }
    if (value == 0 || value > 65535)
        return std::nullopt;
    return PeerEndpoint{std::string(host), static_cast<std::uint16_t>(value)};
}

PeerSessionOptions PeerSessionOptions::defaults() {
    std::lock_guard lock(defaultsMutex());
    return storedDefaults();
}

void PeerSessionOptions::setDefaults(PeerSessionOptions options) {
    std::lock_guard lock(defaultsMutex());
    storedDefaults() = std::move(options);
}

// Everything below is touched on `queue` only, unless marked.
struct PeerSession::State : std::enable_shared_from_this<PeerSession::State> {
    using Phase = PeerPairing::Phase;

    // One connection: TLS over memory buffers on a plain socket, so that a whole batch of frames
    // leaves in one send and whatever arrived is taken in one receive.
    struct Link {
        Link(const MainLoopQueue& queue, asio::ssl::context& tls, std::size_t maxData, bool outbound,
             std::chrono::milliseconds answerTime)
            : socket(queue.strand()), ssl(SSL_new(tls.native_handle()), &SSL_free), reader(maxData),
              outbound(outbound), pairing(outbound, answerTime) {
            if (!ssl)
                return;
            BIO* in = BIO_new(BIO_s_mem());
            BIO* out = BIO_new(BIO_s_mem());
            if (!in || !out) {
                BIO_free(in);
                BIO_free(out);
                ssl.reset();
                return;
            }
            SSL_set_bio(ssl.get(), in, out);
        }
        BIO* input() const { return SSL_get_rbio(ssl.get()); }
        BIO* output() const { return SSL_get_wbio(ssl.get()); }
        ~Link() {
            stopTimer();
            if (resume)
                resume->invalidate();
        }

        // The link's one timer (the greeting's, the idle link's or the pairing's), on the main
        // loop's clock.
        template <class F> void after(MainLoop::TimePoint at, F&& fired) {
            stopTimer();
            timer = foundation::Timer::scheduled(std::max(at - MainLoop::main().now(), MainLoop::Clock::duration{}),
                                                 false, [fired = std::forward<F>(fired)](foundation::Timer&) { fired(); });
        }
        void stopTimer() {
            if (timer)
                timer->invalidate();
            timer.reset();
        }

        std::uint64_t id = 0;
        tcp::socket socket;
        std::shared_ptr<foundation::Timer> timer;
        std::unique_ptr<SSL, decltype(&SSL_free)> ssl{nullptr, &SSL_free};
        bool secured = false; // handshake done
        FrameReader reader;
        Bytes incoming = Bytes(kFirstReceive);
        Frame frame;              // the frame being handled; its room serves the next one
        Bytes framed;             // the data frame being given to TLS; its room serves the next one
        std::deque<Bytes> writes; // frames not yet given to TLS
        Bytes sending;            // holds the send in flight
        bool writing = false;
        bool closeWhenWritten = false;
        bool outbound = false;
        // The pairing: its phase, and all it decided.
        PeerPairing pairing;
        Phase phase() const { return gone ? Phase::Closed : pairing.phase(); }
        bool gone = false;
        Bytes ownValue;       // what our greeting committed to
        Bytes peerCommitment; // what the peer's greeting committed to
        // The identifier this side knows the peer by: the one it greeted with, unless another key
        // greeted with that one before (see introduce).
        std::string peerID;
        std::string claimedID; // the one it greeted with
        bool unverified = false;
        std::string displayName;
        // Known once the TLS handshake is done.
        PeerIdentity::Bytes peerKey;
        bool known = false;                   // the peer's key is remembered (see knownNow)
        std::uint64_t knownAt = 0;            // the trust generation `known` was asked at
        std::uint64_t since = 0;              // when it began to wait for anyone (see PeerRoom::Occupant)
        std::optional<PeerEndpoint> endpoint; // where an outbound link was reached
        // Its address is slowed: what came on it is read on from then (see PeerRoom::invitation).
        MainLoop::TimePoint readOn{};
        std::shared_ptr<foundation::Timer> resume;
        asio::ip::address remote;             // the peer's address
        std::string address;                  // the same as text
    };
    using LinkPtr = std::shared_ptr<Link>;
    // What a link's own timer holds of it: the link holds the timer.
    static std::weak_ptr<Link> held(const LinkPtr& link) { return link; }

    MainLoopQueue queue;
    std::weak_ptr<PeerSession> owner;
    std::string sessionID;
    std::string peerID;
    std::string displayName;
    PeerSessionOptions options;

    tcp::acceptor acceptor{queue.strand()};
    bool available = false;
    std::uint16_t port = 0;
    std::uint16_t lastPort = 0;
    // The last port whose trouble was told (kNoPort: the address); none while there is none.
    std::optional<int> reportedPort;
    static constexpr int kNoPort = -1;
    bool unreachable = false; // trouble was told, and not yet that the device can be reached
    // While the port cannot be had: when it is asked for again.
    std::shared_ptr<asio::steady_timer> listenAgain;
    unsigned listenFailures = 0;
    static constexpr std::chrono::milliseconds kListenAgain{1000};
    static constexpr std::chrono::milliseconds kListenAgainLongest{30000};
    std::map<std::uint64_t, LinkPtr> links;
    std::uint64_t nextLinkID = 1;
    std::uint64_t ticks = 0; // orders the moments links began to wait
    // Which key owns each identifier greeted with: a device is its key.
    PeerNames names;
    std::map<std::string, std::string> knownNames;
    std::map<std::string, PeerIdentity::Bytes> knownKeys;
    std::map<std::string, std::string> knownCodes;
    // Peers reached at an endpoint this device was given or that was announced on the network.
    std::set<std::string> foundPeers;
    // Their keys: a link from one of them is not dropped as an idle stranger.
    std::set<PeerIdentity::Bytes> foundKeys;
    // Keys of the devices this user invited: they are no strangers to its screen.
    std::set<PeerIdentity::Bytes> tappedKeys;
    // Endpoints named (explicit peers, addPeer) or announced while available, reached until then.
    struct Reach {
        PeerEndpoint endpoint;
        unsigned failures = 0; // tries in a row that ended before the greeting was done
        // The try under way was made early, for a greeting from its host: anyone can greet from
        // there, so its failure does not put the next try off.
        bool early = false;
        std::shared_ptr<asio::steady_timer> timer;
        std::vector<asio::ip::address> addresses; // what its host resolved to last
    };
    std::map<std::string, Reach> wanted;
    PairingLimiter limiter;
    PeerRoom room;
    // When each kind of trouble was last told in the log.
    std::map<std::string, std::chrono::steady_clock::time_point> told;
    std::shared_ptr<const PeerIdentity> identity;
    std::unique_ptr<asio::ssl::context> tls;
    std::unique_ptr<net::ServicePublisher> publisher;
    std::unique_ptr<PeerBrowser> browser;

    // Set and read on the main loop.
    DataReceiveHandler dataHandler;
    std::size_t deliveriesPending = 0;

    // ---- delivery to the main loop ----

    // Posted, so that the delegate is never called from inside one of the session's own operations.
    template <class F> void deliver(F&& call) {
        ++deliveriesPending;
        MainLoop::main().post(
            [state = weak_from_this(), weak = owner, call = std::forward<F>(call)]() mutable {
                if (auto self = state.lock())
                    --self->deliveriesPending;
                if (auto session = weak.lock())
                    call(*session);
            });
    }

    // A packet goes to the handler at once, unless news posted before it is still on its way.
    void deliverData(const LinkPtr& link, Bytes& data) {
        auto session = owner.lock();
        if (deliveriesPending || !session || !MainLoop::main().isMainThread()) {
            deliver([peer = link->peerID, data = std::move(data)](PeerSession& session) {
                auto handler = session.state_->dataHandler;
                if (handler)
                    handler(data, peer, session);
            });
            return;
        }
        auto handler = dataHandler;
        if (handler)
            handler(data, link->peerID, *session);
    }

    void reportState(const std::string& peer, PeerConnectionState state) {
        deliver([peer, state](PeerSession& session) {
            if (auto* delegate = session.delegate())
                delegate->session(session, peer, state);
        });
    }

    void reportFailure(const std::string& peer, Error error) {
        deliver([peer, error = std::move(error)](PeerSession& session) {
            if (auto* delegate = session.delegate())
                delegate->sessionConnectionWithPeerFailed(session, peer, error);
        });
    }

    // ---- links ----

    LinkPtr findPeer(const std::string& peer) const {
        for (const auto& [id, link] : links)
            if (link->phase() != Phase::Greeting && link->phase() != Phase::Closed && link->peerID == peer)
                return link;
        return nullptr;
    }

    // Whether the peer's key is remembered, asked again whenever the remembered keys changed.
    bool knownNow(Link& link) const {
        const auto generation = trustGeneration().load();
        if (link.knownAt != generation && !link.peerKey.empty()) {
            link.known = options.isKnownPeer && options.isKnownPeer(PeerIdentity::fingerprint(link.peerKey));
            link.knownAt = generation;
        }
        return link.known;
    }

    void send(const LinkPtr& link, Bytes frame) {
        if (link->phase() == Phase::Closed)
            return;
        link->writes.push_back(std::move(frame));
        writeNext(link);
    }

    // A packet of the application. With nothing waiting before it, it is framed in the link's own
    // buffer and given to TLS at once: a stop-and-wait transfer then allocates and copies no frame
    // per packet.
    void sendData(const LinkPtr& link, const Bytes& data) {
        if (link->phase() == Phase::Closed)
            return;
        if (!link->secured || link->writing || !link->writes.empty()) {
            send(link, PeerWire::encode(FrameKind::Data, data));
            return;
        }
        PeerWire::encodeInto(link->framed, FrameKind::Data, data.data(), data.size());
        clearTlsErrors();
        if (SSL_write(link->ssl.get(), link->framed.data(), static_cast<int>(link->framed.size())) <= 0) {
            close(link, "could not be written to");
            return;
        }
        writeNext(link);
    }

    // Encrypts the frames queued (once the handshake is done) and sends, in one write, everything
    // TLS has produced: records, handshake messages, alerts.
    void writeNext(const LinkPtr& link) {
        if (link->writing || link->phase() == Phase::Closed)
            return;
        if (link->secured) {
            for (; !link->writes.empty(); link->writes.pop_front()) {
                const Bytes& frame = link->writes.front();
                clearTlsErrors();
                if (SSL_write(link->ssl.get(), frame.data(), static_cast<int>(frame.size())) <= 0) {
                    close(link, "could not be written to");
                    return;
                }
            }
        }
        const std::size_t length = BIO_ctrl_pending(link->output());
        if (length == 0) {
            if (link->closeWhenWritten && link->writes.empty())
                close(link, "left the session");
            return;
        }
        // Taken out: reading may add to TLS's output (a key update) while this send is under way.
        if (link->sending.size() < length)
            link->sending.resize(length);
        if (BIO_read(link->output(), link->sending.data(), static_cast<int>(length)) !=
            static_cast<int>(length)) {
            close(link, "could not be written to");
            return;
        }
        // Most sends go whole at once, without waiting for the socket; the rest waits for room.
        std::error_code ec;
        const std::size_t sent = link->socket.write_some(asio::buffer(link->sending.data(), length), ec);
        if (ec && ec != asio::error::would_block && ec != asio::error::try_again) {
            close(link, "could not be written to");
            return;
        }
        if (sent == length) {
            writeNext(link);
            return;
        }
        link->writing = true;
        asio::async_write(link->socket, asio::buffer(link->sending.data() + sent, length - sent),
                          asio::bind_executor(queue.strand(), [self = shared_from_this(),
                                                               link](const std::error_code& ec, std::size_t) {
                              link->writing = false;
                              if (ec) {
                                  self->close(link, "could not be written to");
                                  return;
                              }
                              self->writeNext(link);
                          }));
    }

    // Takes in what arrives, one receive after another. A receive that finds nothing waits on the
    // socket's standing registration with the poller; only a receive that filled the buffer is
    // tried again at once. (An async_wait for readability would re-register the socket with the
    // poller at every packet, and wake this side once more for the writability that brings.)
    void readNext(const LinkPtr& link) {
        link->socket.async_read_some(
            asio::buffer(link->incoming),
            asio::bind_executor(queue.strand(), [self = shared_from_this(), link](const std::error_code& ec,
                                                                                  std::size_t length) {
                if (link->phase() == Phase::Closed)
                    return;
                if (ec) {
                    self->close(link, "went away");
                    return;
                }
                if (!self->received(link, length))
                    return;
                if (length == link->incoming.size() && length < kReceiveBuffer)
                    link->incoming.resize(kReceiveBuffer);
                self->readNext(link);
            }));
    }

    // False once the link is closed, or its reading waits (it goes on by itself).
    bool received(const LinkPtr& link, std::size_t length) {
        if (BIO_write(link->input(), link->incoming.data(), static_cast<int>(length)) !=
            static_cast<int>(length)) {
            close(link, "could not be read");
            return false;
        }
        if (!link->secured && !handshake(link))
            return link->phase() != Phase::Closed;
        return readOn(link);
    }

    bool paused(const Link& link) const { return link.readOn > MainLoop::main().now(); }

    // Handles the frames that came, those left from before a pause first.
    bool readOn(const LinkPtr& link) {
        for (;;) {
            while (link->phase() != Phase::Closed && !paused(*link) && link->reader.next(link->frame)) {
                // Taken out while handled: a handler that runs the loop may read this link again.
                Frame frame = std::move(link->frame);
                handle(link, frame);
                link->frame = std::move(frame);
            }
            if (link->phase() == Phase::Closed)
                return false;
            if (link->reader.failed()) {
                close(link, "broke the wire format");
                return false;
            }
            if (paused(*link)) {
                writeNext(link);
                resumeLater(link);
                return false;
            }
            // Most receives hold one packet: with no record left, TLS is not asked again only to
            // say that it wants more.
            if (!SSL_has_pending(link->ssl.get()) && BIO_ctrl_pending(link->input()) == 0)
                break;
            clearTlsErrors();
            // Decrypted straight into the frame reader: no copy of the plain text on the way.
            const int got =
                SSL_read(link->ssl.get(), link->reader.room(kPlainRoom), static_cast<int>(kPlainRoom));
            if (got <= 0) {
                const int error = SSL_get_error(link->ssl.get(), got);
                if (error == SSL_ERROR_WANT_READ)
                    break;
                close(link, error == SSL_ERROR_ZERO_RETURN ? "went away" : "broke the TLS stream");
                return false;
            }
            link->reader.commit(static_cast<std::size_t>(got));
        }
        writeNext(link);
        return link->phase() != Phase::Closed;
    }

    void resumeLater(const LinkPtr& link) {
        if (link->resume)
            link->resume->invalidate();
        link->resume = foundation::Timer::scheduled(
            std::max(link->readOn - MainLoop::main().now(), MainLoop::Clock::duration{}), false,
            [weak = weak_from_this(), held = held(link)](foundation::Timer&) {
                auto self = weak.lock();
                auto link = held.lock();
                if (!self || !link || link->phase() == Phase::Closed)
                    return;
                link->resume.reset();
                if (self->readOn(link))
                    self->readNext(link);
            });
    }

    // Goes on with the handshake on what has arrived; true once it is done and the peer's key known.
    bool handshake(const LinkPtr& link) {
        clearTlsErrors();
        const int result = SSL_do_handshake(link->ssl.get());
        if (result != 1) {
            const int error = SSL_get_error(link->ssl.get(), result);
            writeNext(link); // the next flight, or the alert saying why it failed
            if (error != SSL_ERROR_WANT_READ && error != SSL_ERROR_WANT_WRITE)
                close(link, "failed the TLS handshake");
            return false;
        }
        link->secured = true;
        X509* cert = SSL_get1_peer_certificate(link->ssl.get());
        if (cert) {
            EVP_PKEY* key = X509_get0_pubkey(cert);
            const int length = key ? i2d_PUBKEY(key, nullptr) : 0;
            if (length > 0) {
                link->peerKey.resize(static_cast<std::size_t>(length));
                unsigned char* out = link->peerKey.data();
                i2d_PUBKEY(key, &out);
            }
            X509_free(cert);
        }
        if (link->peerKey.empty() || !identity) {
            close(link, "failed the TLS handshake");
            return false;
        }
        link->knownAt = 0;
        knownNow(*link);
        if (!roomFor(room.keyed(occupants(), link->id, MainLoop::main().now()), link->address)) {
            close(link, "found no room", true);
            return false;
        }
        // The connecting side greets first; the accepting side answers its greeting.
        if (link->outbound)
            greetOn(link);
        return link->phase() != Phase::Closed;
    }

    // Says `what` in the log, once per kTellEvery for each `kind`.
    void tellOnce(const std::string& kind, LogLevel level, const std::string& what) {
        const auto now = std::chrono::steady_clock::now();
        auto [at, fresh] = told.try_emplace(kind, now);
        if (!fresh && now - at->second < kTellEvery)
            return;
        at->second = now;
        foundation::log(level, what);
    }

    // Our greeting: a commitment to a fresh value of ours, which goes to the peer only on our user's
    // action on an invitation.
    void greetOn(const LinkPtr& link) {
        auto value = PeerIdentity::freshValue();
        if (value.empty()) {
            close(link, "could not be secured", true);
            return;
        }
        const auto commitment = PeerIdentity::commitment(identity->publicKey(), value);
        link->ownValue = std::move(value);
        send(link, PeerWire::encodeHello({PeerWire::kVersion, sessionID, peerID, displayName, commitment}));
    }

    static void tune(tcp::socket& socket) {
        std::error_code ignored;
        // Stop-and-wait: a reply must not wait for Nagle.
        socket.set_option(tcp::no_delay(true), ignored);
        // A peer that stops answering is dropped after about half a minute.
        socket.set_option(asio::socket_base::keep_alive(true), ignored);
        const int fd = socket.native_handle();
        const int idle = 15, interval = 5, count = 3;
        ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &idle, sizeof idle);
        ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &interval, sizeof interval);
        ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPCNT, &count, sizeof count);
        const unsigned timeout = 30000;
        ::setsockopt(fd, IPPROTO_TCP, TCP_USER_TIMEOUT, &timeout, sizeof timeout);
    }

    void awaitGreeting(const LinkPtr& link) {
        link->after(MainLoop::main().now() + options.greetingTimeout, [weak = weak_from_this(), held = held(link)] {
            auto self = weak.lock();
            if (auto link = held.lock(); self && link && link->phase() == Phase::Greeting)
                self->close(link, "did not greet in time");
        });
    }

    // The TLS handshake first (both sides present their key); the greeting only after it.
    void start(const LinkPtr& link) {
        links[link->id] = link;
        link->since = ++ticks;
        tune(link->socket);
        std::error_code ec;
        const auto remote = link->socket.remote_endpoint(ec);
        if (!ec) {
            link->remote = plainAddress(remote.address());
            link->address = link->remote.to_string();
        }
        awaitGreeting(link);
        if (!link->ssl) {
            close(link, "could not be secured");
            return;
        }
        std::error_code ignored;
        link->socket.non_blocking(true, ignored);
        if (link->outbound) {
            SSL_set_connect_state(link->ssl.get());
            handshake(link); // the first flight
        } else {
            SSL_set_accept_state(link->ssl.get());
        }
        if (link->phase() != Phase::Closed)
            readNext(link);
    }

    void close(const LinkPtr& link, std::string_view why, bool quiet = false) {
        if (link->phase() == Phase::Closed)
            return;
        const Phase was = link->phase();
        link->pairing.closed();
        link->gone = true;
        links.erase(link->id);
        if (std::none_of(links.begin(), links.end(),
                         [&](const auto& entry) { return entry.second->address == link->address; }))
            room.vacated(link->address);
        room.ended(link->id, MainLoop::main().now());
        room.disconnected(link->id, MainLoop::main().now());
        link->stopTimer();
        std::error_code ignored;
        link->socket.shutdown(tcp::socket::shutdown_both, ignored);
        link->socket.close(ignored);
        // One that said it is of another session, or this one, is not tried again. One whose
        // connection ended is, while the session is available: it is to be listed again.
        if (link->endpoint && !quiet)
            reachAgain(*link->endpoint, was == Phase::Greeting);
        if (was == Phase::Greeting || quiet)
            return;
        foundation::log(LogLevel::Debug, "peer " + link->peerID + " " + std::string(why));
        if (was == Phase::Inviting)
            reportFailure(link->peerID, sessionError(Unavailable, "The peer " + std::string(why) + "."));
        if (findPeer(link->peerID))
            return; // another link still reaches that peer
        reportState(link->peerID, was == Phase::Connected ? PeerConnectionState::Disconnected
                                                          : PeerConnectionState::Unavailable);
    }

    static std::string endpointKey(const PeerEndpoint& endpoint) {
        return endpoint.host + " " + std::to_string(endpoint.port);
    }

    // An endpoint named or announced: reached now, and again whenever its link drops, while the
    // session is available and the endpoint still named or announced.
    void want(const PeerEndpoint& endpoint) {
        Reach& wish = wanted[endpointKey(endpoint)];
        wish.endpoint = endpoint;
        reach(endpoint);
    }

    void unwant(const PeerEndpoint& endpoint) {
        auto found = wanted.find(endpointKey(endpoint));
        if (found == wanted.end())
            return;
        if (found->second.timer)
            found->second.timer->cancel();
        wanted.erase(found);
    }

    // A peer we found dropped us while we waited (it drops idle strangers), went away, or could not
    // be reached: reached again a little later, so that it stays listed or is listed once it is
    // back. The delay doubles with each try in a row that ends before the greeting is done (one that
    // is not there).
    void reachAgain(const PeerEndpoint& endpoint, bool failed) {
        auto found = wanted.find(endpointKey(endpoint));
        if (!available || found == wanted.end() || found->second.timer)
            return;
        Reach& again = found->second;
        auto delay = options.reachAgainDelay;
        for (unsigned i = 0; i < again.failures && delay < options.reachAgainLongestDelay; ++i)
            delay *= 2;
        delay = std::min(delay, options.reachAgainLongestDelay);
        if (failed && !again.early)
            ++again.failures;
        again.early = false;
        auto timer = std::make_shared<asio::steady_timer>(queue.strand(), delay);
        again.timer = timer;
        timer->async_wait(asio::bind_executor(
            queue.strand(), [weak = weak_from_this(), timer, endpoint](const std::error_code& ec) {
                auto self = weak.lock();
                if (!self)
                    return;
                auto found = self->wanted.find(endpointKey(endpoint));
                if (found == self->wanted.end() || found->second.timer != timer)
                    return;
                found->second.timer.reset();
                if (ec || !self->available)
                    return;
                if (!self->reaching(endpoint))
                    self->reach(endpoint);
            }));
    }

    bool reaching(const PeerEndpoint& endpoint) const {
        for (const auto& [id, link] : links)
            if (link->endpoint && link->endpoint->host == endpoint.host &&
                link->endpoint->port == endpoint.port)
                return true;
        return false;
    }

    // A device greeted from the address of an endpoint that waits for its next try: whoever listens
    // there is likely up now (it started after this device, or came back), so the endpoint is tried
    // at once rather than when its delay ends, up to a minute later. Until then it is not listed:
    // a device that only connected in is not offered.
    void reachNowAt(const asio::ip::address& from) {
        if (!available || from.is_unspecified())
            return;
        std::vector<PeerEndpoint> due;
        for (auto& [key, waiting] : wanted) {
            const auto& at = waiting.addresses;
            if (!waiting.timer || std::find(at.begin(), at.end(), from) == at.end() ||
                reaching(waiting.endpoint))
                continue;
            waiting.timer->cancel();
            waiting.timer.reset();
            waiting.early = true;
            due.push_back(waiting.endpoint);
        }
        for (const auto& endpoint : due)
            reach(endpoint);
    }

    void dropPeer(const LinkPtr& link, std::string_view why) {
        foundation::log(LogLevel::Warning, "peer session: dropped a peer that " + std::string(why));
        close(link, why);
    }

    // Which of two links to one peer survives: the one opened by the side with the smaller
    // identifier, so both ends keep the same connection.
    bool preferred(const Link& candidate) const {
        const std::string& initiator = candidate.outbound ? peerID : candidate.claimedID;
        const std::string& other = candidate.outbound ? candidate.claimedID : peerID;
        return initiator < other;
    }

    void greet(const LinkPtr& link, const Bytes& payload) {
        auto hello = PeerWire::decodeHello(payload);
        if (!hello || hello->version != PeerWire::kVersion || !PeerNames::claimable(hello->peerID) ||
            hello->token.size() != PeerIdentity::kValueLength) {
            dropPeer(link, "sent no valid greeting");
            return;
        }
        if (hello->sessionID != sessionID) {
            foundation::log(LogLevel::Info, "peer session: refused a peer of another session");
            close(link, "belongs to another session", true);
            return;
        }
        if (hello->peerID == peerID) {
            close(link, "is this session", true);
            return;
        }
        link->peerID = hello->peerID;
        link->claimedID = hello->peerID;
        link->displayName = hello->displayName;
        link->peerCommitment = std::move(hello->token);
        if (!link->outbound) {
            greetOn(link);
            if (link->phase() == Phase::Closed)
                return;
        }
        introduce(link);
    }

    // What the pairing decides with each event about the link.
    PeerPairing::Context context(Link& link) { return {MainLoop::main().now(), limiter, knownNow(link)}; }

    // The link's peer as the room sees an invitation of it: announcing itself makes no device less a
    // stranger, only this user's tap or its acceptance before.
    PeerRoom::Caller caller(Link& link) const {
        const auto standing = knownNow(link)                   ? PeerRoom::Standing::Remembered
                              : tappedKeys.count(link.peerKey) ? PeerRoom::Standing::Tapped
                                                               : PeerRoom::Standing::Stranger;
        return {link.id, PeerIdentity::fingerprint(link.peerKey), link.address, standing};
    }

    // The peer invites: the room decides whether this user is asked, and who gives way.
    void invited(const LinkPtr& link, const PairingMessage& message) {
        const auto session = owner.lock();
        room.setAsking(available && session && session->delegate());
        const auto answer = room.invitation(caller(*link), MainLoop::main().now());
        if (answer.displaced)
            if (auto found = links.find(*answer.displaced); found != links.end()) {
                const auto displaced = found->second;
                auto told = context(*displaced);
                told.retry = answer.displacedRetry;
                perform(displaced, displaced->pairing.decline(told, true));
                // Its request left the screen.
                if (displaced->phase() == Phase::Available)
                    reportState(displaced->peerID, PeerConnectionState::Available);
            }
        auto told = context(*link);
        // Nobody to ask: said so, not as a person's no, and it keeps no quiet.
        if (!answer.ask && answer.why == PeerRoom::Refusal::Away)
            told.quiet = PairingMessage::Why::Away;
        else
            told.busy = !answer.ask;
        told.paused = answer.why == PeerRoom::Refusal::Paused;
        told.retry = answer.retry;
        link->readOn = std::max(link->readOn, answer.readOn);
        perform(link, link->pairing.received(told, message));
    }

    // The room learns where the link's request stands once the pairing acted.
    void settle(const LinkPtr& link) {
        room.inviting(link->id, link->phase() == Phase::Inviting, MainLoop::main().now());
        if (room.holder() == link->id && link->phase() != Phase::Invited)
            room.ended(link->id, MainLoop::main().now());
    }

    static FrameKind frameKind(PairingMessage::Kind kind) {
        switch (kind) {
        case PairingMessage::Kind::Invite:
            return FrameKind::Invite;
        case PairingMessage::Kind::Reveal:
            return FrameKind::Reveal;
        case PairingMessage::Kind::Accept:
            return FrameKind::Accept;
        case PairingMessage::Kind::Hold:
            return FrameKind::Hold;
        case PairingMessage::Kind::Decline:
            break;
        }
        return FrameKind::Decline;
    }

    // What the screens show of the link's pairing now.
    PeerPairingNews news(Link& link, std::chrono::seconds wait = {}) {
        const auto code = knownCodes.find(link.peerID);
        const bool known = knownNow(link);
        return {link.peerID, nameOf(link), code == knownCodes.end() ? std::string() : code->second, known,
                link.pairing.codeNeeded(known), wait};
    }

    template <class Call> void tellDelegate(PeerPairingNews news, Call call) {
        deliver([news = std::move(news), call](PeerSession& session) {
            if (auto* delegate = session.delegate())
                call(*delegate, session, news);
        });
    }

    // Carries out what the link's pairing decided, in order; the refusal when it refused.
    std::string perform(const LinkPtr& link, PeerPairing::Result result) {
        auto refusal = carryOut(link, std::move(result));
        settle(link);
        return refusal;
    }

    std::string carryOut(const LinkPtr& link, PeerPairing::Result result) {
        using Kind = PeerPairing::Action::Kind;
        for (auto& action : result.actions) {
            switch (action.kind) {
            case Kind::Send:
                send(link, PeerWire::encode(frameKind(action.message.kind), action.message.payload()));
                break;
            case Kind::Request: {
                room.asked(caller(*link), MainLoop::main().now());
                auto told = news(*link);
                told.codeNeeded = action.codeNeeded;
                tellDelegate(std::move(told), [](PeerSessionDelegate& d, PeerSession& s, const PeerPairingNews& n) {
                    d.sessionDidReceiveConnectionRequestFromPeer(s, n);
                });
                break;
            }
            case Kind::CodeReady:
                knownCodes[link->peerID] = action.text;
                tellDelegate(news(*link), [](PeerSessionDelegate& d, PeerSession& s, const PeerPairingNews& n) {
                    d.sessionCodeReadyForPeer(s, n);
                });
                break;
            case Kind::Slowed: {
                if (action.tell)
                    foundation::log(LogLevel::Warning,
                                    "peer session: pairing is slowed, the code waits " +
                                        std::to_string(action.wait.count()) +
                                        " s: " + std::to_string(std::lround(action.unconfirmed)) +
                                        " pairings with devices not known ended unconfirmed lately");
                auto told = news(*link, action.wait);
                told.claimed = action.claimed;
                tellDelegate(std::move(told),
                             [](PeerSessionDelegate& d, PeerSession& s, const PeerPairingNews& n) {
                                 d.sessionPairingWithPeerSlowed(s, n);
                             });
                break;
            }
            case Kind::WaitUntil:
                link->after(action.at, [weak = weak_from_this(), held = held(link)] {
                    auto self = weak.lock();
                    if (auto link = held.lock(); self && link && link->phase() != Phase::Closed)
                        self->perform(link, link->pairing.tick(self->context(*link)));
                });
                break;
            case Kind::StopWaiting:
                link->stopTimer();
                break;
            case Kind::Idle:
                becomeIdle(link);
                break;
            case Kind::Connected:
                room.connected(link->id);
                reportState(link->peerID, PeerConnectionState::Connected);
                break;
            case Kind::Remember:
                if (options.rememberPeer)
                    options.rememberPeer(PeerIdentity::fingerprint(link->peerKey));
                break;
            case Kind::Failed:
                reportFailure(link->peerID, failure(*link, action.failure, action.wait));
                break;
            case Kind::Withdrawn:
                // Run out of time: this user is told so, not left with a question that vanished. A
                // withdrawal by the peer's user before any code needs no word.
                if (action.failure == PeerPairing::Failure::TimedOut ||
                    action.failure == PeerPairing::Failure::Unanswered)
                    reportFailure(link->peerID, failure(*link, action.failure));
                reportState(link->peerID, PeerConnectionState::Available);
                break;
            case Kind::Drop:
                dropPeer(link, action.text);
                return {};
            case Kind::Ended:
                // Told as the peer's no, not as a fault of the peer.
                reportFailure(link->peerID, failure(*link, action.failure));
                close(link, "declined the connection");
                return {};
            }
            if (link->phase() == Phase::Closed)
                return {};
        }
        return std::move(result.refusal);
    }

    Error failure(const Link& link, PeerPairing::Failure why, std::chrono::seconds wait = {}) const {
        switch (why) {
        case PeerPairing::Failure::Busy:
        case PeerPairing::Failure::Paused: {
            const auto code = why == PeerPairing::Failure::Busy ? Busy : Paused;
            auto error = sessionError(code, refusalText(code, nameOf(link), wait));
            if (wait.count() > 0) {
                error.userInfo[std::string(peerNameKey)] = nameOf(link);
                error.userInfo[std::string(retrySecondsKey)] = static_cast<std::int64_t>(wait.count());
            }
            return error;
        }
        case PeerPairing::Failure::TimedOut:
            return sessionError(TimedOut, nameOf(link) + " did not answer in time.");
        case PeerPairing::Failure::Unanswered:
            return sessionError(TimedOut, "You did not answer " + nameOf(link) + " in time.");
        case PeerPairing::Failure::Away:
            return sessionError(Unavailable, "Nobody is there to answer on " + nameOf(link) + ".");
        case PeerPairing::Failure::Declined:
            break;
        }
        return sessionError(Declined, nameOf(link) + " declined the connection.");
    }

    // The greeting is complete on both sides: the peer becomes available.
    void introduce(const LinkPtr& link) {
        if (!link->outbound)
            reachNowAt(link->remote);
        ownIdentifier(link);
        const bool newlyFound = link->outbound && foundPeers.insert(link->peerID).second;
        if (link->outbound) {
            foundKeys.insert(link->peerKey);
            if (auto reach = wanted.find(endpointKey(*link->endpoint)); reach != wanted.end()) {
                reach->second.failures = 0;
                reach->second.early = false;
            }
        }
        if (auto existing = findPeer(link->peerID)) {
            // Listed alike, so of one key (see PeerNames): the same device reached twice.
            if (existing->peerKey != link->peerKey) {
                close(link, "greeted under another key's listing", true);
                return;
            }
            const bool replace =
                existing->phase() == Phase::Available && preferred(*link) && !preferred(*existing);
            // The link kept stands for the endpoint reached as well: when it drops, the endpoint is
            // reached again, as the dropped link of its own would have been.
            if (!replace) {
                if (!existing->endpoint)
                    existing->endpoint = link->endpoint;
                close(link, "is reached already", true);
                // Found now: the link kept, which came in first, is no stranger's any more and waits
                // for its user as a found peer's does.
                if (link->outbound && existing->phase() == Phase::Available)
                    existing->stopTimer();
                // Listings that left the peer out (it had only come in) may show it now.
                if (newlyFound)
                    reportState(existing->peerID, PeerConnectionState::Available);
                return;
            }
            if (!link->endpoint)
                link->endpoint = existing->endpoint;
            close(existing, "is reached already", true);
        }
        link->stopTimer();
        knownNames[link->peerID] = link->unverified ? unverifiedName(link->displayName) : link->displayName;
        perform(link, link->pairing.greeted({identity->publicKey(), link->peerKey, link->ownValue,
                                             link->peerCommitment, &PeerIdentity::opens,
                                             &PeerIdentity::verificationCode}));
        if (link->phase() == Phase::Closed)
            return;
        knownKeys[link->peerID] = link->peerKey;
        knownCodes.erase(link->peerID);
        reportState(link->peerID, PeerConnectionState::Available);
    }

    // A device is its key: it is listed under the identifier it greeted with only while that is its
    // own (see PeerNames); otherwise apart, its name marked, never closing, replacing or being
    // reached in place of the owner. A remembered key that takes an identifier over lists the
    // former owner's links apart.
    void ownIdentifier(const LinkPtr& link) {
        const auto remembered = [this](const std::string& key) {
            return options.isKnownPeer && options.isKnownPeer(key);
        };
        const auto held = [this](const std::string& id) {
            return std::any_of(links.begin(), links.end(),
                               [&](const auto& entry) { return entry.second->claimedID == id; });
        };
        const auto decision =
            names.claim(link->claimedID, PeerIdentity::fingerprint(link->peerKey), remembered, held);
        link->peerID = decision.listedAs;
        link->unverified = decision.unverified;
        if (decision.displaced)
            listApart(link->claimedID, decision.displacedAs, *link);
    }

    // The links but `owner` listed under `id` are listed under `alias` from now on, names marked.
    void listApart(const std::string& id, const std::string& alias, const Link& owner) {
        bool listed = false;
        for (auto& [key, other] : links) {
            if (other.get() == &owner || other->peerID != id || other->phase() == Phase::Greeting)
                continue;
            other->peerID = alias;
            other->unverified = true;
            listed = true;
            knownNames[alias] = unverifiedName(other->displayName);
            knownKeys[alias] = other->peerKey;
            if (other->outbound && foundPeers.erase(id))
                foundPeers.insert(alias);
            if (other->phase() == Phase::Available)
                reportState(alias, PeerConnectionState::Available);
        }
        if (listed)
            reportState(id, PeerConnectionState::Unavailable);
        knownCodes.erase(id);
    }

    // Greeted and waiting for a user. One that came in is dropped when nothing happens for a while,
    // known or not: anyone on the network can open such links. A peer this device found itself stays:
    // dropped, it would reach this device again and again.
    void becomeIdle(const LinkPtr& link) {
        link->since = ++ticks;
        if (link->outbound || foundKeys.count(link->peerKey))
            return;
        link->after(MainLoop::main().now() + options.idleTimeout, [weak = weak_from_this(), held = held(link)] {
            auto self = weak.lock();
            if (auto link = held.lock(); self && link && link->phase() == Phase::Available)
                self->close(link, "stayed idle");
        });
    }

    // The name the user knows the peer by, as listed.
    std::string nameOf(const Link& link) const {
        const auto found = knownNames.find(link.peerID);
        return found != knownNames.end() ? found->second : link.displayName;
    }

    // The links as the room sees them.
    std::vector<PeerRoom::Occupant> occupants() const {
        std::vector<PeerRoom::Occupant> all;
        all.reserve(links.size());
        for (const auto& [id, link] : links)
            all.push_back({id, link->address,
                           link->peerKey.empty() ? std::string() : PeerIdentity::fingerprint(link->peerKey),
                           !link->outbound, link->phase() == Phase::Greeting,
                           link->phase() == Phase::Available,
                           knownNow(*link) || foundKeys.count(link->peerKey) > 0, link->since});
        return all;
    }

    // Closes the links that give way; false when the newcomer from `address` must go instead.
    bool roomFor(const PeerRoom::Decision& decision, const std::string& address) {
        for (const auto id : decision.giveWay)
            if (auto found = links.find(id); found != links.end()) {
                const auto victim = found->second;
                // Told why, so that its screen does not just lose this device.
                if (victim->secured)
                    send(victim, PeerWire::encode(FrameKind::Bye,
                                                  Bytes{static_cast<std::uint8_t>(ByeReason::MadeRoom)}));
                close(victim, "made room for a newcomer");
            }
        if (!decision.giveWay.empty() || !decision.admitted)
            tellOnce("room", LogLevel::Warning,
                     "peer session: the port is crowded (" + std::to_string(links.size()) +
                         " links): links of the addresses and devices that hold the most give way" +
                         (decision.admitted ? std::string() : "; one from " + address + " was refused"));
        return decision.admitted;
    }

    // A device this one was told to reach, or found announced, is made room for: links to devices
    // reached never give way, so the room holds only as many as its links allow.
    bool roomToReach(const PeerEndpoint& endpoint) {
        if (links.size() < room.limits().links)
            return true;
        if (!wanted.count(endpointKey(endpoint)))
            return false;
        return roomFor(room.reach(occupants(), MainLoop::main().now()), endpoint.host);
    }

    void handle(const LinkPtr& link, Frame& frame) {
        if (link->phase() == Phase::Greeting) {
            // Each side speaks in turn: the connecting side's greeting is answered once it was sent.
            const bool greetingDue = !link->outbound || !link->ownValue.empty();
            if (greetingDue && frame.kind == FrameKind::Hello)
                greet(link, frame.payload);
            else
                dropPeer(link, "broke the greeting");
            return;
        }
        switch (frame.kind) {
        case FrameKind::Hello:
            dropPeer(link, "greeted twice");
            return;
        case FrameKind::Invite:
        case FrameKind::Reveal:
        case FrameKind::Accept:
        case FrameKind::Decline:
        case FrameKind::Hold: {
            const auto kind = frame.kind == FrameKind::Invite   ? PairingMessage::Kind::Invite
                              : frame.kind == FrameKind::Reveal ? PairingMessage::Kind::Reveal
                              : frame.kind == FrameKind::Accept ? PairingMessage::Kind::Accept
                              : frame.kind == FrameKind::Hold   ? PairingMessage::Kind::Hold
                                                                : PairingMessage::Kind::Decline;
            const auto message = PairingMessage::parse(kind, frame.payload);
            if (!message) {
                dropPeer(link, "broke the pairing's wire format");
                return;
            }
            if (kind == PairingMessage::Kind::Invite) {
                invited(link, *message);
                return;
            }
            if (const auto refusal = perform(link, link->pairing.received(context(*link), *message));
                !refusal.empty())
                foundation::log(LogLevel::Warning,
                                "peer session: refused what peer " + link->peerID + " said: " + refusal);
            return;
        }
        case FrameKind::Data:
            if (link->phase() != Phase::Connected) {
                dropPeer(link, "sent data without being accepted");
                return;
            }
            deliverData(link, frame.payload);
            return;
        case FrameKind::Bye:
            if (frame.payload.size() == 1 && frame.payload[0] == static_cast<std::uint8_t>(ByeReason::MadeRoom)) {
                reportFailure(link->peerID,
                              sessionError(Crowded, nameOf(*link) +
                                                        " closed the connection to make room for other devices."));
                close(link, "made room for others");
                return;
            }
            close(link, "left the session");
            return;
        }
    }

    // ---- finding peers ----

    void acceptNext() {
        acceptor.async_wait(
            tcp::acceptor::wait_read,
            asio::bind_executor(queue.strand(), [self = shared_from_this()](std::error_code ec) {
                if (ec == asio::error::operation_aborted || !self->acceptor.is_open())
                    return;
                // Taken here rather than by Asio, which accepts without close-on-exec.
                tcp::socket socket(self->queue.strand());
                if (!ec)
                    socket = foundation::acceptCloseOnExec(self->acceptor, ec);
                if (ec == std::errc::operation_would_block) {
                    self->acceptNext(); // another took it, or it left before it was taken
                    return;
                }
                if (!ec) {
                    std::error_code unknown;
                    const auto remote = socket.remote_endpoint(unknown);
                    const auto from = plainAddress(remote.address()).to_string();
                    const auto decision =
                        unknown ? PeerRoom::Decision{false, {}}
                                : self->room.arrive(self->occupants(), from, MainLoop::main().now());
                    if (unknown || !self->roomFor(decision, from)) {
                        std::error_code ignored;
                        socket.close(ignored);
                    } else {
                        auto link = std::make_shared<Link>(self->queue, *self->tls, self->options.maxPacketLength,
                                                           false, self->options.answerTime);
                        link->id = self->nextLinkID++;
                        link->socket = std::move(socket);
                        self->start(link);
                    }
                }
                // Taken at once, whatever is crowding the port: a device waiting in the system's
                // queue behind a flood would give up at its greeting limit. The room sheds idle and
                // unfinished links instead.
                self->acceptNext();
            }));
    }

    void reach(const PeerEndpoint& endpoint) {
        if (!roomToReach(endpoint)) {
            reachAgain(endpoint, true);
            return;
        }
        auto resolver = std::make_shared<tcp::resolver>(queue.strand());
        resolver->async_resolve(
            endpoint.host, std::to_string(endpoint.port),
            asio::bind_executor(queue.strand(), [self = shared_from_this(), resolver,
                                                 endpoint](const std::error_code& ec,
                                                           tcp::resolver::results_type results) {
                if (!self->available)
                    return;
                if (ec) {
                    foundation::log(LogLevel::Info, "peer session: cannot resolve " + endpoint.host);
                    self->reachAgain(endpoint, true);
                    return;
                }
                if (auto named = self->wanted.find(endpointKey(endpoint)); named != self->wanted.end()) {
                    named->second.addresses.clear();
                    for (const auto& result : results)
                        named->second.addresses.push_back(plainAddress(result.endpoint().address()));
                }
                auto link = std::make_shared<Link>(self->queue, *self->tls, self->options.maxPacketLength, true,
                                                   self->options.answerTime);
                link->id = self->nextLinkID++;
                link->endpoint = endpoint;
                self->connect(
                    link, std::make_shared<std::vector<tcp::endpoint>>(results.begin(), results.end()), 0);
            }));
    }

    // Tries the addresses the endpoint resolved to in turn. A session that listens on one address
    // reaches out from it too, so that peers see it where it can be reached.
    void connect(const LinkPtr& link, const std::shared_ptr<std::vector<tcp::endpoint>>& targets,
                 std::size_t next) {
        const PeerEndpoint& endpoint = *link->endpoint;
        if (next >= targets->size()) {
            foundation::log(LogLevel::Debug, "peer session: no peer at " + endpoint.host + ":" +
                                                 std::to_string(endpoint.port));
            reachAgain(endpoint, true);
            return;
        }
        const tcp::endpoint& target = (*targets)[next];
        std::error_code ec;
        link->socket.close(ec);
        foundation::openCloseOnExec(link->socket, target.protocol(), ec);
        const auto from = asio::ip::make_address(options.listenAddress, ec);
        if (!ec && !from.is_unspecified() && from.is_v4() == target.address().is_v4())
            link->socket.bind({from, 0}, ec);
        // An address that does not answer is given up in a while, not when the system stops
        // trying: the next one, or the next try, may reach the device.
        auto limit = std::make_shared<asio::steady_timer>(queue.strand(), options.connectTimeout);
        limit->async_wait(asio::bind_executor(queue.strand(), [link](const std::error_code& ec) {
            std::error_code ignored;
            if (!ec)
                link->socket.close(ignored);
        }));
        link->socket.async_connect(
            target, asio::bind_executor(queue.strand(), [self = shared_from_this(), link, targets, next,
                                                         limit](const std::error_code& ec) {
                limit->cancel();
                if (!self->available)
                    return;
                if (ec)
                    self->connect(link, targets, next + 1);
                else
                    self->start(link);
            }));
    }

    std::error_code listenAt(const tcp::endpoint& endpoint) {
        std::error_code ec;
        foundation::openCloseOnExec(acceptor, endpoint.protocol(), ec);
        if (!ec)
            acceptor.set_option(tcp::acceptor::reuse_address(true), ec);
        if (!ec)
            acceptor.bind(endpoint, ec);
        if (!ec)
            acceptor.listen(asio::socket_base::max_listen_connections, ec);
        if (ec) {
            std::error_code ignored;
            acceptor.close(ignored);
        }
        return ec;
    }

    // Said once per port, in words, to the log and the delegate: a session made available again and
    // again (each time a picker shows), or asking for its port again and again, must not repeat it.
    void tell(int troublePort, const Error& error) {
        if (troublePort == reportedPort)
            return;
        reportedPort = troublePort;
        foundation::log(LogLevel::Warning, error.localizedDescription());
        deliver([error](PeerSession& session) {
            if (auto* delegate = session.delegate())
                delegate->session(session, error);
        });
    }

    static std::string inUseText(std::uint16_t taken) {
        return "Port " + std::to_string(taken) + " is in use by another program";
    }

    bool open() {
        std::error_code ec;
        const auto address = asio::ip::make_address(options.listenAddress, ec);
        if (ec) {
            tell(kNoPort, sessionError(InvalidParameter, "The listening address " + options.listenAddress +
                                                             " is not valid: this device cannot be reached for "
                                                             "transfers."));
            unreachable = true;
            return false;
        }
        // Available again after a connection: the same port, so that peers naming it still reach it.
        const std::uint16_t wanted = options.listenPort ? options.listenPort : lastPort;
        ec = listenAt({address, wanted});
        // No port was asked for: another free one serves as well.
        const bool moved = ec && !options.listenPort && wanted && !listenAt({address, 0});
        if (ec && !moved) {
            const std::string why =
                ec == asio::error::address_in_use
                    ? inUseText(wanted)
                    : "Port " + std::to_string(wanted) + " cannot be used (" + ec.message() + ")";
            tell(wanted, sessionError(Unavailable, why + ": this device cannot be reached for transfers."));
            unreachable = true;
            return false;
        }
        port = acceptor.local_endpoint(ec).port();
        lastPort = port;
        if (moved) {
            unreachable = unreachable || reportedPort != wanted;
            tell(wanted, sessionError(Unavailable, inUseText(wanted) +
                                                       ": this device now waits for transfers on port " +
                                                       std::to_string(port) + "."));
        } else {
            reportedPort.reset(); // a port taken again later is said again
        }
        if (unreachable) {
            // Trouble was said: so is that this device can be reached.
            unreachable = false;
            foundation::log(LogLevel::Info, "peer session: listening on port " + std::to_string(port));
            deliver([](PeerSession& session) {
                if (auto* delegate = session.delegate())
                    delegate->sessionReachable(session);
            });
        }
        return true;
    }

    // Listens, or asks for the port again later, ever less often up to kListenAgainLongest: whatever
    // holds it may let it go. Meanwhile the session still finds and reaches others.
    void listen() {
        if (!open()) {
            auto delay = kListenAgain * (1u << std::min(listenFailures, 8u));
            delay = std::min<std::chrono::milliseconds>(delay, kListenAgainLongest);
            ++listenFailures;
            auto timer = std::make_shared<asio::steady_timer>(queue.strand(), delay);
            listenAgain = timer;
            timer->async_wait(
                asio::bind_executor(queue.strand(), [weak = weak_from_this(), timer](const std::error_code& ec) {
                    auto self = weak.lock();
                    if (!self || ec || self->listenAgain != timer || !self->available)
                        return;
                    self->listenAgain.reset();
                    self->listen();
                }));
            return;
        }
        listenFailures = 0;
        acceptNext();
        if (!options.useDNSSD)
            return;
        publisher = std::make_unique<net::ServicePublisher>();
        publisher->publish(
            std::string(serviceType), {}, peerID, port, std::nullopt, nullptr, [](const Error&) {
                foundation::log(
                    LogLevel::Info,
                    "peer session: not advertised (no DNS-SD daemon); peers must be named explicitly");
            });
    }

    void becomeAvailable() {
        available = true;
        listen();
        for (const auto& endpoint : options.explicitPeers)
            want(endpoint);
        if (!options.useDNSSD)
            return;
        std::weak_ptr<State> weak = shared_from_this();
        browser = PeerBrowser::start(
            std::string(serviceType),
            [weak](PeerEndpoint endpoint) {
                if (auto self = weak.lock())
                    self->queue.async([self, endpoint = std::move(endpoint)] {
                        if (self->available)
                            self->want(endpoint);
                    });
            },
            [weak](PeerEndpoint endpoint) {
                if (auto self = weak.lock())
                    self->queue.async([self, endpoint = std::move(endpoint)] { self->unwant(endpoint); });
            });
    }

    // Looked for again (a picker shows): endpoints waiting for their next try are tried now, as
    // anew, and a port not had is asked for now.
    void lookAgain() {
        std::vector<PeerEndpoint> due;
        for (auto& [key, waiting] : wanted) {
            waiting.failures = 0;
            if (!waiting.timer || reaching(waiting.endpoint))
                continue;
            waiting.timer->cancel();
            waiting.timer.reset();
            due.push_back(waiting.endpoint);
        }
        for (const auto& endpoint : due)
            reach(endpoint);
        if (listenAgain) {
            listenAgain->cancel();
            listenAgain.reset();
            listen();
        }
    }

    void becomeUnavailable() {
        available = false;
        port = 0;
        for (auto& [key, reach] : wanted)
            if (reach.timer)
                reach.timer->cancel();
        wanted.clear();
        if (listenAgain)
            listenAgain->cancel();
        listenAgain.reset();
        listenFailures = 0;
        std::error_code ignored;
        acceptor.close(ignored);
        publisher.reset();
        browser.reset();
    }

    void shutdown() {
        becomeUnavailable();
        auto all = links;
        for (auto& [id, link] : all)
            close(link, "was left", true);
    }
};

std::string PeerSession::refusalText(ErrorCode code, const std::string& name, std::chrono::seconds retry) {
    if (code == Paused)
        return name + " is pausing between requests; try again in " +
               std::to_string(std::max<std::int64_t>(1, retry.count())) + " s.";
    if (retry.count() > 0)
        return name + " is busy; try again in " + std::to_string(retry.count()) + " s.";
    return name + " is busy with another device.";
}

PeerSession::PeerSession(std::string sessionID, std::string displayName, PeerSessionMode mode)
    : sessionID_(std::move(sessionID)),
      displayName_(displayName.empty() ? hostName() : std::move(displayName)), peerID_(newPeerID()),
      mode_(mode), state_(std::make_shared<State>()) {}

std::shared_ptr<PeerSession> PeerSession::create(std::string sessionID, std::string displayName,
                                                 PeerSessionMode mode, PeerSessionOptions options) {
    if (displayName.empty())
        displayName = options.displayName;
    std::shared_ptr<PeerSession> session(new PeerSession(std::move(sessionID), std::move(displayName), mode));
    State& state = *session->state_;
    state.owner = session;
    state.sessionID = session->sessionID_;
    state.peerID = session->peerID_;
    state.displayName = session->displayName_;
    state.identity = options.identity ? options.identity : PeerIdentity::generate();
    state.limiter = PairingLimiter(options.pairingLimits);
    state.room = PeerRoom(options.room);
    state.room.setQuietTime(options.answerTime);
    state.options = std::move(options);
    state.tls = makeTlsContext(state.identity);
    return session;
}

PeerSession::~PeerSession() {
    // Connected peers hear of it through the closed connection.
    // Off the main thread the shutdown is queued rather than waited for: the main loop may not run again.
    auto state = state_;
    if (MainLoop::main().isMainThread())
        state->shutdown();
    else
        state->queue.async([state] { state->shutdown(); });
}

void PeerSession::setDataReceiveHandler(DataReceiveHandler handler) {
    state_->dataHandler = std::move(handler);
}

bool PeerSession::isAvailable() const {
    return state_->queue.syncValue([&] { return state_->available; });
}

void PeerSession::setAvailable(bool available) {
    state_->queue.sync([&] {
        if (available && state_->available)
            state_->lookAgain();
        if (available == state_->available)
            return;
        if (available)
            state_->becomeAvailable();
        else
            state_->becomeUnavailable();
    });
}

std::uint16_t PeerSession::port() const {
    return state_->queue.syncValue([&] { return state_->port; });
}

void PeerSession::addPeer(const PeerEndpoint& endpoint) {
    state_->queue.sync([&] {
        if (state_->available)
            state_->want(endpoint);
    });
}

void PeerSession::connectToPeer(const std::string& peer, std::chrono::milliseconds timeout) {
    state_->queue.sync([&] {
        auto link = state_->findPeer(peer);
        if (!link || link->phase() != State::Phase::Available) {
            state_->reportFailure(peer, sessionError(PeerNotFound, "The peer is not available."));
            return;
        }
        state_->tappedKeys.insert(link->peerKey);
        state_->perform(link, link->pairing.invite(state_->context(*link), timeout));
    });
}

void PeerSession::cancelConnectToPeer(const std::string& peer) {
    state_->queue.sync([&] {
        if (auto link = state_->findPeer(peer))
            state_->perform(link, link->pairing.cancel(state_->context(*link)));
    });
}

bool PeerSession::revealCodeToPeer(const std::string& peer) {
    return state_->queue.syncValue([&] {
        auto link = state_->findPeer(peer);
        if (!link || !state_->perform(link, link->pairing.reveal(state_->context(*link))).empty())
            return false;
        state_->room.chose(link->id);
        return true;
    });
}

bool PeerSession::acceptConnectionFromPeer(const std::string& peer, Error* error) {
    return state_->queue.syncValue([&] {
        auto link = state_->findPeer(peer);
        const std::string refusal = link ? state_->perform(link, link->pairing.accept(state_->context(*link)))
                                         : std::string("The peer has not asked to connect.");
        if (refusal.empty())
            state_->room.chose(link->id);
        if (!refusal.empty() && error)
            *error = sessionError(PeerNotFound, refusal);
        return refusal.empty();
    });
}

bool PeerSession::isKnownPeer(const std::string& peer) const {
    return state_->queue.syncValue([&] {
        const auto link = state_->findPeer(peer);
        return link && state_->knownNow(*link);
    });
}

bool PeerSession::codeNeededWithPeer(const std::string& peer) const {
    return state_->queue.syncValue([&] {
        const auto link = state_->findPeer(peer);
        return !link || link->pairing.codeNeeded(state_->knownNow(*link));
    });
}

void PeerSession::trustChanged() {
    ++trustGeneration();
}

void PeerSession::refuseUnasked(const std::string& peer) {
    state_->queue.sync([&] {
        if (auto link = state_->findPeer(peer); link && link->phase() == State::Phase::Invited) {
            state_->room.unasked(link->id, MainLoop::main().now());
            state_->perform(link, link->pairing.unasked(state_->context(*link)));
        }
    });
}

void PeerSession::denyConnectionFromPeer(const std::string& peer, bool busy) {
    state_->queue.sync([&] {
        if (auto link = state_->findPeer(peer)) {
            if (!busy)
                state_->room.declined(link->id);
            state_->perform(link, link->pairing.decline(state_->context(*link), busy));
        }
    });
}

namespace {

template <typename State, typename Pick>
bool sendFramed(State& state, const Bytes& data, foundation::Error* error, Pick pick) {
    return state.queue.syncValue([&] {
        if (data.size() > state.options.maxPacketLength) {
            if (error)
                *error =
                    sessionError(PeerSession::DataTooBig, "The packet is longer than the session allows.");
            return false;
        }
        const auto targets = pick();
        if (targets.empty()) {
            if (error)
                *error = sessionError(PeerSession::NotConnected, "No peer is connected.");
            return false;
        }
        for (const auto& link : targets)
            state.sendData(link, data);
        MainLoop::main().keepPollingFor(kAnswerPolling);
        return true;
    });
}

} // namespace

bool PeerSession::sendDataToAllPeers(const Bytes& data, SendDataMode, Error* error) {
    return sendFramed(*state_, data, error, [this] {
        // The links a connected-peer listing would name, each peer once.
        std::vector<State::LinkPtr> targets;
        for (const auto& [id, link] : state_->links) {
            if (link->phase() != State::Phase::Connected || link->closeWhenWritten)
                continue;
            auto chosen = state_->findPeer(link->peerID);
            if (chosen && chosen->phase() == State::Phase::Connected &&
                std::find(targets.begin(), targets.end(), chosen) == targets.end())
                targets.push_back(chosen);
        }
        return targets;
    });
}

bool PeerSession::sendData(const Bytes& data, const std::vector<std::string>& peers, SendDataMode,
                           Error* error) {
    return sendFramed(*state_, data, error, [&] {
        std::vector<State::LinkPtr> targets;
        for (const auto& peer : peers)
            if (auto link = state_->findPeer(peer); link && link->phase() == State::Phase::Connected)
                targets.push_back(link);
        return targets;
    });
}

void PeerSession::disconnectFromAllPeers() {
    for (const auto& peer : peersWithConnectionState(PeerConnectionState::Connected))
        disconnectPeerFromAllPeers(peer);
}

void PeerSession::disconnectPeerFromAllPeers(const std::string& peer) {
    state_->queue.sync([&] {
        auto link = state_->findPeer(peer);
        if (!link || link->phase() != State::Phase::Connected)
            return;
        state_->send(link, PeerWire::encode(FrameKind::Bye));
        link->closeWhenWritten = true;
        state_->writeNext(link);
    });
}

std::vector<std::string> PeerSession::peersWithConnectionState(PeerConnectionState state) const {
    return state_->queue.syncValue([&] {
        std::vector<std::string> peers;
        for (const auto& [id, link] : state_->links) {
            using Phase = State::Phase;
            const bool match =
                (state == PeerConnectionState::Connected && link->phase() == Phase::Connected) ||
                (state == PeerConnectionState::Connecting && link->phase() == Phase::Inviting) ||
                (state == PeerConnectionState::Available &&
                 (link->phase() == Phase::Available || link->phase() == Phase::Invited));
            if (match && !link->closeWhenWritten)
                peers.push_back(link->peerID);
        }
        return peers;
    });
}

bool PeerSession::isFoundPeer(const std::string& peer) const {
    return state_->queue.syncValue([&] {
        if (state_->foundPeers.count(peer))
            return true;
        auto link = state_->findPeer(peer);
        return link && state_->knownNow(*link);
    });
}

std::string PeerSession::displayNameForPeer(const std::string& peer) const {
    if (peer == peerID_)
        return displayName_;
    return state_->queue.syncValue([&] {
        auto found = state_->knownNames.find(peer);
        return found == state_->knownNames.end() ? std::string() : found->second;
    });
}

std::string PeerSession::verificationCodeForPeer(const std::string& peer) const {
    return state_->queue.syncValue([&] {
        auto found = state_->knownCodes.find(peer);
        return found == state_->knownCodes.end() ? std::string() : found->second;
    });
}

std::string PeerSession::fingerprintForPeer(const std::string& peer) const {
    return state_->queue.syncValue([&] {
        auto found = state_->knownKeys.find(peer);
        return found == state_->knownKeys.end() ? std::string() : PeerIdentity::fingerprint(found->second);
    });
}

std::size_t PeerSession::maxPacketLength() const {
    return state_->queue.syncValue([&] { return state_->options.maxPacketLength; });
}

void PeerSession::setMaxPacketLength(std::size_t length) {
    state_->queue.sync([&] {
        state_->options.maxPacketLength = length;
        for (auto& [id, link] : state_->links)
            link->reader.setMaxDataLength(length);
    });
}

} // namespace vx::platform::peer
