#include "platform/peer/PeerSession.hpp"

#include <algorithm>

#include "platform/foundation/Log.hpp"
#include "platform/foundation/MainLoop.hpp"
#include "platform/net/ServicePublisher.hpp"
#include "platform/peer/PeerBrowser.hpp"
#include "platform/peer/PeerIdentity.hpp"

#include <asio/bind_executor.hpp>
#include <asio/connect.hpp>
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

// More links than this at once means someone is flooding the port.
constexpr std::size_t kMaxLinks = 64;
// Links that came in from peers neither known nor picked yet: greeting, or greeted and idle. One
// address holds a few of them at most, so that a flood from one place can never keep out the peer
// the user waits for; all of them together leave room for the links this device makes.
constexpr std::size_t kMaxUnverified = 48;
constexpr std::size_t kMaxUnverifiedPerAddress = 4;

// An address as it appears on either kind of socket: an IPv4 peer reached over an IPv6 socket is
// the same host as over an IPv4 one.
asio::ip::address plainAddress(const asio::ip::address& address) {
    if (address.is_v6() && address.to_v6().is_v4_mapped())
        return asio::ip::make_address_v4(asio::ip::v4_mapped, address.to_v6());
    return address;
}

// What the pairing limiter counts a peer's endings against: its IPv4 address, or the /64 network of
// its IPv6 address (one host is given a whole /64 to pick addresses from).
std::string sourceAddress(const asio::ip::address& address) {
    if (address.is_v6() && address.to_v6().is_v4_mapped())
        return asio::ip::make_address_v4(asio::ip::v4_mapped, address.to_v6()).to_string();
    if (address.is_v4())
        return address.to_string();
    auto bytes = address.to_v6().to_bytes();
    std::fill(bytes.begin() + 8, bytes.end(), 0);
    return asio::ip::address_v6(bytes).to_string() + "/64";
}

