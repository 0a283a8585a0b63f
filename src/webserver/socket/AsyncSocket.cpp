/*
 * Implements an asynchronous TCP socket whose state lives on one serial socket queue, while its
 * delegate is called on a separate delegate queue. A listening socket binds IPv4 and/or IPv6
 * descriptors and waits for readiness through asio. It accepts every pending connection and hands
 * each new descriptor to a fresh socket built on the delegate queue. A connected socket keeps at
 * most one read wait and one write wait outstanding, suspended or re-armed through flags_. Every
 * close bumps the generation in sources_, so handlers of earlier waits find a mismatch and return.
 * closeWithError clears queues, releases and closes descriptors, resets flags, and reports the
 * disconnect only if the socket had started.
 */
#include "webserver/socket/AsyncSocket.hpp"

#include "platform/foundation/GuardedTask.hpp"
#include "platform/foundation/StringTable.hpp"
#include "webserver/socket/AsyncReadPacket.hpp"
#include "webserver/socket/AsyncSocketInternal.hpp"

#include <asio/bind_executor.hpp>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace vx {

using namespace socketflags;
using platform::dispatch::DispatchQueue;

namespace {

// The backlog passed to listen() for every listening descriptor.
constexpr int listenBacklog = 1024;
// After the process or system ran out of descriptors, accepting pauses this long instead of
// spinning on a listener that stays readable.
constexpr double acceptBackoffSeconds = 0.1;

} // namespace

// Creation

AsyncSocket::AsyncSocket(std::weak_ptr<Delegate> delegate, Queue delegateQueue, Queue socketQueue)
    : delegate_(std::move(delegate)), delegateQueue_(std::move(delegateQueue)),
      socketQueue_(socketQueue ? std::move(socketQueue) : DispatchQueue::create("AsyncSocket")),
      sources_(std::make_unique<Sources>(socketQueue_)), partialReadBuffer_(std::make_unique<PreBuffer>()) {}

std::shared_ptr<AsyncSocket> AsyncSocket::create() {
    return create(std::weak_ptr<Delegate>(), nullptr, nullptr);
}

std::shared_ptr<AsyncSocket> AsyncSocket::create(Queue socketQueue) {
    return create(std::weak_ptr<Delegate>(), nullptr, std::move(socketQueue));
}

std::shared_ptr<AsyncSocket> AsyncSocket::create(std::weak_ptr<Delegate> delegate, Queue delegateQueue,
                                                 Queue socketQueue) {
    // A shared_ptr owns the socket from the start, because its setters and waits call
    // shared_from_this() and weak_from_this().
    return std::shared_ptr<AsyncSocket>(
        new AsyncSocket(std::move(delegate), std::move(delegateQueue), std::move(socketQueue)));
}

AsyncSocket::~AsyncSocket() {
    // No hop onto the socket queue, so that dropping a socket never waits: every task and handler
    // of this socket holds a reference while it runs, so none runs now, and the last reference's
    // release has made their changes visible here. Nobody can hear a report any more: it is silent
    // (and reports, which hold the socket, are made from here on only through a live reference).
    delegateQueue_.reset();
    // Ends the current read and write and closes any descriptors. A socket that never started only
    // has its state reset.
    closeWithError(std::nullopt);
}

// Configuration

std::weak_ptr<AsyncSocket::Delegate> AsyncSocket::delegate() const {
    // The value is taken through onQueue, where the socket queue also writes delegate_.
    return onQueue([this] { return delegate_; });
}

// On the socket queue the change is immediate. From elsewhere it is queued with a strong reference
// and lands after this call returns.
void AsyncSocket::setDelegate(std::weak_ptr<Delegate> delegate) {
    if (onSocketQueue())
        delegate_ = std::move(delegate);
    else
        socketQueue_->async([self = shared_from_this(), delegate] { self->delegate_ = delegate; });
}

void AsyncSocket::synchronouslySetDelegate(std::weak_ptr<Delegate> delegate) {
    // Blocks until the socket queue has run the assignment, so the new delegate is in place when
    // this returns.
    socketQueue_->sync([&] { delegate_ = std::move(delegate); });
}

AsyncSocket::Queue AsyncSocket::delegateQueue() const {
    return onQueue([this] { return delegateQueue_; });
}

void AsyncSocket::setDelegateQueue(Queue delegateQueue) {
    if (onSocketQueue())
        delegateQueue_ = std::move(delegateQueue);
    else
        socketQueue_->async(
            [self = shared_from_this(), delegateQueue] { self->delegateQueue_ = delegateQueue; });
}

