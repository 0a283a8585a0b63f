#pragma once

// Shared by the socket's source files only.

#include "platform/dispatch/DispatchQueue.hpp"
#include "webserver/socket/AsyncSocket.hpp"

#include <asio/posix/stream_descriptor.hpp>

#include <netinet/in.h>

#include <cstdint>
#include <cstring>
#include <memory>

struct ssl_st;
struct ssl_ctx_st;

namespace vx {

namespace socketflags {
inline constexpr std::uint32_t socketStarted = 1 << 0;
inline constexpr std::uint32_t socketConnected = 1 << 1;
inline constexpr std::uint32_t forbidNewReadsWrites = 1 << 2;
inline constexpr std::uint32_t readsPaused = 1 << 3;
inline constexpr std::uint32_t writesPaused = 1 << 4;
inline constexpr std::uint32_t disconnectAfterReads = 1 << 5;
inline constexpr std::uint32_t disconnectAfterWrites = 1 << 6;
inline constexpr std::uint32_t socketCanAcceptBytes = 1 << 7;
inline constexpr std::uint32_t readSourceSuspended = 1 << 8;
inline constexpr std::uint32_t writeSourceSuspended = 1 << 9;
inline constexpr std::uint32_t tlsQueued = 1 << 10;
inline constexpr std::uint32_t startingReadTLS = 1 << 11;
inline constexpr std::uint32_t startingWriteTLS = 1 << 12;
inline constexpr std::uint32_t socketSecure = 1 << 13;
inline constexpr std::uint32_t socketHasReadEOF = 1 << 14;
inline constexpr std::uint32_t readStreamClosed = 1 << 15;
inline constexpr std::uint32_t secureSocketHasBytesAvailable = 1 << 17;
} // namespace socketflags

namespace socketconfig {
inline constexpr std::uint16_t ipv4Disabled = 1 << 0;
inline constexpr std::uint16_t ipv6Disabled = 1 << 1;
inline constexpr std::uint16_t preferIPv6 = 1 << 2;
inline constexpr std::uint16_t allowHalfDuplex = 1 << 3;
inline constexpr std::uint16_t plainOnly = 1 << 4;
} // namespace socketconfig

// A descriptor on the queue's event loop. Its executor has the loop's own type: a type-erased one
// would be checked and copied for every wait.
using SocketDescriptor = asio::posix::basic_stream_descriptor<asio::io_context::executor_type>;

// Readiness waits stand in for read, write and accept sources: a "resumed" source keeps one wait
// outstanding on the descriptor; a suspended one lets an outstanding wait lapse unanswered.
struct AsyncSocket::Sources {
    explicit Sources(const Queue& queue)
        : readTimer(queue), writeTimer(queue), acceptBackoff(queue), connectTimer(queue) {
        // Scheduled and cancelled on the socket queue for every read and write (and only there,
        // the socket's destruction aside).
        readTimer.confineToQueue();
        writeTimer.confineToQueue();
    }

    // What the event loop read for a plain-only socket; before the descriptor, which a read may
    // still be pending on until it goes.
    Bytes inbox;
    std::unique_ptr<SocketDescriptor> accept4;
    std::unique_ptr<SocketDescriptor> accept6;
    std::unique_ptr<SocketDescriptor> connection;
    bool readWaitPending = false;
    // A read into the inbox is under way: it may already hold the descriptor's next bytes, so no
    // other read may take any from the descriptor until it has completed.
    bool inboxReadPending = false;
    bool writeWaitPending = false;
    // Bumped on close: completions of waits made before it are ignored.
    std::uint64_t generation = 0;
    platform::dispatch::DispatchTimer readTimer;
    platform::dispatch::DispatchTimer writeTimer;
    platform::dispatch::DispatchTimer acceptBackoff;
    platform::dispatch::DispatchTimer connectTimer;
    // Per timer: whether its standing handler was given (each timer always runs the same one), and
    // whether it may be scheduled, so that ending a read or write that never waited costs nothing.
    struct TimeoutState {
        bool made = false;
        bool armed = false;
    };
    TimeoutState readTimeout, writeTimeout, otherTimeout;
    bool handshakeWaitPending = false;
};

// Bytes read from the descriptor that no read has taken yet; consumed from the front. What the
// event loop read into a plain-only socket's inbox is served from there while nothing else is
// buffered, rather than copied first: keep() takes over what is left before the inbox is read into
// again.
struct AsyncSocket::PreBuffer {
    Bytes bytes;
    std::size_t start = 0;
    const std::uint8_t* borrowed = nullptr; // bytes of the inbox, when not null
    std::size_t borrowedSize = 0;

