#pragma once

#include "platform/dispatch/DispatchQueue.hpp"
#include "platform/foundation/Error.hpp"
#include "webserver/socket/AsyncSocketDelegate.hpp"
#include "webserver/socket/SocketData.hpp"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct sockaddr_in;
struct sockaddr_in6;

namespace vx {

class AsyncReadPacket;
class AsyncWritePacket;

// How a socket secures its connection. A client verifies the peer's certificate chain and name
// unless told not to; a server must be given its certificate and key. Files are PEM.
struct AsyncSocketTLSSettings {
    bool isServer = false;
    // Client: the name the certificate must carry. Empty: the host given to connectToHost, else
    // the connected address.
    std::string peerName;
    // Client: turning this off accepts any certificate from any peer, for this socket only.
    bool validatesCertificateChain = true;
    // Client: the certificates to trust; empty means the system's trust store.
    std::string trustedCertificatesFile;
    // Server (required) or client (optional): own certificate chain and its private key.
    std::string certificateChainFile;
    std::string privateKeyFile;
};

// A non-blocking TCP socket: listens and accepts, or carries one connection, with tagged read and
// write requests whose results reach a delegate on the delegate's queue. All state lives on the
// socket's own serial queue; public operations may be called from any thread.
//
// Sockets are shared objects: make them with create(). While listening or connected a socket stays
// usable as long as someone holds it; dropping the last reference closes it without a report.
// Delegates are held weakly: a delegate that is gone simply hears nothing.
class AsyncSocket : public std::enable_shared_from_this<AsyncSocket> {
public:
    using Error = platform::foundation::Error;
    using Queue = platform::dispatch::Queue;
    using Delegate = AsyncSocketDelegate;

    static constexpr std::string_view AsyncSocketErrorDomain = "AsyncSocketErrorDomain";
    enum AsyncSocketError : std::int64_t {
        AsyncSocketNoError = 0,
        AsyncSocketBadConfigError = 1,
        AsyncSocketBadParamError = 2,
        AsyncSocketConnectTimeoutError = 3,
        AsyncSocketReadTimeoutError = 4,
        AsyncSocketWriteTimeoutError = 5,
        AsyncSocketReadMaxedOutError = 6,
        AsyncSocketClosedError = 7,
        AsyncSocketOtherError = 8,
    };
    // POSIX errors (errno codes) carry this domain; their reason sits under failureReasonKey.
    static constexpr std::string_view POSIXErrorDomain = "NSPOSIXErrorDomain";
    static constexpr std::string_view failureReasonKey = "NSLocalizedFailureReason";

    static std::shared_ptr<AsyncSocket> create();
    static std::shared_ptr<AsyncSocket> create(Queue socketQueue);
    static std::shared_ptr<AsyncSocket> create(std::weak_ptr<Delegate> delegate, Queue delegateQueue,
                                               Queue socketQueue = nullptr);
    ~AsyncSocket();
    AsyncSocket(const AsyncSocket&) = delete;
    AsyncSocket& operator=(const AsyncSocket&) = delete;

    // Configuration. Getters wait for the socket queue; setters are queued, except the synchronous ones.
    std::weak_ptr<Delegate> delegate() const;
    void setDelegate(std::weak_ptr<Delegate> delegate);
    void synchronouslySetDelegate(std::weak_ptr<Delegate> delegate);
    Queue delegateQueue() const;
    void setDelegateQueue(Queue delegateQueue);
    void synchronouslySetDelegateQueue(Queue delegateQueue);
    void getDelegate(std::weak_ptr<Delegate>* delegate, Queue* delegateQueue) const;
    void setDelegate(std::weak_ptr<Delegate> delegate, Queue delegateQueue);
    void synchronouslySetDelegate(std::weak_ptr<Delegate> delegate, Queue delegateQueue);
    bool autoDisconnectOnClosedReadStream() const;
    void setAutoDisconnectOnClosedReadStream(bool flag);
    bool isIPv4Enabled() const;
    void setIPv4Enabled(bool flag);
    bool isIPv6Enabled() const;
    void setIPv6Enabled(bool flag);
    bool isIPv4PreferredOverIPv6() const;
    void setPreferIPv4OverIPv6(bool flag);
    // A socket that never starts TLS (startTLS is then ignored): the event loop reads for it as the
    // bytes come, which costs one system call less per exchange than waiting for readiness first.
    bool isPlainOnly() const;
    void setPlainOnly(bool flag);
    std::shared_ptr<void> userData() const;
    void setUserData(std::shared_ptr<void> userData);