void AsyncSocket::synchronouslySetDelegateQueue(Queue delegateQueue) {
    socketQueue_->sync([&] { delegateQueue_ = std::move(delegateQueue); });
}

void AsyncSocket::getDelegate(std::weak_ptr<Delegate>* delegate, Queue* delegateQueue) const {
    socketQueue_->sync([&] {
        // A null pointer skips that value.
        if (delegate)
            *delegate = delegate_;
        if (delegateQueue)
            *delegateQueue = delegateQueue_;
    });
}

void AsyncSocket::setDelegate(std::weak_ptr<Delegate> delegate, Queue delegateQueue) {
    if (onSocketQueue()) {
        delegate_ = std::move(delegate);
        delegateQueue_ = std::move(delegateQueue);
    } else {
        // Both values are set in the same task, so no socket-queue task sees the new delegate with
        // the old queue.
        socketQueue_->async([self = shared_from_this(), delegate, delegateQueue] {
            self->delegate_ = delegate;
            self->delegateQueue_ = delegateQueue;
        });
    }
}

void AsyncSocket::synchronouslySetDelegate(std::weak_ptr<Delegate> delegate, Queue delegateQueue) {
    socketQueue_->sync([&] {
        delegate_ = std::move(delegate);
        delegateQueue_ = std::move(delegateQueue);
    });
}

namespace {

// Runs at once when already on the queue. Otherwise the task holds a strong reference, keeping the
// socket alive until it runs.
template <class Socket, class F> void setOnQueue(Socket& socket, const AsyncSocket::Queue& queue, F f) {
    if (queue->isCurrent())
        f(socket);
    else
        queue->async([self = socket.shared_from_this(), f] { f(*self); });
}

} // namespace

// whenSet says which state of the bit means true. For isIPv4Enabled it is false, so the getter is
// true while ipv4Disabled is clear, and setIPv4Enabled(false) sets the bit.
#define VX_CONFIG_ACCESSORS(getter, setter, bit, whenSet)                                                    \
    bool AsyncSocket::getter() const {                                                                       \
        return onQueue([this] { return ((config_ & (bit)) != 0) == (whenSet); });                            \
    }                                                                                                        \
    void AsyncSocket::setter(bool flag) {                                                                    \
        setOnQueue(*this, socketQueue_, [flag](AsyncSocket& s) {                                             \
            if (flag == (whenSet))                                                                           \
                s.config_ |= (bit);                                                                          \
            else                                                                                             \
                s.config_ &= static_cast<std::uint16_t>(~(bit));                                             \
        });                                                                                                  \
    }

// Auto-disconnect is on while the allowHalfDuplex bit is clear.
VX_CONFIG_ACCESSORS(autoDisconnectOnClosedReadStream, setAutoDisconnectOnClosedReadStream,
                    socketconfig::allowHalfDuplex, false)
VX_CONFIG_ACCESSORS(isIPv4Enabled, setIPv4Enabled, socketconfig::ipv4Disabled, false)
VX_CONFIG_ACCESSORS(isIPv6Enabled, setIPv6Enabled, socketconfig::ipv6Disabled, false)
VX_CONFIG_ACCESSORS(isIPv4PreferredOverIPv6, setPreferIPv4OverIPv6, socketconfig::preferIPv6, false)
VX_CONFIG_ACCESSORS(isPlainOnly, setPlainOnly, socketconfig::plainOnly, true)
#undef VX_CONFIG_ACCESSORS

std::shared_ptr<void> AsyncSocket::userData() const {
    return onQueue([this] { return userData_; });
}

void AsyncSocket::setUserData(std::shared_ptr<void> userData) {
    setOnQueue(*this, socketQueue_, [userData](AsyncSocket& s) { s.userData_ = userData; });
}

// A negative timeout waits for ever.
void AsyncSocket::scheduleTimeout(platform::dispatch::DispatchTimer& timer, double timeout,
                                  void (AsyncSocket::*expired)()) {
    // A negative timeout arms nothing, and no handler is installed.
    if (timeout < 0)
        return;
    // Each timer of a socket always ends the same way: its handler is made once, not per read.
    auto& state = &timer == &sources_->readTimer    ? sources_->readTimeout
                  : &timer == &sources_->writeTimer ? sources_->writeTimeout
                                                    : sources_->otherTimeout;
    state.armed = true;
    // The handler holds only a weak reference, so a pending timer never keeps the socket alive; it
    // calls the member function given on first use.
    if (!state.made) {
        state.made = true;
        timer.setStandingHandler([weak = weak_from_this(), expired] {
            if (auto self = weak.lock())
                ((*self).*expired)();
        });
    }
    timer.schedule(timeout);
}