    std::size_t size() const { return borrowed ? borrowedSize : bytes.size() - start; }
    bool empty() const { return size() == 0; }
    const std::uint8_t* data() const { return borrowed ? borrowed : bytes.data() + start; }

    void consume(std::size_t n) {
        if (borrowed) {
            borrowed += n;
            borrowedSize -= n;
            if (borrowedSize == 0)
                borrowed = nullptr;
            return;
        }
        start += n;
        if (start >= bytes.size())
            clear();
    }
    // Room for n more bytes at the end; commit() then says how many were filled.
    std::uint8_t* prepare(std::size_t n) {
        keep();
        if (start > 0 && start >= bytes.size() / 2) {
            bytes.erase(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(start));
            start = 0;
        }
        std::size_t old = bytes.size();
        bytes.resize(old + n);
        return bytes.data() + old;
    }
    void commit(std::size_t prepared, std::size_t used) { bytes.resize(bytes.size() - (prepared - used)); }
    void append(const std::uint8_t* p, std::size_t n) { std::memcpy(prepare(n), p, n); }
    // As append, for bytes of the inbox: served where they are when nothing else waits.
    void appendFromInbox(const std::uint8_t* p, std::size_t n) {
        if (n == 0 || !empty()) {
            append(p, n);
            return;
        }
        clear();
        borrowed = p;
        borrowedSize = n;
    }
    // Copies what is left of borrowed bytes, whose source is about to be reused.
    void keep() {
        if (!borrowed)
            return;
        const std::uint8_t* p = borrowed;
        borrowed = nullptr;
        bytes.insert(bytes.end(), p, p + borrowedSize);
        borrowedSize = 0;
    }
    void clear() {
        bytes.clear();
        start = 0;
        borrowed = nullptr;
        borrowedSize = 0;
    }
};

// The TLS session of a socket that started TLS.
struct AsyncSocket::TLS {
    ssl_ctx_st* context = nullptr;
    ssl_st* session = nullptr;

    TLS() = default;
    TLS(const TLS&) = delete;
    TLS& operator=(const TLS&) = delete;
    ~TLS();

    // Builds the session over fd; false with a reason for the error text.
    bool setUp(const AsyncSocketTLSSettings& settings, int fd, const std::string& peerName,
               std::string* reason);
};

// A descriptor for the queue's loop. Its own executor is the loop's, not the queue's: every wait
// binds its handler to the queue's executor anyway, and a strand there would be copied for each
// wait only to track work that the loop already counts for a pending wait.
inline std::unique_ptr<SocketDescriptor> makeDescriptor(const platform::dispatch::DispatchQueue& queue,
                                                        int fd) {
    return std::make_unique<SocketDescriptor>(queue.contextExecutor(), fd);
}

// Socket address records (sockaddr_in / sockaddr_in6 bytes); host in host byte order for IPv4.
Bytes ipv4Address(in_addr_t host, std::uint16_t port);
Bytes ipv6Address(const in6_addr& host, std::uint16_t port);

template <class F> auto AsyncSocket::onQueue(F&& f) const {
    return socketQueue_->syncValue(std::forward<F>(f));
}

template <class F> void AsyncSocket::notifyDelegate(F&& call) {
    if (!delegateQueue_) // none, or being destroyed
        return;
    if (defersCalls()) {
        deferredCalls_.push_back({delegate_, std::forward<F>(call), {}, 0});
        return;
    }
    const bool ownQueue = delegateQueue_ == socketQueue_;
    if (ownQueue) {
        ++callsQueued_;
        ++callsPosted_;
    }
    auto self = shared_from_this();
    delegateQueue_->post(
        [self = std::move(self), delegate = delegate_, counted = ownQueue, call = std::forward<F>(call)] {
            if (counted) {
                --self->callsQueued_;
                --self->callsPosted_;
            }
            if (auto d = delegate.lock())
                call(*d, *self);
        });
}

// For the loop's handlers of a read wait: the delegate calls that the bytes raise are made at the end.
template <class F> void AsyncSocket::handleReadEvent(F&& handle) {
    deferringCalls_ = true;
    try {
        handle();
    } catch (...) {
        makeDeferredCalls();
        throw;
    }
    makeDeferredCalls();
}

// A request made on the socket queue (by a delegate sharing it, as a connection does) is taken in
// order at once: queued, it would cost a hop through the queue per read. Reads, writes (queueWrite)
// and the TLS marker are all taken so, and keep the order they were asked in.
template <class F> void AsyncSocket::enqueueOnQueue(F&& f) {
    if (onSocketQueue())
        f(*this);
    else
        socketQueue_->async([self = shared_from_this(), f = std::forward<F>(f)]() mutable { f(*self); });
}

} // namespace vx