    // Listening. An empty interface means every interface (both wildcard addresses); "localhost" or
    // "loopback" the loopback addresses; otherwise an interface name or numeric address, optionally
    // followed by ":port". Port 0 lets the system choose (the same port for both families).
    bool acceptOnPort(std::uint16_t port, Error* error = nullptr);
    bool acceptOnInterface(std::string_view interface, std::uint16_t port, Error* error = nullptr);

    // Reading. A negative timeout never expires. A maxLength of 0 means no maximum. Requests that
    // break a rule (offset past the buffer, zero length, empty terminator, maximum shorter than the
    // terminator), or come while the socket is not started or is draining, are dropped silently.
    void readDataWithTimeout(double timeout, long tag);
    void readDataWithTimeout(double timeout, std::shared_ptr<Bytes> buffer, std::size_t offset, long tag);
    void readDataWithTimeout(double timeout, std::shared_ptr<Bytes> buffer, std::size_t offset,
                             std::size_t maxLength, long tag);
    void readDataToLength(std::size_t length, double timeout, long tag);
    void readDataToLength(std::size_t length, double timeout, std::shared_ptr<Bytes> buffer,
                          std::size_t offset, long tag);
    void readDataToData(const Bytes& data, double timeout, long tag);
    void readDataToData(const Bytes& data, double timeout, std::shared_ptr<Bytes> buffer, std::size_t offset,
                        long tag);
    void readDataToData(const Bytes& data, double timeout, std::size_t maxLength, long tag);
    // As readDataToData, but the read also ends after a line feed that no carriage return precedes.
    void readDataToDataOrBareLineFeed(const Bytes& data, double timeout, std::size_t maxLength, long tag);
    void readDataToData(const Bytes& data, double timeout, std::shared_ptr<Bytes> buffer, std::size_t offset,
                        std::size_t maxLength, long tag);

    // Writing. The buffer is shared, not copied: leave it unchanged until the write completes.
    // Empty data is dropped silently.
    void writeData(std::shared_ptr<const Bytes> data, double timeout, long tag);
    void writeData(Bytes data, double timeout, long tag);
    // Writes `length` bytes of the regular file `fd` from `offset` with sendfile, without reading
    // them into memory; `owner` keeps the descriptor open until the write ends. Plain connections
    // only: on a secured one the write fails and the socket closes. A file that ends early closes
    // the socket too. A zero length is dropped silently.
    void writeFile(std::shared_ptr<const void> owner, int fd, std::uint64_t offset, std::uint64_t length,
                   double timeout, long tag);
    // What one sendfile call of such a write offers at most. The sockets of a queue share its thread:
    // a call that moved a whole cached file would hold the others for as long (a quarter second per
    // GiB on loopback), and a slice that fills no buffer keeps the stream flowing. Each slice the
    // kernel takes whole is followed by the next once the queue's other tasks had their turn.
    static constexpr std::uint64_t FileSliceSize = 2 << 20;

    // Outbound connect. Returns true when the attempt started; the outcome arrives as
    // socketDidConnectToHost or socketDidDisconnect. A negative timeout never expires. The
    // interface, when given, is the local address to connect from (described as for listening).
    bool connectToHost(std::string_view host, std::uint16_t port, Error* error = nullptr);
    bool connectToHost(std::string_view host, std::uint16_t port, double timeout, Error* error = nullptr);
    bool connectToHost(std::string_view host, std::uint16_t port, std::string_view interface, double timeout,
                       Error* error = nullptr);
    // The address is a socket address record (16 bytes IPv4, 28 bytes IPv6).
    bool connectToAddress(const Bytes& address, Error* error = nullptr);
    bool connectToAddress(const Bytes& address, double timeout, Error* error = nullptr);
    bool connectToAddress(const Bytes& address, std::string_view interface, double timeout,
                          Error* error = nullptr);