// The delegate answers on its own queue; the socket resumes on its queue with the extension (0 ends the
// packet).
void AsyncSocket::askForTimeoutExtension(TimeoutQuestion question, long tag, double elapsed,
                                         std::size_t bytesDone, std::function<void(double)> resume) {
    auto delegate = delegate_;
    // With no delegate queue or no delegate, the packet is resumed at once with 0, which ends it.
    if (!delegateQueue_ || delegate.expired()) {
        resume(0);
        return;
    }
    delegateQueue_->async(
        [self = shared_from_this(), delegate, question, tag, elapsed, bytesDone, resume = std::move(resume)] {
            double extension = 0;
            // If the delegate went away after the hop, the extension stays 0.
            if (auto d = delegate.lock())
                extension = ((*d).*question)(*self, tag, elapsed, bytesDone);
            // The answer hops back so that resume runs on the socket queue.
            self->socketQueue_->async([resume, extension] { resume(extension); });
        });
}

// Listening

bool AsyncSocket::acceptOnPort(std::uint16_t port, Error* error) {
    return acceptOnInterface({}, port, error);
}

int AsyncSocket::createListeningSocket(int domain, const Bytes& address, Error* error) {
    // The error is built before close(), so errno is still the one from the failing call.
    auto fail = [&](int fd, const char* reason) {
        Error e = errnoErrorWithReason(reason);
        if (fd >= 0)
            ::close(fd);
        if (error)
            *error = std::move(e);
        return -1;
    };
    int fd = ::socket(domain, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return fail(-1, "Error in socket() function");
    int flags = ::fcntl(fd, F_GETFL);
    // The listener is made non-blocking, so accept4 on a drained listener fails instead of
    // waiting.
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) < 0)
        return fail(fd, "Error enabling non-blocking IO on socket (fcntl)");
    int on = 1;
    // SO_REUSEADDR lets the port be bound again while earlier connections on it linger.
    if (::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) < 0)
        return fail(fd, "Error enabling address reuse (setsockopt)");
    // Linux maps IPv4 onto an IPv6 wildcard listener unless told not to, and then the IPv4
    // listener on the same port could not bind.
    if (domain == AF_INET6 && ::setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &on, sizeof on) < 0)
        return fail(fd, "Error enabling IPv6-only (setsockopt)");
    // address holds raw sockaddr bytes, and its size is the sockaddr's length.
    if (::bind(fd, reinterpret_cast<const sockaddr*>(address.data()),
               static_cast<socklen_t>(address.size())) < 0)
        return fail(fd, "Error in bind() function");
    if (::listen(fd, listenBacklog) < 0)
        return fail(fd, "Error in listen() function");
    return fd;
}

