/*
 * Starts outgoing TCP connections, either to a host name resolved on a detached thread or to a
 * ready-made address blob. Both paths validate the setup in preConnectWithInterface on the socket
 * queue, mark the socket started and arm the connect timer. connectWithAddress4 then opens a
 * non-blocking descriptor, optionally binds it to an interface address, and waits for it to become
 * writable. Each asynchronous step carries the connectIndex_ it began under, and endConnectTimeout
 * increments that counter, so results from an abandoned attempt are dropped. On success,
 * didConnect notifies the delegate and hands the descriptor to the read and write sources.
 */
#include "webserver/socket/AsyncSocket.hpp"
#include "webserver/socket/AsyncSocketInternal.hpp"

#include <asio/bind_executor.hpp>

#include <cerrno>
#include <cstring>
#include <string>
#include <thread>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace vx {

using namespace socketflags;

namespace {

// Callers first check that the blob holds at least a sockaddr_in, which covers the family field.
int familyOf(const Bytes& address) {
    sa_family_t family;
    std::memcpy(&family, address.data() + offsetof(sockaddr, sa_family), sizeof family);
    return family;
}

// gaiCode is 0 on success. Otherwise it holds a getaddrinfo error code and both addresses are
// empty.
struct LookupResult {
    std::optional<Bytes> address4;
    std::optional<Bytes> address6;
    int gaiCode = 0;
};

// Blocking: runs on a thread of its own, never on a queue.
LookupResult lookUp(const std::string& host, std::uint16_t port) {
    LookupResult result;
    // "localhost" and "loopback" skip the resolver and yield both loopback addresses.
    if (host == "localhost" || host == "loopback") {
        result.address4 = ipv4Address(INADDR_LOOPBACK, port);
        result.address6 = ipv6Address(in6addr_loopback, port);
        return result;
    }
    addrinfo hints{};
    // AF_UNSPEC asks for both families in one call. The port is passed as a decimal service
    // string, so every result already carries it.
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = IPPROTO_TCP;
    addrinfo* list = nullptr;
    std::string service = std::to_string(port);
    int code = ::getaddrinfo(host.c_str(), service.c_str(), &hints, &list);
    if (code != 0) {
        result.gaiCode = code;
        return result;
    }
    for (addrinfo* ai = list; ai; ai = ai->ai_next) {
        const auto* p = reinterpret_cast<const std::uint8_t*>(ai->ai_addr);
        // Keeps only the first address of each family, and only entries of the exact structure
        // size, so later code can copy them as whole sockaddr_in or sockaddr_in6 values.
        if (ai->ai_family == AF_INET && !result.address4 && ai->ai_addrlen == sizeof(sockaddr_in))
            result.address4 = Bytes(p, p + ai->ai_addrlen);
        else if (ai->ai_family == AF_INET6 && !result.address6 && ai->ai_addrlen == sizeof(sockaddr_in6))
            result.address6 = Bytes(p, p + ai->ai_addrlen);
    }
    ::freeaddrinfo(list);
    // A successful call that produced no usable entry is still reported as a failure, with
    // EAI_FAIL.
    if (!result.address4 && !result.address6)
        result.gaiCode = EAI_FAIL;
    return result;
}

} // namespace

// Without a timeout argument, -1 is passed on to scheduleTimeout.
bool AsyncSocket::connectToHost(std::string_view host, std::uint16_t port, Error* error) {
    return connectToHost(host, port, {}, -1, error);
}

bool AsyncSocket::connectToHost(std::string_view host, std::uint16_t port, double timeout, Error* error) {
    return connectToHost(host, port, {}, timeout, error);
}