    // Secures the connection once the reads and writes queued before it are done; later ones go
    // through TLS. A second request, or one after a disconnect-after call, is dropped.
    void startTLS(AsyncSocketTLSSettings settings = {});

    // Closing.
    void disconnect();
    void disconnectAfterReading();
    void disconnectAfterWriting();
    void disconnectAfterReadingAndWriting();
    bool isDisconnected() const;
    bool isConnected() const;

    // Addresses (wait for the socket queue when called elsewhere).
    std::optional<std::string> connectedHost() const;
    std::uint16_t connectedPort() const;
    std::optional<std::string> localHost() const;
    std::uint16_t localPort() const;
    std::optional<Bytes> connectedAddress() const;
    std::optional<Bytes> localAddress() const;
    bool isIPv4() const;
    bool isIPv6() const;
    bool isSecure() const;

    // Per-family forms, for use on the socket queue only (inside performBlock or a delegate that
    // shares the socket queue).
    std::optional<std::string> connectedHost4() const;
    std::optional<std::string> connectedHost6() const;
    std::uint16_t connectedPort4() const;
    std::uint16_t connectedPort6() const;
    std::optional<std::string> localHost4() const;
    std::optional<std::string> localHost6() const;
    std::uint16_t localPort4() const;
    std::uint16_t localPort6() const;

    static std::optional<std::string> connectedHostFromSocket4(int fd);
    static std::optional<std::string> connectedHostFromSocket6(int fd);
    static std::uint16_t connectedPortFromSocket4(int fd);
    static std::uint16_t connectedPortFromSocket6(int fd);
    static std::optional<std::string> localHostFromSocket4(int fd);
    static std::optional<std::string> localHostFromSocket6(int fd);
    static std::uint16_t localPortFromSocket4(int fd);
    static std::uint16_t localPortFromSocket6(int fd);

    static std::string hostFromSockaddr4(const sockaddr_in& address);
    static std::string hostFromSockaddr6(const sockaddr_in6& address);
    static std::uint16_t portFromSockaddr4(const sockaddr_in& address);
    static std::uint16_t portFromSockaddr6(const sockaddr_in6& address);
    // False when the bytes are not a whole IPv4 or IPv6 socket address; either output may be null.
    static bool getHost(std::string* host, std::uint16_t* port, const Bytes& address);
    static std::optional<std::string> hostFromAddress(const Bytes& address);
    static std::uint16_t portFromAddress(const Bytes& address);

    // Resolves an interface description (see acceptOnInterface) into socket address records with
    // the port; either output may be null, an address not found stays nullopt.
    static void getInterfaceAddress4(std::optional<Bytes>* address4, std::optional<Bytes>* address6,
                                     std::string_view description, std::uint16_t port);

    // Terminators.
    static const Bytes& CRLFData();
    static const Bytes& CRData();
    static const Bytes& LFData();
    static const Bytes& ZeroData();

    // Runs the block on the socket queue and waits for it.
    void performBlock(const std::function<void()>& block);
    // Descriptors: valid only on the socket queue, -1 elsewhere.
    int socketFD() const;
    int socket4FD() const;
    int socket6FD() const;

    const Queue& socketQueue() const { return socketQueue_; }

    // Errors of this socket's kinds.
    static Error badConfigError(std::string text);
    static Error badParamError(std::string text);
    static Error connectTimeoutError();
    static Error readTimeoutError();
    static Error writeTimeoutError();
    static Error readMaxedOutError();
    static Error connectionClosedError();
    static Error otherError(std::string text);
    static Error errnoError();
    static Error errnoErrorWithReason(std::string reason);
    static Error gaiError(int code);
    static constexpr std::string_view TLSErrorDomain = "kCFStreamErrorDomainSSL";

private:
    struct Sources;
    struct PreBuffer;
    struct TLS;