bool AsyncSocket::acceptOnInterface(std::string_view interface, std::uint16_t port, Error* errPtr) {
    std::string interfaceCopy(interface);
    std::optional<Error> error;
    bool result = false;
    // All checks and setup run synchronously on the socket queue; the error is copied out after
    // the queue has finished.
    socketQueue_->sync([&] {
        if (delegate_.expired()) {
            error = badConfigError("Attempting to accept without a delegate. Set a delegate first.");
            return;
        }
        if (!delegateQueue_) {
            error =
                badConfigError("Attempting to accept without a delegate queue. Set a delegate queue first.");
            return;
        }
        bool ipv4Disabled = config_ & socketconfig::ipv4Disabled;
        bool ipv6Disabled = config_ & socketconfig::ipv6Disabled;
        if (ipv4Disabled && ipv6Disabled) {
            error = badConfigError(
                "Both IPv4 and IPv6 have been disabled. Must enable at least one protocol first.");
            return;
        }
        // A socket that is already listening or connected is refused.
        if (flags_ & socketStarted) {
            error = badConfigError(
                "Attempting to accept while connected or accepting connections. Disconnect first.");
            return;
        }
        // Reads or writes queued before listening are dropped.
        readQueue_.clear();
        writeQueue_.clear();

        std::optional<Bytes> interface4, interface6;
        // Fills the IPv4 address, the IPv6 address, or both, for the interface name given and the
        // port.
        getInterfaceAddress4(&interface4, &interface6, interfaceCopy, port);
        if (!interface4 && !interface6) {
            error = badParamError(
                "Unknown interface. Specify valid interface by name (e.g. \"en1\") or IP address.");
            return;
        }
        if (ipv4Disabled && !interface6) {
            error = badParamError("IPv4 has been disabled and specified interface doesn't support IPv6.");
            return;
        }
        if (ipv6Disabled && !interface4) {
            error = badParamError("IPv6 has been disabled and specified interface doesn't support IPv4.");
            return;
        }
        // A family is used only when it is enabled and the interface has an address for it.
        bool enableIPv4 = !ipv4Disabled && interface4;
        bool enableIPv6 = !ipv6Disabled && interface6;

        Error failure;
        if (enableIPv4) {
            socket4FD_ = createListeningSocket(AF_INET, *interface4, &failure);
            if (socket4FD_ < 0) {
                socket4FD_ = -1;
                error = std::move(failure);
                return;
            }
        }
        if (enableIPv6) {
            // With port 0 the system picks a port for the IPv4 listener, and the IPv6 listener is
            // bound to that same port.
            if (enableIPv4 && port == 0) {
                // Both families on the one port the system gave the IPv4 listener.
                auto* address6 = reinterpret_cast<sockaddr_in6*>(interface6->data());
                address6->sin6_port = htons(localPortFromSocket4(socket4FD_));
            }
            socket6FD_ = createListeningSocket(AF_INET6, *interface6, &failure);
            if (socket6FD_ < 0) {
                socket6FD_ = -1;
                // If the IPv6 listener fails, the IPv4 one is closed too, so a failed call leaves
                // no listener open.
                if (socket4FD_ != -1) {
                    ::close(socket4FD_);
                    socket4FD_ = -1;
                }
                error = std::move(failure);
                return;
            }
        }
        // The watches start only once every listener is bound.
        if (socket4FD_ != -1)
            watchListener(socket4FD_, true);
        if (socket6FD_ != -1)
            watchListener(socket6FD_, false);
        flags_ |= socketStarted;
        result = true;
    });
    if (error && errPtr)
        *errPtr = std::move(*error);
    return result;
}

void AsyncSocket::watchListener(int fd, bool ipv4) {
    // One asio descriptor per family is made on first use and kept; every wait on it is one-shot
    // and is armed again below.
    auto& descriptor = ipv4 ? sources_->accept4 : sources_->accept6;
    if (!descriptor)
        descriptor = makeDescriptor(*socketQueue_, fd);
    std::weak_ptr<AsyncSocket> weak = weak_from_this();
    auto generation = sources_->generation;
    descriptor->async_wait(asio::posix::stream_descriptor::wait_read,
                           asio::bind_executor(socketQueue_->executor(), [weak, generation, fd,
                                                                          ipv4](const std::error_code& ec) {
                               auto self = weak.lock();
                               // A generation mismatch means the socket was closed after this wait
                               // was armed.
                               if (!self || ec || self->sources_->generation != generation)
                                   return;
                               // Take every pending connection; stop at the first failure.
                               AcceptResult result;
                               // Accepting continues until accept4 fails, so one readiness event
                               // drains all queued connections.
                               while ((result = self->doAccept(fd, ipv4)) == AcceptResult::accepted) {
                               }
                               // Checked again before re-arming, so a listener that was closed in
                               // the meantime is not watched again.
                               if (self->sources_->generation != generation)
                                   return;
                               // When descriptors run out, the wait is re-armed only after the
                               // backoff. Re-arming at once would wake again straight away on the
                               // still-readable listener.
                               if (result == AcceptResult::outOfDescriptors)
                                   self->sources_->acceptBackoff.schedule(
                                       acceptBackoffSeconds, [weak, generation, fd, ipv4] {
                                           auto again = weak.lock();
                                           if (again && again->sources_->generation == generation)
                                               again->watchListener(fd, ipv4);
                                       });
                               else
                                   self->watchListener(fd, ipv4);
                           }));
}