bool AsyncSocket::connectToHost(std::string_view host, std::uint16_t port, std::string_view interface,
                                double timeout, Error* errPtr) {
    // The lookup thread captures hostCopy by value, so it owns its host string no matter what
    // happens to the caller's view.
    std::string hostCopy(host);
    std::string interfaceCopy(interface);
    std::optional<Error> error;
    bool result = false;
    socketQueue_->sync([&] {
        if (hostCopy.empty()) {
            error = badParamError(
                "Invalid host parameter (nil or \"\"). Should be a domain name or IP address string.");
            return;
        }
        Error failure;
        if (!preConnectWithInterface(interfaceCopy, &failure)) {
            error = std::move(failure);
            return;
        }
        // Because the socket is marked started before the lookup ends, a second connect fails in
        // preConnectWithInterface until the socket is reset.
        flags_ |= socketStarted;
        connectHost_ = hostCopy;

        std::weak_ptr<AsyncSocket> weak = weak_from_this();
        // The thread holds only a weak pointer and the queue, so it does not keep the socket
        // alive. The captured index lets lookupFinished ignore a result once a timeout or close
        // has moved connectIndex_ on.
        std::thread([weak, queue = socketQueue_, index = connectIndex_, hostCopy, port] {
            LookupResult found = lookUp(hostCopy, port);
            queue->async([weak, index, found = std::move(found)] {
                if (auto self = weak.lock())
                    self->lookupFinished(index, found.address4, found.address6, found.gaiCode);
            });
        }).detach();

        // The timer starts now, so the DNS lookup time counts against the timeout.
        scheduleTimeout(sources_->connectTimer, timeout, &AsyncSocket::doConnectTimeout);
        result = true;
    });
    // errPtr may be null and is written only on failure.
    if (error && errPtr)
        *errPtr = std::move(*error);
    return result;
}

bool AsyncSocket::connectToAddress(const Bytes& address, Error* error) {
    return connectToAddress(address, {}, -1, error);
}

bool AsyncSocket::connectToAddress(const Bytes& address, double timeout, Error* error) {
    return connectToAddress(address, {}, timeout, error);
}

bool AsyncSocket::connectToAddress(const Bytes& address, std::string_view interface, double timeout,
                                   Error* errPtr) {
    Bytes addressCopy(address);
    std::string interfaceCopy(interface);
    std::optional<Error> error;
    bool result = false;
    socketQueue_->sync([&] {
        std::optional<Bytes> address4, address6;
        // Only the exact size for the stated family is accepted. An AF_INET blob of sockaddr_in6
        // size, or an AF_INET6 blob of sockaddr_in size, is rejected as invalid.
        if (addressCopy.size() >= sizeof(sockaddr_in)) {
            int family = familyOf(addressCopy);
            if (family == AF_INET6 && addressCopy.size() == sizeof(sockaddr_in6))
                address6 = addressCopy;
            else if (family == AF_INET && addressCopy.size() == sizeof(sockaddr_in))
                address4 = addressCopy;
        }
        if (!address4 && !address6) {
            error = badParamError("A valid IPv4 or IPv6 address was not given");
            return;
        }
        if (address4 && (config_ & socketconfig::ipv4Disabled)) {
            error = badParamError("IPv4 has been disabled and an IPv4 address was passed.");
            return;
        }
        if (address6 && (config_ & socketconfig::ipv6Disabled)) {
            error = badParamError("IPv6 has been disabled and an IPv6 address was passed.");
            return;
        }
        Error failure;
        if (!preConnectWithInterface(interfaceCopy, &failure)) {
            error = std::move(failure);
            return;
        }
        // On failure, the interface addresses stored by preConnectWithInterface are dropped, and
        // socketStarted stays unset so a new attempt is allowed.
        if (!connectWithAddress4(address4, address6, &failure)) {
            connectInterface4_.reset();
            connectInterface6_.reset();
            error = std::move(failure);
            return;
        }
        flags_ |= socketStarted;
        // A connect by address keeps no host name.
        connectHost_.clear();
        scheduleTimeout(sources_->connectTimer, timeout, &AsyncSocket::doConnectTimeout);
        result = true;
    });
    if (error && errPtr)
        *errPtr = std::move(*error);
    return result;
}