    AsyncSocket(std::weak_ptr<Delegate> delegate, Queue delegateQueue, Queue socketQueue);

    bool onSocketQueue() const { return socketQueue_->isCurrent(); }
    template <class F> auto onQueue(F&& f) const;
    // Runs f(*this) at once when called on the socket queue, else queues it there.
    template <class F> void enqueueOnQueue(F&& f);
    // Queues a delegate call, call(Delegate&, AsyncSocket&), with the delegate and queue set now.
    template <class F> void notifyDelegate(F&& call);

    // Listening and accepting.
    int createListeningSocket(int domain, const Bytes& address, Error* error);
    void watchListener(int fd, bool ipv4);
    enum class AcceptResult { accepted, stopped, outOfDescriptors };
    AcceptResult doAccept(int listenFD, bool ipv4);
    void setupReadAndWriteSourcesForNewlyConnectedSocket(int fd);

    // Readiness sources of the connected descriptor.
    void suspendReadSource();
    void resumeReadSource();
    void suspendWriteSource();
    void resumeWriteSource();
    void armReadWait();
    void readSourceEvent();
    // What the event loop read into the inbox of a plain-only socket.
    void inboxRead(const std::error_code& ec, std::size_t length);
    void armWriteWait();
    template <class F> void waitUntilReady(bool write, F onReady);

    // Reading.
    void queueRead(std::shared_ptr<AsyncReadPacket> packet);
    void maybeDequeueRead();
    void doReadData();
    void doReadEOF();
    void completeCurrentRead();
    void endCurrentRead();
    void doReadTimeout();
    void doReadTimeoutWithExtension(double extension, const std::shared_ptr<AsyncReadPacket>& packet);

    // Writing.
    void queueWrite(std::shared_ptr<AsyncWritePacket> packet);
    void maybeDequeueWrite();
    void doWriteData();
    void completeCurrentWrite();
    void endCurrentWrite();
    void doWriteTimeout();
    void doWriteTimeoutWithExtension(double extension, const std::shared_ptr<AsyncWritePacket>& packet);

    // Timeouts shared by reads and writes.
    using TimeoutQuestion = double (Delegate::*)(AsyncSocket&, long, double, std::size_t);
    void scheduleTimeout(platform::dispatch::DispatchTimer& timer, double timeout,
                         void (AsyncSocket::*expired)());
    void askForTimeoutExtension(TimeoutQuestion question, long tag, double elapsed, std::size_t bytesDone,
                                std::function<void(double)> resume);

    // Outbound connect.
    bool preConnectWithInterface(std::string_view interface, Error* error);
    void lookupFinished(int index, std::optional<Bytes> address4, std::optional<Bytes> address6, int gaiCode);
    bool connectWithAddress4(const std::optional<Bytes>& address4, const std::optional<Bytes>& address6,
                             Error* error);
    void connectWaitFinished(int index);
    void didConnect(int index);
    void didNotConnect(int index, Error error);
    void doConnectTimeout();
    void endConnectTimeout();

    // TLS.
    void maybeStartTLS();
    void continueSSLHandshake();
    void waitForHandshake(bool write);
    void finishSSLHandshake();
    void abortSSLHandshake(Error error);
    // Moves decrypted bytes into the pre-buffer; false on a fatal error (closed meanwhile).
    bool flushSSLBuffers();
    long writeSecure(const std::uint8_t* data, std::size_t length, bool* waiting,
                     std::optional<Error>* error);
    void closeTLS(bool orderly);

    // Closing.
    void maybeClose();
    void closeWithError(std::optional<Error> error);

    // Delegate calls raised while the socket handles bytes it read, for a delegate on the socket's
    // own queue: made as soon as that handling is over, in order, rather than each costing a task.
    struct DeferredCall {
        std::weak_ptr<Delegate> delegate;
        std::function<void(Delegate&, AsyncSocket&)> call; // none for a read's report:
        SocketData data;
        long tag = 0;
    };
    bool defersCalls() const {
        return deferringCalls_ && callsQueued_ == 0 && delegateQueue_ == socketQueue_;
    }
    template <class F> void handleReadEvent(F&& handle);
    void makeDeferredCalls();