// Room for a whole data packet of the transfer (40 KiB and its envelope) and its TLS records.
constexpr std::size_t kReceiveBuffer = 64 * 1024;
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
    enum class Phase { Greeting, Available, Inviting, Invited, Connected, Closed };

    // One connection: TLS over memory buffers on a plain socket, so that a whole batch of frames
    // leaves in one send and whatever arrived is taken in one receive.
    struct Link {
        Link(const MainLoopQueue& queue, asio::ssl::context& tls, std::size_t maxData)
            : socket(queue.strand()), timer(queue.strand()), ssl(SSL_new(tls.native_handle()), &SSL_free),
              reader(maxData) {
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

        std::uint64_t id = 0;
        tcp::socket socket;
        asio::steady_timer timer;
        std::unique_ptr<SSL, decltype(&SSL_free)> ssl{nullptr, &SSL_free};
        bool secured = false; // handshake done
        FrameReader reader;
        Bytes incoming = Bytes(kReceiveBuffer);
        Frame frame;              // the frame being handled; its room serves the next one
        Bytes framed;             // the data frame being given to TLS; its room serves the next one
        std::deque<Bytes> writes; // frames not yet given to TLS
        Bytes sending;            // holds the send in flight
        bool writing = false;
        bool closeWhenWritten = false;
        bool outbound = false;
        Phase phase = Phase::Greeting;
        std::string peerID;
        std::string displayName;
        // Known once the TLS handshake is done.
        PeerIdentity::Bytes peerKey;
        // The values this connection's code is made of (see PeerIdentity::verificationCode).
        PeerIdentity::Bytes ownValue;
        PeerIdentity::Bytes peerCommitment; // accepting side: what the connecting side committed to
        bool greeted = false;               // accepting side: greeting answered, reveal awaited
        std::string code;
        bool known = false;                   // the peer's key was accepted before
        std::optional<PeerEndpoint> endpoint; // where an outbound link was reached
        asio::ip::address remote;             // the peer's address
        std::string address;                  // the peer's, as the pairing limiter counts it
        bool coded = false;                   // the peer can work out the code
        bool paired = false;                  // was connected: its end is no failed pairing
    };
    using LinkPtr = std::shared_ptr<Link>;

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
    std::uint16_t reportedPort = 0; // the last port whose trouble was told
    std::map<std::uint64_t, LinkPtr> links;
    std::uint64_t nextLinkID = 1;
    std::map<std::string, std::string> knownNames;
    std::map<std::string, PeerIdentity::Bytes> knownKeys;
    std::map<std::string, std::string> knownCodes;
    // Peers reached at an endpoint this device was given or that was announced on the network.
    std::set<std::string> foundPeers;
    // Their keys: a link from one of them is not dropped as an idle stranger.
    std::set<PeerIdentity::Bytes> foundKeys;
    // Endpoints named (explicit peers, addPeer) or announced while available, reached until then.
    struct Reach {
        PeerEndpoint endpoint;
        unsigned failures = 0; // tries in a row that ended before the greeting was done
        std::shared_ptr<asio::steady_timer> timer;
        std::vector<std::string> sources;         // of the last link that greeted there
        std::vector<asio::ip::address> addresses; // what its host resolved to last
    };
    std::map<std::string, Reach> wanted;
    PairingLimiter limiter;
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
            if (link->phase != Phase::Greeting && link->phase != Phase::Closed && link->peerID == peer)
                return link;
        return nullptr;
    }

    void send(const LinkPtr& link, Bytes frame) {
        if (link->phase == Phase::Closed)
            return;
        link->writes.push_back(std::move(frame));
        writeNext(link);
    }

    // A packet of the application. With nothing waiting before it, it is framed in the link's own
    // buffer and given to TLS at once: a stop-and-wait transfer then allocates and copies no frame
    // per packet.
    void sendData(const LinkPtr& link, const Bytes& data) {
        if (link->phase == Phase::Closed)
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
        if (link->writing || link->phase == Phase::Closed)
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
                if (link->phase == Phase::Closed)
                    return;
                if (ec) {
                    self->close(link, "went away");
                    return;
                }
                if (self->received(link, length))
                    self->readNext(link);
            }));
    }

    // False once the link is closed.
    bool received(const LinkPtr& link, std::size_t length) {
        if (BIO_write(link->input(), link->incoming.data(), static_cast<int>(length)) !=
            static_cast<int>(length)) {
            close(link, "could not be read");
            return false;
        }
        if (!link->secured && !handshake(link))
            return link->phase != Phase::Closed;
        for (;;) {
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
            while (link->phase != Phase::Closed && link->reader.next(link->frame)) {
                // Taken out while handled: a handler that runs the loop may read this link again.
                Frame frame = std::move(link->frame);
                handle(link, frame);
                link->frame = std::move(frame);
            }
            if (link->phase == Phase::Closed)
                return false;
            if (link->reader.failed()) {
                close(link, "broke the wire format");
                return false;
            }
            // Most receives hold one packet: with no record left, TLS is not asked again only to
            // say that it wants more.
            if (!SSL_has_pending(link->ssl.get()) && BIO_ctrl_pending(link->input()) == 0)
                break;
        }
        writeNext(link);
        return link->phase != Phase::Closed;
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
        link->known = options.isKnownPeer && options.isKnownPeer(PeerIdentity::fingerprint(link->peerKey));
        if (!roomOnceKnown(link)) {
            close(link, "found no room", true);
            return false;
        }
        // The connecting side commits to its value first; the accepting side answers its greeting.
        if (link->outbound)
            greetOn(link);
        return link->phase != Phase::Closed;
    }

    // What a pairing with the link's peer counts against.
    static std::vector<std::string> sources(const Link& link) {
        return {"address " + link.address, "key " + PeerIdentity::fingerprint(link.peerKey)};
    }

    // Whether our part of the greeting may go now; when it may not, it is held and goes on later.
    bool allowed(const LinkPtr& link) {
        if (link->known)
            return true;
        const auto now = PairingLimiter::Clock::now();
        const auto wait = limiter.greeting(sources(*link), now);
        if (wait.until <= now)
            return true;
        if (limiter.tell(wait.source, now))
            foundation::log(
                LogLevel::Warning,
                "peer session: greetings from " + link->address + " wait " +
                    std::to_string(std::chrono::ceil<std::chrono::seconds>(wait.until - now).count()) +
                    " s: " + heldBecause(wait));
        link->timer.expires_at(wait.until);
        link->timer.async_wait(
            asio::bind_executor(queue.strand(), [self = shared_from_this(), link](const std::error_code& ec) {
                if (ec || link->phase != Phase::Greeting)
                    return;
                // The peer's time to greet runs again from here.
                self->awaitGreeting(link);
                self->greetOn(link);
            }));
        return false;
    }

    static std::string heldBecause(const PairingLimiter::Wait& wait) {
        const std::string endings = std::to_string(std::lround(wait.endings)) + " pairings ";
        if (wait.source.empty())
            return endings + "with devices not known ended unconfirmed lately";
        return endings + "with its " + wait.source.substr(0, wait.source.find(' ')) +
               " ended unconfirmed lately";
    }

    // Our part of the greeting, once the pairing limiter allows it: the connecting side's commitment,
    // or the accepting side's answer with its own fresh value.
    void greetOn(const LinkPtr& link) {
        if (!allowed(link))
            return;
        link->ownValue = PeerIdentity::freshValue();
        if (link->ownValue.empty()) {
            close(link, "could not be secured", true);
            return;
        }
        if (link->outbound) {
            sendHello(link, PeerIdentity::commitment(identity->publicKey(), link->ownValue));
            return;
        }
        link->greeted = true;
        link->coded = true;
        sendHello(link, link->ownValue);
    }

    void sendHello(const LinkPtr& link, PeerIdentity::Bytes token) {
        send(link,
             PeerWire::encodeHello({PeerWire::kVersion, sessionID, peerID, displayName, std::move(token)}));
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
        link->timer.expires_after(options.greetingTimeout);
        link->timer.async_wait(
            asio::bind_executor(queue.strand(), [self = shared_from_this(), link](const std::error_code& ec) {
                if (!ec && link->phase == Phase::Greeting)
                    self->close(link, "did not greet in time");
            }));
    }

    // The TLS handshake first (both sides present their key); the greeting only after it.
    void start(const LinkPtr& link) {
        links[link->id] = link;
        tune(link->socket);
        std::error_code ec;
        const auto remote = link->socket.remote_endpoint(ec);
        if (!ec) {
            link->remote = plainAddress(remote.address());
            link->address = sourceAddress(remote.address());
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
        if (link->phase != Phase::Closed)
            readNext(link);
    }

    void close(const LinkPtr& link, std::string_view why, bool quiet = false) {
        if (link->phase == Phase::Closed)
            return;
        const Phase was = link->phase;
        link->phase = Phase::Closed;
        links.erase(link->id);
        link->timer.cancel();
        std::error_code ignored;
        link->socket.shutdown(tcp::socket::shutdown_both, ignored);
        link->socket.close(ignored);
        if (link->coded && !link->paired && !link->known)
            limiter.ended(sources(*link), PairingLimiter::Clock::now());
        // One that said it is of another session, or this one, is not tried again; nor one whose
        // connection ended: the owner of the session decides what comes next.
        if (link->endpoint && !quiet && was != Phase::Connected)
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
        wanted.try_emplace(endpointKey(endpoint), Reach{endpoint, 0, nullptr, {}, {}});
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
    // is not there), and never ends before the pairing limiter lets a greeting with that peer go.
    void reachAgain(const PeerEndpoint& endpoint, bool failed) {
        auto found = wanted.find(endpointKey(endpoint));
        if (!available || found == wanted.end() || found->second.timer)
            return;
        Reach& again = found->second;
        auto delay = options.reachAgainDelay;
        for (unsigned i = 0; i < again.failures && delay < options.reachAgainLongestDelay; ++i)
            delay *= 2;
        delay = std::min(delay, options.reachAgainLongestDelay);
        if (failed)
            ++again.failures;
        const auto now = PairingLimiter::Clock::now();
        const auto at = std::max<PairingLimiter::Clock::time_point>(
            now + delay, again.sources.empty() ? now : limiter.greeting(again.sources, now).until);
        auto timer = std::make_shared<asio::steady_timer>(queue.strand(), at);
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
    // a device that only connected in is not offered. A try the pairing limiter would hold waits on.
    void reachNowAt(const asio::ip::address& from) {
        if (!available || from.is_unspecified())
            return;
        const auto now = PairingLimiter::Clock::now();
        std::vector<PeerEndpoint> due;
        for (auto& [key, waiting] : wanted) {
            const auto& at = waiting.addresses;
            if (!waiting.timer || std::find(at.begin(), at.end(), from) == at.end())
                continue;
            if ((!waiting.sources.empty() && limiter.greeting(waiting.sources, now).until > now) ||
                reaching(waiting.endpoint))
                continue;
            waiting.timer->cancel();
            waiting.timer.reset();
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
        const std::string& initiator = candidate.outbound ? peerID : candidate.peerID;
        const std::string& other = candidate.outbound ? candidate.peerID : peerID;
        return initiator < other;
    }

    void greet(const LinkPtr& link, const Bytes& payload) {
        auto hello = PeerWire::decodeHello(payload);
        if (!hello || hello->version != PeerWire::kVersion || hello->peerID.empty() ||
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
        link->displayName = hello->displayName;
        if (link->outbound) {
            // The accepting side's value came after our commitment: now ours may be shown.
            send(link, PeerWire::encode(FrameKind::Reveal, link->ownValue));
            link->coded = true;
            link->code = PeerIdentity::verificationCode(identity->publicKey(), link->peerKey, link->ownValue,
                                                        hello->token);
            introduce(link);
            return;
        }
        link->peerCommitment = std::move(hello->token);
        greetOn(link);
    }

    void reveal(const LinkPtr& link, const Bytes& value) {
        if (!PeerIdentity::opens(link->peerCommitment, link->peerKey, value)) {
            dropPeer(link, "revealed a value it had not committed to");
            return;
        }
        link->code =
            PeerIdentity::verificationCode(link->peerKey, identity->publicKey(), value, link->ownValue);
        introduce(link);
    }

    // The greeting is complete on both sides: the peer becomes available.
    void introduce(const LinkPtr& link) {
        if (!link->outbound)
            reachNowAt(link->remote);
        const bool newlyFound = link->outbound && foundPeers.insert(link->peerID).second;
        if (link->outbound) {
            foundKeys.insert(link->peerKey);
            if (auto reach = wanted.find(endpointKey(*link->endpoint)); reach != wanted.end()) {
                reach->second.failures = 0;
                reach->second.sources = link->known ? std::vector<std::string>{} : sources(*link);
            }
        }
        if (auto existing = findPeer(link->peerID)) {
            const bool replace =
                existing->phase == Phase::Available && preferred(*link) && !preferred(*existing);
            if (!replace) {
                close(link, "is reached already", true);
                // Found now: the link kept, which came in first, is no stranger's any more and waits
                // for its user as a found peer's does.
                if (link->outbound && existing->phase == Phase::Available)
                    existing->timer.cancel();
                // Listings that left the peer out (it had only come in) may show it now.
                if (newlyFound)
                    reportState(existing->peerID, PeerConnectionState::Available);
                return;
            }
            close(existing, "is reached already", true);
        }
        link->timer.cancel();
        becomeIdle(link);
        knownNames[link->peerID] = link->displayName;
        knownKeys[link->peerID] = link->peerKey;
        knownCodes[link->peerID] = link->code;
        reportState(link->peerID, PeerConnectionState::Available);
    }

    // Unverified: came in, from a peer not known, that nobody has picked or invited.
    static bool unverified(const Link& link) {
        return !link.outbound && !link.known &&
               (link.phase == Phase::Greeting || link.phase == Phase::Available);
    }

    // Greeted and waiting for a user. One that came in from a peer not known is dropped when nothing
    // happens for a while: anyone on the network can open such links. A peer this device found itself
    // stays: dropped, it would reach this device again and again, each time a pairing not confirmed.
    void becomeIdle(const LinkPtr& link) {
        link->phase = Phase::Available;
        if (!unverified(*link) || foundKeys.count(link->peerKey))
            return;
        link->timer.expires_after(options.idleTimeout);
        link->timer.async_wait(
            asio::bind_executor(queue.strand(), [self = shared_from_this(), link](const std::error_code& ec) {
                if (!ec && link->phase == Phase::Available)
                    self->close(link, "stayed idle");
            }));
    }

    // The peer connected: neither side can end this pairing unconfirmed any more.
    void becomeConnected(const LinkPtr& link) {
        link->timer.cancel();
        link->phase = Phase::Connected;
        link->paired = true;
        reportState(link->peerID, PeerConnectionState::Connected);
    }

    // The unverified links of each address, and of all together.
    struct Census {
        std::map<std::string, std::size_t> held;
        std::size_t all = 0;
    };
    Census census() const {
        Census census;
        for (const auto& [id, link] : links)
            if (unverified(*link)) {
                ++census.held[link->address];
                ++census.all;
            }
        return census;
    }

    // A link that may give way to a newcomer: one still greeting that has not been told our value
    // (the code cannot be known from it yet), the oldest of `address`, or with no address given, of
    // the address that holds the most. A link that greeted properly and waits for its user never
    // gives way to a newer one.
    LinkPtr yielding(const std::string& address, Census& census) const {
        LinkPtr victim;
        // The map is ordered by age: the first match is the oldest.
        for (const auto& [id, link] : links) {
            if (!unverified(*link) || link->phase != Phase::Greeting || link->coded)
                continue;
            if (!address.empty()) {
                if (link->address == address)
                    return link;
            } else if (!victim || census.held[link->address] > census.held[victim->address]) {
                victim = link;
            }
        }
        return victim;
    }

    // Room for one more link from `address`; false when it must be refused. One address holds a
    // few unverified links at most; beyond the room of all of them together, the newcomer is let in
    // until its key is known (see roomOnceKnown): a peer accepted before still gets in.
    bool makeRoom(const std::string& address) {
        auto counted = census();
        if (counted.held[address] >= kMaxUnverifiedPerAddress) {
            auto victim = yielding(address, counted);
            if (!victim)
                return false;
            close(victim, "made room for a newcomer");
            counted = census();
        }
        if (counted.all >= kMaxUnverified)
            if (auto victim = yielding({}, counted))
                close(victim, "made room for a newcomer");
        return links.size() < kMaxLinks;
    }

    // Whether a link whose key is now known may stay: a stranger beyond the room of all unverified
    // links together takes the place of one that may give way, or goes.
    bool roomOnceKnown(const LinkPtr& link) {
        if (!unverified(*link))
            return true;
        auto counted = census();
        if (counted.all <= kMaxUnverified)
            return true;
        auto victim = yielding({}, counted);
        if (!victim || victim == link)
            return false;
        close(victim, "made room for a newcomer");
        return true;
    }

    void handle(const LinkPtr& link, Frame& frame) {
        if (link->phase == Phase::Greeting) {
            // Each side speaks in turn: the connecting side's greeting answered only once it was sent.
            const bool greetingDue = link->outbound ? !link->ownValue.empty() : link->peerCommitment.empty();
            if (link->greeted && frame.kind == FrameKind::Reveal)
                reveal(link, frame.payload);
            else if (greetingDue && frame.kind == FrameKind::Hello)
                greet(link, frame.payload);
            else
                dropPeer(link, "broke the greeting");
            return;
        }
        switch (frame.kind) {
        case FrameKind::Hello:
        case FrameKind::Reveal:
            dropPeer(link, "greeted twice");
            return;
        case FrameKind::Invite:
            if (link->phase == Phase::Available) {
                link->phase = Phase::Invited;
                deliver([peer = link->peerID](PeerSession& session) {
                    if (auto* delegate = session.delegate())
                        delegate->sessionDidReceiveConnectionRequestFromPeer(session, peer);
                });
            } else if (link->phase == Phase::Inviting) {
                // Both users asked for the other at once: each side has its user's consent.
                send(link, PeerWire::encode(FrameKind::Accept));
                becomeConnected(link);
            }
            return;
        case FrameKind::Accept:
            if (link->phase == Phase::Inviting) {
                becomeConnected(link);
            } else if (link->phase != Phase::Connected) {
                dropPeer(link, "accepted an invitation it never had");
            }
            return;
        case FrameKind::Decline:
            if (link->phase == Phase::Inviting) {
                link->timer.cancel();
                becomeIdle(link);
                reportFailure(link->peerID, sessionError(Declined, "The peer declined the connection."));
            } else if (link->phase == Phase::Invited) {
                becomeIdle(link);
                reportState(link->peerID, PeerConnectionState::Available);
            }
            return;
        case FrameKind::Data:
            if (link->phase != Phase::Connected) {
                dropPeer(link, "sent data without being accepted");
                return;
            }
            deliverData(link, frame.payload);
            return;
        case FrameKind::Bye:
            close(link, "left the session");
            return;
        }
    }

    // ---- finding peers ----

    void acceptNext() {
        acceptor.async_accept(asio::bind_executor(
            queue.strand(), [self = shared_from_this()](const std::error_code& ec, tcp::socket socket) {
                if (ec == asio::error::operation_aborted || !self->acceptor.is_open())
                    return;
                if (!ec) {
                    std::error_code unknown;
                    const auto remote = socket.remote_endpoint(unknown);
                    if (unknown || !self->makeRoom(sourceAddress(remote.address()))) {
                        std::error_code ignored;
                        socket.close(ignored);
                    } else {
                        auto link =
                            std::make_shared<Link>(self->queue, *self->tls, self->options.maxPacketLength);
                        link->id = self->nextLinkID++;
                        link->socket = std::move(socket);
                        self->start(link);
                    }
                }
                self->acceptNext();
            }));
    }

    void reach(const PeerEndpoint& endpoint) {
        if (links.size() >= kMaxLinks) {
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
                auto link = std::make_shared<Link>(self->queue, *self->tls, self->options.maxPacketLength);
                link->id = self->nextLinkID++;
                link->outbound = true;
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
        link->socket.open(target.protocol(), ec);
        const auto from = asio::ip::make_address(options.listenAddress, ec);
        if (!ec && !from.is_unspecified() && from.is_v4() == target.address().is_v4())
            link->socket.bind({from, 0}, ec);
        link->socket.async_connect(
            target, asio::bind_executor(queue.strand(), [self = shared_from_this(), link, targets,
                                                         next](const std::error_code& ec) {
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
        acceptor.open(endpoint.protocol(), ec);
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
    // again (each time a picker shows) must not repeat it.
    void tell(std::uint16_t troublePort, const Error& error) {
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
            tell(0, sessionError(InvalidParameter, "The listening address " + options.listenAddress +
                                                       " is not valid: this device cannot be reached for "
                                                       "transfers."));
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
            return false;
        }
        port = acceptor.local_endpoint(ec).port();
        lastPort = port;
        if (!moved)
            reportedPort = 0; // a port taken again later is said again
        else
            tell(wanted, sessionError(Unavailable, inUseText(wanted) +
                                                       ": this device now waits for transfers on port " +
                                                       std::to_string(port) + "."));
        return true;
    }

    void becomeAvailable() {
        if (!open())
            return;
        available = true;
        acceptNext();
        for (const auto& endpoint : options.explicitPeers)
            want(endpoint);
        if (!options.useDNSSD)
            return;
        publisher = std::make_unique<net::ServicePublisher>();
        publisher->publish(
            std::string(serviceType), {}, peerID, port, std::nullopt, nullptr, [](const Error&) {
                foundation::log(
                    LogLevel::Info,
                    "peer session: not advertised (no DNS-SD daemon); peers must be named explicitly");
            });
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

    void becomeUnavailable() {
        available = false;
        port = 0;
        for (auto& [key, reach] : wanted)
            if (reach.timer)
                reach.timer->cancel();
        wanted.clear();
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
        if (!link || link->phase != State::Phase::Available) {
            state_->reportFailure(peer, sessionError(PeerNotFound, "The peer is not available."));
            return;
        }
        link->phase = State::Phase::Inviting;
        state_->send(link, PeerWire::encode(FrameKind::Invite));
        link->timer.expires_after(timeout);
        link->timer.async_wait(
            asio::bind_executor(state_->queue.strand(), [self = state_, link](const std::error_code& ec) {
                if (ec || link->phase != State::Phase::Inviting)
                    return;
                self->becomeIdle(link);
                self->send(link, PeerWire::encode(FrameKind::Decline));
                self->reportFailure(link->peerID, sessionError(TimedOut, "The peer did not answer in time."));
            }));
    });
}

void PeerSession::cancelConnectToPeer(const std::string& peer) {
    state_->queue.sync([&] {
        auto link = state_->findPeer(peer);
        if (!link || link->phase != State::Phase::Inviting)
            return;
        link->timer.cancel();
        state_->becomeIdle(link);
        state_->send(link, PeerWire::encode(FrameKind::Decline));
    });
}

bool PeerSession::acceptConnectionFromPeer(const std::string& peer, Error* error) {
    return state_->queue.syncValue([&] {
        auto link = state_->findPeer(peer);
        if (!link || link->phase != State::Phase::Invited) {
            if (error)
                *error = sessionError(PeerNotFound, "The peer has not asked to connect.");
            return false;
        }
        state_->send(link, PeerWire::encode(FrameKind::Accept));
        state_->becomeConnected(link);
        return true;
    });
}

void PeerSession::denyConnectionFromPeer(const std::string& peer) {
    state_->queue.sync([&] {
        auto link = state_->findPeer(peer);
        if (!link || link->phase != State::Phase::Invited)
            return;
        state_->becomeIdle(link);
        state_->send(link, PeerWire::encode(FrameKind::Decline));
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
            if (link->phase != State::Phase::Connected || link->closeWhenWritten)
                continue;
            auto chosen = state_->findPeer(link->peerID);
            if (chosen && chosen->phase == State::Phase::Connected &&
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
            if (auto link = state_->findPeer(peer); link && link->phase == State::Phase::Connected)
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
        if (!link || link->phase != State::Phase::Connected)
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
            const bool match = (state == PeerConnectionState::Connected && link->phase == Phase::Connected) ||
                               (state == PeerConnectionState::Connecting && link->phase == Phase::Inviting) ||
                               (state == PeerConnectionState::Available &&
                                (link->phase == Phase::Available || link->phase == Phase::Invited));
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
        return link && link->known;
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