AsyncSocket::AcceptResult AsyncSocket::doAccept(int listenFD, bool ipv4) {
    sockaddr_storage peer{};
    // The address length starts at the size for the listener's family.
    socklen_t peerLength = ipv4 ? sizeof(sockaddr_in) : sizeof(sockaddr_in6);
    int fd =
        ::accept4(listenFD, reinterpret_cast<sockaddr*>(&peer), &peerLength, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) {
        // Resource exhaustion is told apart from other failures such as EAGAIN, which only means
        // the queue is empty.
        if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM)
            return AcceptResult::outOfDescriptors;
        return AcceptResult::stopped;
    }
    // Without a delegate queue, the connection is closed but counted as accepted, so the loop
    // keeps draining the listener.
    if (!delegateQueue_) {
        ::close(fd);
        return AcceptResult::accepted;
    }
    const auto* peerBytes = reinterpret_cast<const std::uint8_t*>(&peer);
    // The peer address is copied by value, as many bytes as the kernel filled, capped at the
    // storage size.
    Bytes peerAddress(peerBytes, peerBytes + std::min<std::size_t>(peerLength, sizeof peer));
    auto self = shared_from_this();
    auto delegateQueue = delegateQueue_;
    delegateQueue->async([self, delegate = delegate_, delegateQueue, fd, ipv4, peerAddress] {
        auto d = delegate.lock();
        // The delegate may choose the child's socket queue. Null makes the constructor create one.
        Queue childQueue = d ? d->newSocketQueueForConnectionFromAddress(peerAddress, *self) : nullptr;
        std::shared_ptr<AsyncSocket> accepted(new AsyncSocket(delegate, delegateQueue, childQueue));
        (ipv4 ? accepted->socket4FD_ : accepted->socket6FD_) = fd;
        accepted->flags_ = socketStarted | socketConnected;
        // Queued before the delegate hears of the socket, so its first requests find the sources.
        accepted->socketQueue_->async([weak = std::weak_ptr<AsyncSocket>(accepted), fd] {
            if (auto s = weak.lock())
                s->setupReadAndWriteSourcesForNewlyConnectedSocket(fd);
        });
        // If the delegate is gone, the accepted socket is not announced, and it is freed once its
        // queued setup task has run.
        if (d)
            d->socketDidAcceptNewSocket(*self, accepted);
    });
    return AcceptResult::accepted;
}

// Readiness of a connected descriptor

void AsyncSocket::setupReadAndWriteSourcesForNewlyConnectedSocket(int fd) {
    // Runs once, and only if the socket is still connected to the same descriptor. A socket closed
    // or set up meanwhile is left alone.
    if (!(flags_ & socketConnected) || socketFD() != fd || sources_->connection)
        return;
    sources_->connection = makeDescriptor(*socketQueue_, fd);
    socketFDBytesAvailable_ = 0;
    // Reading is watched from the start, while writes stay suspended until there is something to
    // send. The socket is assumed writable until a write finds otherwise.
    flags_ &= ~readSourceSuspended;
    flags_ |= writeSourceSuspended | socketCanAcceptBytes;
    armReadWait();
}

void AsyncSocket::armReadWait() {
    Sources& s = *sources_;
    // At most one read wait is outstanding, and none while reading is suspended.
    if (!s.connection || s.readWaitPending || (flags_ & readSourceSuspended))
        return;
    s.readWaitPending = true;
    auto generation = s.generation;
    if ((config_ & socketconfig::plainOnly) && !(flags_ & (socketSecure | startingReadTLS | tlsQueued))) {
        // A readiness wait re-registers the descriptor with the kernel each time it is armed; a read
        // the event loop makes itself leaves the registration as it is.
        partialReadBuffer_->keep(); // the inbox is read into again, maybe at once
        // The inbox is allocated on first use at InboxSize and reused for every later read.
        if (s.inbox.empty())
            s.inbox.resize(InboxSize);
        s.inboxReadPending = true;
        // The pending flags are cleared before any handling, so the armReadWait call inside can
        // arm the next read.
        auto handler = [weak = weak_from_this(), generation](const std::error_code& ec, std::size_t length) {
            auto self = weak.lock();
            if (!self || self->sources_->generation != generation)
                return;
            self->sources_->readWaitPending = false;
            self->sources_->inboxReadPending = false;
            self->handleReadEvent([&] {
                self->inboxRead(ec, length);
                // Re-arming returns early if handling suspended the read source or closed the
                // socket.
                self->armReadWait();
            });
        };
        socketQueue_->withExecutor([&](const auto& executor) {
            s.connection->async_read_some(asio::buffer(s.inbox),
                                          asio::bind_executor(executor, std::move(handler)));
        });
        return;
    }
    // TLS sockets, or those not plain-only, wait for readiness and read in readSourceEvent
    // instead.
    waitUntilReady(false, [](AsyncSocket& self) {
        self.handleReadEvent([&] {
            self.readSourceEvent();
            self.armReadWait();
        });
    });
}