// Reports the first problem in this order: no delegate, no delegate queue, already started, both
// families disabled, then the interface checks. Only after every check passes are the bind
// addresses stored and the pending reads and writes discarded.
bool AsyncSocket::preConnectWithInterface(std::string_view interface, Error* error) {
    auto fail = [&](Error e) {
        *error = std::move(e);
        return false;
    };
    if (delegate_.expired())
        return fail(badConfigError("Attempting to connect without a delegate. Set a delegate first."));
    if (!delegateQueue_)
        return fail(
            badConfigError("Attempting to connect without a delegate queue. Set a delegate queue first."));
    if (flags_ & socketStarted)
        return fail(badConfigError(
            "Attempting to connect while connected or accepting connections. Disconnect first."));
    bool ipv4Disabled = config_ & socketconfig::ipv4Disabled;
    bool ipv6Disabled = config_ & socketconfig::ipv6Disabled;
    if (ipv4Disabled && ipv6Disabled)
        return fail(badConfigError(
            "Both IPv4 and IPv6 have been disabled. Must enable at least one protocol first."));
    if (!interface.empty()) {
        std::optional<Bytes> interface4, interface6;
        // Passing port 0 lets a port in the description, such as "en1:5000", fix the local port.
        getInterfaceAddress4(&interface4, &interface6, interface, 0);
        if (!interface4 && !interface6)
            return fail(badParamError(
                "Unknown interface. Specify valid interface by name (e.g. \"en1\") or IP address."));
        if (ipv4Disabled && !interface6)
            return fail(
                badParamError("IPv4 has been disabled and specified interface doesn't support IPv6."));
        if (ipv6Disabled && !interface4)
            return fail(
                badParamError("IPv6 has been disabled and specified interface doesn't support IPv4."));
        connectInterface4_ = std::move(interface4);
        connectInterface6_ = std::move(interface6);
    }
    readQueue_.clear();
    writeQueue_.clear();
    return true;
}

void AsyncSocket::lookupFinished(int index, std::optional<Bytes> address4, std::optional<Bytes> address6,
                                 int gaiCode) {
    if (index != connectIndex_) // abandoned: timed out or closed meanwhile
        return;
    // On a resolver failure, endConnectTimeout runs before the close, so the timer is cancelled
    // and the index moves on.
    if (gaiCode != 0) {
        endConnectTimeout();
        closeWithError(gaiError(gaiCode));
        return;
    }
    if (config_ & socketconfig::ipv4Disabled && !address6) {
        closeWithError(otherError("IPv4 has been disabled and DNS lookup found no IPv6 address."));
        return;
    }
    if (config_ & socketconfig::ipv6Disabled && !address4) {
        closeWithError(otherError("IPv6 has been disabled and DNS lookup found no IPv4 address."));
        return;
    }
    // Dropping the disabled family leaves connectWithAddress4 with allowed addresses only. The two
    // checks above guarantee that at least one remains.
    if (config_ & socketconfig::ipv4Disabled)
        address4.reset();
    if (config_ & socketconfig::ipv6Disabled)
        address6.reset();
    Error error;
    if (!connectWithAddress4(address4, address6, &error))
        closeWithError(std::move(error));
}