    // On a queue with a thread of its own, the sockets' write flushes and "written" calls of one
    // turn of its loop are made by one task rather than a task each, in the order they were asked.
    bool gathersTurnWork() const { return socketQueue_->hasOwnThread() && delegateQueue_ == socketQueue_; }
    void gatherTurnWork(bool flush, long tag);
    static void makeGatheredTurnWork();

    std::uint32_t flags_ = 0;
    std::uint16_t config_ = 0;
    bool writeFlushPending_ = false; // a task to dequeue the writes taken on the queue is queued
    bool deferringCalls_ = false;
    // Delegate calls queued as tasks on the socket's own queue and not yet made: while there are
    // any, later calls queue behind them too, so the delegate hears everything in order.
    std::size_t callsQueued_ = 0;
    // Of these, those queued as tasks of their own: a call gathered for the loop's turn would
    // overtake them.
    std::size_t callsPosted_ = 0;
    std::vector<DeferredCall> deferredCalls_;
    std::weak_ptr<Delegate> delegate_;
    Queue delegateQueue_;
    int socket4FD_ = -1;
    int socket6FD_ = -1;
    int connectIndex_ = 0;
    std::optional<Bytes> connectInterface4_;
    std::optional<Bytes> connectInterface6_;
    std::string connectHost_; // the name given to connectToHost, for certificate checks
    Queue socketQueue_;
    std::unique_ptr<Sources> sources_;
    // First in, first out, for packets that mostly come one at a time: the front is the first slot
    // again whenever the queue empties, so a connection's next packet lands where its last one did,
    // where a deque moves on through its blocks and frees and takes one every few dozen packets.
    template <class T> class PacketQueue {
    public:
        bool empty() const { return head_ == items_.size(); }
        T& front() { return items_[head_]; }
        void push_back(T item) { items_.push_back(std::move(item)); }
        void pop_front() {
            items_[head_++] = T();
            if (head_ == items_.size()) {
                clear();
            } else if (head_ >= 64 && head_ * 2 >= items_.size()) {
                // A queue that never empties keeps only what it still holds.
                items_.erase(items_.begin(), items_.begin() + static_cast<std::ptrdiff_t>(head_));
                head_ = 0;
            }
        }
        void clear() {
            items_.clear();
            head_ = 0;
        }

    private:
        std::vector<T> items_;
        std::size_t head_ = 0;
    };
    PacketQueue<std::shared_ptr<AsyncReadPacket>> readQueue_;
    PacketQueue<std::shared_ptr<AsyncWritePacket>> writeQueue_;
    std::shared_ptr<AsyncReadPacket> currentRead_;
    // The last term read's packet, taken again by the next line-or-head read asked for on the
    // socket's queue once nothing else holds it: a connection reads one request head after another,
    // and each read then costs no allocation.
    std::shared_ptr<AsyncReadPacket> spareReadPacket_;
    std::shared_ptr<AsyncWritePacket> currentWrite_;
    // Likewise the last write of bytes, for the next one asked for on the socket's queue.
    std::shared_ptr<AsyncWritePacket> spareWritePacket_;
    // Bytes the descriptor may hold: an upper bound to read towards, never a count asked for.
    std::size_t socketFDBytesAvailable_ = 0;
    static constexpr std::size_t ReadSizeHint = 1 << 20;
    // A term read (a head, a line) takes at most this much per system call, so that a small head
    // does not prepare a large buffer.
    static constexpr std::size_t TermReadSize = 4096;
    // What the event loop reads at once for a plain-only socket: a request's head; the rest of an
    // upload goes straight into its read.
    static constexpr std::size_t InboxSize = 4096;
    std::unique_ptr<PreBuffer> partialReadBuffer_;
    std::unique_ptr<TLS> tls_;
    std::shared_ptr<void> userData_;
};

} // namespace vx