// Readiness of the descriptor, for reading or writing: the handler runs on the queue unless the wait
// lapsed (closed since, or its source suspended meanwhile).
template <class F> void AsyncSocket::waitUntilReady(bool write, F onReady) {
    // The handler keeps only a weak reference and the generation, so a wait from before a close
    // does nothing.
    auto handler = [weak = weak_from_this(), generation = sources_->generation, write,
                    onReady](const std::error_code& ec) {
        auto self = weak.lock();
        if (!self || self->sources_->generation != generation)
            return;
        (write ? self->sources_->writeWaitPending : self->sources_->readWaitPending) = false;
        // An error or a suspended source drops the event without re-arming; resumeReadSource or
        // resumeWriteSource arms the next wait.
        if (ec || (self->flags_ & (write ? writeSourceSuspended : readSourceSuspended)))
            return;
        onReady(*self);
    };
    socketQueue_->withExecutor([&](const auto& executor) {
        sources_->connection->async_wait(write ? asio::posix::stream_descriptor::wait_write
                                               : asio::posix::stream_descriptor::wait_read,
                                         asio::bind_executor(executor, std::move(handler)));
    });
}

void AsyncSocket::readSourceEvent() {
    // A plain read waiting for bytes learns how much there is by reading it rather than by asking
    // first: one system call per readiness instead of two. A short read means the descriptor is
    // drained; a read of nothing, the end of the stream.
    if (currentRead_ && !(flags_ & (readsPaused | socketSecure | startingReadTLS | tlsQueued))) {
        // ReadSizeHint stands in for the unknown count, and doReadData takes it as the bytes it
        // may read.
        socketFDBytesAvailable_ = ReadSizeHint;
        doReadData();
        return;
    }
    int fd = socketFD();
    int available = 0;
    // A failed FIONREAD counts as nothing available, so the peek below decides.
    if (::ioctl(fd, FIONREAD, &available) < 0)
        available = 0;
    if (available == 0) {
        // Readiness reports can be stale (the bytes they announced were read meanwhile): only a
        // peek that finds the end of the stream, or an error, means end of file.
        char byte;
        ssize_t peeked = ::recv(fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
        // Nothing to read yet: the event is ignored, and the wait is armed again by the caller.
        if (peeked < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
            return;
        // The peek found at least one byte, so the data path runs instead of end of file.
        if (peeked > 0)
            available = static_cast<int>(peeked);
    }
    socketFDBytesAvailable_ = static_cast<std::size_t>(available);
    if (available > 0)
        doReadData();
    else
        doReadEOF();
}

void AsyncSocket::inboxRead(const std::error_code& ec, std::size_t length) {
    if (ec) {
        // A read cancelled when the socket closed is ignored.
        if (ec == asio::error::operation_aborted)
            return;
        if (ec == asio::error::eof) {
            doReadEOF();
            return;
        }
        // The asio code is put into errno so that errnoErrorWithReason reports it.
        errno = ec.value();
        closeWithError(errnoErrorWithReason("Error in read() function"));
        return;
    }
    // Bytes from the inbox join the partial-read buffer, where the read and later reads take them.
    partialReadBuffer_->appendFromInbox(sources_->inbox.data(), length);
    // A full inbox: more may wait in the descriptor, for the read to take directly.
    socketFDBytesAvailable_ = length == sources_->inbox.size() ? ReadSizeHint : 0;
    if (!currentRead_ || (flags_ & (readsPaused | startingReadTLS))) {
        // Nobody takes them yet: hold the rest in the descriptor until a read is queued.
        suspendReadSource();
        return;
    }
    doReadData();
    // The next read is armed when the next one is queued: by then the peer's next bytes are more
    // likely there, and a read that finds nothing is one system call lost.
    if (!currentRead_)
        suspendReadSource();
}

void AsyncSocket::makeDeferredCalls() {
    // A call may raise more (a read it queues may complete at once from bytes already here): they
    // join the list and are made in turn.
    for (std::size_t i = 0; i < deferredCalls_.size(); ++i) {
        // The entry is moved out before the call, so it stays valid if the call adds entries and
        // the list reallocates; the index loop reaches those new entries too.
        DeferredCall entry = std::move(deferredCalls_[i]);
        // Calls for a delegate that is gone are skipped.
        if (auto delegate = entry.delegate.lock()) {
            try {
                // An entry without a call is a plain read delivery, made with its own data and
                // tag.
                if (entry.call)
                    entry.call(*delegate, *this);
                else
                    delegate->socketDidReadData(*this, entry.data, entry.tag);
            } catch (...) {
                platform::foundation::logCurrentException("a socket's delegate");
            }
        }
    }
    // Cleared only after the loop, so entries added during it were made too.
    deferredCalls_.clear();
    deferringCalls_ = false;
}

void AsyncSocket::armWriteWait() {
    Sources& s = *sources_;
    if (!s.connection || s.writeWaitPending || (flags_ & writeSourceSuspended))
        return;
    s.writeWaitPending = true;
    waitUntilReady(true, [](AsyncSocket& self) {
        // Readiness means the kernel has room again, and doWriteData may send until it fills up.
        self.flags_ |= socketCanAcceptBytes;
        self.doWriteData();
        self.armWriteWait();
    });
}

void AsyncSocket::suspendReadSource() {
    // Only the flag is set; an outstanding wait's handler sees it and drops the event.
    flags_ |= readSourceSuspended;
}

void AsyncSocket::resumeReadSource() {
    // Re-arms only if the source was suspended, so a wait already pending is never doubled.
    if (flags_ & readSourceSuspended) {
        flags_ &= ~readSourceSuspended;
        armReadWait();
    }
}

void AsyncSocket::suspendWriteSource() {
    flags_ |= writeSourceSuspended;
}

void AsyncSocket::resumeWriteSource() {
    if (flags_ & writeSourceSuspended) {
        flags_ &= ~writeSourceSuspended;
        armWriteWait();
    }
}

// Closing

void AsyncSocket::disconnect() {
    // Waits on the socket queue, so the socket is closed when this returns; a socket that never
    // started is left alone.
    socketQueue_->sync([this] {
        if (flags_ & socketStarted)
            closeWithError(std::nullopt);
    });
}

void AsyncSocket::disconnectAfterReading() {
    setOnQueue(*this, socketQueue_, [](AsyncSocket& s) {
        if (s.flags_ & socketStarted) {
            // New reads and writes are refused from now on. maybeClose runs at once in case the
            // queue is already empty.
            s.flags_ |= forbidNewReadsWrites | disconnectAfterReads;
            s.maybeClose();
        }
    });
}

void AsyncSocket::disconnectAfterWriting() {
    setOnQueue(*this, socketQueue_, [](AsyncSocket& s) {
        if (s.flags_ & socketStarted) {
            s.flags_ |= forbidNewReadsWrites | disconnectAfterWrites;
            s.maybeClose();
        }
    });
}

void AsyncSocket::disconnectAfterReadingAndWriting() {
    setOnQueue(*this, socketQueue_, [](AsyncSocket& s) {
        if (s.flags_ & socketStarted) {
            s.flags_ |= forbidNewReadsWrites | disconnectAfterReads | disconnectAfterWrites;
            s.maybeClose();
        }
    });
}

void AsyncSocket::maybeClose() {
    bool readsDone = readQueue_.empty() && !currentRead_;
    bool writesDone = writeQueue_.empty() && !currentWrite_;
    bool shouldClose = false;
    // Example: with both flags set, the socket closes only when no read and no write is queued or
    // running. With only the write flag, pending reads are not waited for.
    if (flags_ & disconnectAfterReads)
        shouldClose = readsDone && (!(flags_ & disconnectAfterWrites) || writesDone);
    else if (flags_ & disconnectAfterWrites)
        shouldClose = writesDone;
    if (shouldClose)
        closeWithError(std::nullopt);
}

void AsyncSocket::closeWithError(std::optional<Error> error) {
    // Timers and TLS are ended before the reads and writes and their queues are dropped.
    endConnectTimeout();
    closeTLS(!error);
    endCurrentRead();
    endCurrentWrite();
    readQueue_.clear();
    writeQueue_.clear();
    partialReadBuffer_->clear();

    Sources& s = *sources_;
    // Bumping the generation makes every outstanding wait and backoff handler return without
    // acting.
    ++s.generation;
    s.acceptBackoff.cancel();
    // The descriptors are closed here, once, whichever waits were outstanding.
    for (auto* descriptor : {&s.accept4, &s.accept6, &s.connection}) {
        if (*descriptor) {
            (*descriptor)->release();
            descriptor->reset();
        }
    }
    s.readWaitPending = false;
    s.inboxReadPending = false;
    s.writeWaitPending = false;
    if (socket4FD_ != -1)
        ::close(socket4FD_);
    if (socket6FD_ != -1)
        ::close(socket6FD_);
    socket4FD_ = -1;
    socket6FD_ = -1;
    socketFDBytesAvailable_ = 0;

    // flags_ is cleared before the report, so the delegate already sees the socket as
    // disconnected; a socket that never started reports nothing.
    bool wasStarted = flags_ & socketStarted;
    flags_ = 0;
    if (wasStarted)
        notifyDelegate([error](Delegate& d, AsyncSocket& sock) { d.socketDidDisconnect(sock, error); });
}

bool AsyncSocket::isDisconnected() const {
    // Disconnected means not started, which covers both listening and connected sockets.
    return onQueue([this] { return (flags_ & socketStarted) == 0; });
}

bool AsyncSocket::isConnected() const {
    return onQueue([this] { return (flags_ & socketConnected) != 0; });
}

// Low level

void AsyncSocket::performBlock(const std::function<void()>& block) {
    socketQueue_->sync(block);
}

int AsyncSocket::socketFD() const {
    // The descriptors are read only on the socket queue; from elsewhere the answer is -1.
    if (!onSocketQueue())
        return -1;
    return socket4FD_ != -1 ? socket4FD_ : socket6FD_;
}

int AsyncSocket::socket4FD() const {
    return onSocketQueue() ? socket4FD_ : -1;
}

int AsyncSocket::socket6FD() const {
    return onSocketQueue() ? socket6FD_ : -1;
}

// Errors

namespace {

// The application's "AsyncSocket" string table may translate these texts; English otherwise.
std::string localized(std::string_view key, std::string_view english) {
    std::string text = platform::foundation::StringTable::localized(key, "AsyncSocket");
    // The table returns the key itself when it has no entry, and the English text is used then.
    return text == key ? std::string(english) : text;
}

AsyncSocket::Error socketError(std::int64_t code, std::string text) {
    return AsyncSocket::Error::make(std::string(AsyncSocket::AsyncSocketErrorDomain), code, std::move(text));
}

} // namespace

AsyncSocket::Error AsyncSocket::badConfigError(std::string text) {
    return socketError(AsyncSocketBadConfigError, std::move(text));
}
AsyncSocket::Error AsyncSocket::badParamError(std::string text) {
    return socketError(AsyncSocketBadParamError, std::move(text));
}
AsyncSocket::Error AsyncSocket::connectTimeoutError() {
    return socketError(AsyncSocketConnectTimeoutError,
                       localized("AsyncSocketConnectTimeoutError", "Attempt to connect to host timed out"));
}
AsyncSocket::Error AsyncSocket::readTimeoutError() {
    return socketError(AsyncSocketReadTimeoutError,
                       localized("AsyncSocketReadTimeoutError", "Read operation timed out"));
}
AsyncSocket::Error AsyncSocket::writeTimeoutError() {
    return socketError(AsyncSocketWriteTimeoutError,
                       localized("AsyncSocketWriteTimeoutError", "Write operation timed out"));
}
AsyncSocket::Error AsyncSocket::readMaxedOutError() {
    return socketError(AsyncSocketReadMaxedOutError, localized("AsyncSocketReadMaxedOutError",
                                                               "Read operation reached set maximum length"));
}
AsyncSocket::Error AsyncSocket::connectionClosedError() {
    return socketError(AsyncSocketClosedError,
                       localized("AsyncSocketClosedError", "Socket closed by remote peer"));
}
AsyncSocket::Error AsyncSocket::otherError(std::string text) {
    return socketError(AsyncSocketOtherError, std::move(text));
}

AsyncSocket::Error AsyncSocket::errnoError() {
    // errno is read first, before strerror or anything else can change it.
    int code = errno;
    return Error::make(std::string(POSIXErrorDomain), code, std::strerror(code));
}

AsyncSocket::Error AsyncSocket::errnoErrorWithReason(std::string reason) {
    Error error = errnoError();
    // The reason goes under failureReasonKey in userInfo, beside the errno code and its message.
    error.userInfo[std::string(failureReasonKey)] = std::move(reason);
    return error;
}

AsyncSocket::Error AsyncSocket::gaiError(int code) {
    // Resolver errors carry getaddrinfo's code and the text gai_strerror gives for it.
    return Error::make("kCFStreamErrorDomainNetDB", code, ::gai_strerror(code));
}

} // namespace vx