bool AsyncSocket::connectWithAddress4(const std::optional<Bytes>& address4,
                                      const std::optional<Bytes>& address6, Error* error) {
    // IPv6 is used when an IPv6 address exists and preferIPv6 is set, or when there is no IPv4
    // address. With both addresses and no preference, IPv4 wins. The bind address is taken from
    // the same family.
    bool useIPv6 = (address6 && (config_ & socketconfig::preferIPv6)) || !address4;
    const Bytes& address = useIPv6 ? *address6 : *address4;
    const std::optional<Bytes>& interface = useIPv6 ? connectInterface6_ : connectInterface4_;

    // SOCK_NONBLOCK makes connect return at once. SOCK_CLOEXEC keeps the descriptor out of child
    // processes started by exec.
    int fd = ::socket(useIPv6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) {
        *error = errnoErrorWithReason("Error in socket() function");
        return false;
    }
    if (interface) {
        // SO_REUSEADDR is set only when the interface address carries a fixed port, letting that
        // local port be bound again while an earlier connection on it lingers.
        if (portFromAddress(*interface) != 0) {
            int on = 1;
            ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        }
        if (::bind(fd, reinterpret_cast<const sockaddr*>(interface->data()),
                   static_cast<socklen_t>(interface->size())) < 0) {
            *error = errnoErrorWithReason("Error in bind() function");
            ::close(fd);
            return false;
        }
    }
    (useIPv6 ? socket6FD_ : socket4FD_) = fd;

    // The descriptor stays non-blocking: the connect completes when it turns writable.
    int index = connectIndex_;
    // This index is what didNotConnect and connectWaitFinished compare against connectIndex_.
    int result;
    // Retries only when a signal interrupts the call.
    do
        result = ::connect(fd, reinterpret_cast<const sockaddr*>(address.data()),
                           static_cast<socklen_t>(address.size()));
    while (result < 0 && errno == EINTR);
    std::weak_ptr<AsyncSocket> weak = weak_from_this();
    // An immediate failure still returns true. The error reaches the socket later through
    // didNotConnect on the queue, after the current queue block has finished. EINPROGRESS and
    // immediate success both go on to the writability wait.
    if (result < 0 && errno != EINPROGRESS) {
        Error failure = errnoErrorWithReason("Error in connect() function");
        socketQueue_->async([weak, index, failure] {
            if (auto self = weak.lock())
                self->didNotConnect(index, failure);
        });
        return true;
    }
    // The wait's own error code is ignored, because connectWaitFinished reads the real outcome
    // from SO_ERROR.
    sources_->connection = makeDescriptor(*socketQueue_, fd);
    sources_->connection->async_wait(
        asio::posix::stream_descriptor::wait_write,
        asio::bind_executor(socketQueue_->executor(), [weak, index](const std::error_code&) {
            if (auto self = weak.lock())
                self->connectWaitFinished(index);
        }));
    return true;
}

void AsyncSocket::connectWaitFinished(int index) {
    if (index != connectIndex_)
        return;
    int fd = socketFD();
    int soError = 0;
    socklen_t length = sizeof soError;
    // If getsockopt itself fails, its errno is treated as the connect error.
    if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &soError, &length) < 0)
        soError = errno;
    if (soError != 0) {
        // errno is set so the error built next describes the connect failure.
        errno = soError;
        didNotConnect(index, errnoErrorWithReason("Error in connect() function"));
        return;
    }
    didConnect(index);
}

void AsyncSocket::didConnect(int index) {
    if (index != connectIndex_)
        return;
    // endConnectTimeout cancels the timer and increments connectIndex_, so late callbacks from
    // this attempt have no effect.
    flags_ |= socketConnected;
    endConnectTimeout();

    // Tries the IPv4 peer text, then IPv6, then an empty string.
    std::string host = connectedHost4().value_or(connectedHost6().value_or(""));
    std::uint16_t port = socket4FD_ != -1 ? connectedPort4() : connectedPort6();
    notifyDelegate([host, port](Delegate& d, AsyncSocket& s) { d.socketDidConnectToHost(s, host, port); });

    // The wait used for connecting hands the descriptor over to the readiness sources.
    int fd = socketFD();
    // release gives up the wait object's hold on the descriptor without closing it, so the fd
    // stays open for the new sources.
    if (sources_->connection) {
        sources_->connection->release();
        sources_->connection.reset();
    }
    setupReadAndWriteSourcesForNewlyConnectedSocket(fd);
    // Requests queued while connecting start now.
    maybeDequeueRead();
    maybeDequeueWrite();
}

void AsyncSocket::didNotConnect(int index, Error error) {
    // A failure from an abandoned attempt is ignored, so it cannot close a newer connection.
    if (index != connectIndex_)
        return;
    endConnectTimeout();
    closeWithError(std::move(error));
}

// Runs when the connect timer fires. Incrementing the index first makes any pending lookup or wait
// discard its result.
void AsyncSocket::doConnectTimeout() {
    endConnectTimeout();
    closeWithError(connectTimeoutError());
}

// Shared end of every attempt. After this, no callback carrying the old index acts, and the
// interface bind addresses are forgotten.
void AsyncSocket::endConnectTimeout() {
    sources_->connectTimer.cancel();
    ++connectIndex_;
    connectInterface4_.reset();
    connectInterface6_.reset();
}

} // namespace vx
