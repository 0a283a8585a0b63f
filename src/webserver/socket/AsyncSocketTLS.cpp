/*
 * Runs TLS over the connected descriptor with OpenSSL. A custom BIO sends and receives on the raw
 * descriptor, and TLS::setUp builds the context and session from the settings. startTLS queues one
 * marker packet on each of the read and write queues. When both sides reach their marker,
 * maybeStartTLS sets up the session and continueSSLHandshake drives SSL_do_handshake through
 * readiness waits. finishSSLHandshake then marks the socket secure and restarts both queues;
 * afterwards flushSSLBuffers decrypts into the pre-buffer, writeSecure encrypts outgoing bytes,
 * and closeTLS frees the session.
 */
#include "webserver/socket/AsyncReadPacket.hpp"
#include "webserver/socket/AsyncSocket.hpp"
#include "webserver/socket/AsyncSocketInternal.hpp"

#include <asio/bind_executor.hpp>

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>

#include <arpa/inet.h>
#include <sys/socket.h>

// TLS runs over the connected descriptor itself: the handshake is driven by readiness waits on
// the socket queue, and afterwards the ordinary read and write steps go through the session.
// No extra thread is needed since every step is non-blocking.

namespace vx {

using namespace socketflags;

namespace {

// Socket I/O for the TLS session, with MSG_NOSIGNAL so a vanished peer never raises SIGPIPE.
int bioFD(BIO* bio) {
    // setUp stores the descriptor as an integer in the BIO's data pointer; this turns it back.
    return static_cast<int>(reinterpret_cast<std::intptr_t>(BIO_get_data(bio)));
}

// The retry flags are cleared on every call and set again only for EAGAIN, so that SSL_get_error
// reports a want-write rather than a failure.
int bioWrite(BIO* bio, const char* in, int length) {
    BIO_clear_retry_flags(bio);
    ssize_t n;
    do
        n = ::send(bioFD(bio), in, static_cast<std::size_t>(length), MSG_NOSIGNAL);
    while (n < 0 && errno == EINTR);
    if (n < 0) {
        if (errno == EAGAIN || errno == EWOULDBLOCK)
            BIO_set_retry_write(bio);
        return -1;
    }
    return static_cast<int>(n);
}

int bioRead(BIO* bio, char* out, int length) {
    BIO_clear_retry_flags(bio);
    ssize_t n;
    do
        n = ::recv(bioFD(bio), out, static_cast<std::size_t>(length), 0);
    while (n < 0 && errno == EINTR);
    if (n < 0) {
        if (errno == EAGAIN || errno == EWOULDBLOCK)
            BIO_set_retry_read(bio);
        return -1;
    }
    return static_cast<int>(n);
}

// Only flush is acknowledged; every other control request gets 0.
long bioCtrl(BIO*, int command, long, void*) {
    return command == BIO_CTRL_FLUSH ? 1 : 0;
}

// The BIO is marked initialised at once; setUp attaches the descriptor afterwards with
// BIO_set_data.
int bioCreate(BIO* bio) {
    BIO_set_init(bio, 1);
    return 1;
}

BIO_METHOD* socketBIOMethod() {
    // The method table is built once, with thread-safe static initialisation, and shared by every
    // session for the program's life.
    static BIO_METHOD* method = [] {
        BIO_METHOD* m = BIO_meth_new(BIO_get_new_index() | BIO_TYPE_SOURCE_SINK, "AsyncSocket");
        BIO_meth_set_write(m, bioWrite);
        BIO_meth_set_read(m, bioRead);
        BIO_meth_set_ctrl(m, bioCtrl);
        BIO_meth_set_create(m, bioCreate);
        return m;
    }();
    return method;
}

// An IP literal gets no SNI name and is verified as an address rather than a host name; see setUp.
bool isIPLiteral(const std::string& name) {
    in6_addr scratch;
    return ::inet_pton(AF_INET, name.c_str(), &scratch) == 1 ||
           ::inet_pton(AF_INET6, name.c_str(), &scratch) == 1;
}

// The error of a failed TLS call. Only library texts are used: nothing of the keys or data.
AsyncSocket::Error tlsError(SSL* ssl) {
    // A failed certificate check is reported with its verify code. Otherwise the error comes from
    // the last queued library error, or a generic text when there is none, and the queue is
    // emptied so later calls see no stale error.
    long verify = ssl ? SSL_get_verify_result(ssl) : X509_V_OK;
    if (verify != X509_V_OK)
        return AsyncSocket::Error::make(std::string(AsyncSocket::TLSErrorDomain), verify,
                                        X509_verify_cert_error_string(verify));
    unsigned long code = ERR_peek_last_error();
    char text[256] = "TLS failure";
    if (code != 0)
        ERR_error_string_n(code, text, sizeof text);
    ERR_clear_error();
    return AsyncSocket::Error::make(std::string(AsyncSocket::TLSErrorDomain),
                                    static_cast<std::int64_t>(ERR_GET_REASON(code)), text);
}

} // namespace

AsyncSocket::TLS::~TLS() {
    if (session)
        SSL_free(session);
    if (context)
        SSL_CTX_free(context);
}

bool AsyncSocket::TLS::setUp(const AsyncSocketTLSSettings& settings, int fd, const std::string& peerName,
                             std::string* reason) {
    context = SSL_CTX_new(settings.isServer ? TLS_server_method() : TLS_client_method());
    if (!context) {
        *reason = "Error creating the TLS context";
        return false;
    }
    // The minimum protocol is TLS 1.2 and renegotiation is off. Partial writes and moving write
    // buffers let writeSecure accept short writes and retry from a different pointer.
    SSL_CTX_set_min_proto_version(context, TLS1_2_VERSION);
    SSL_CTX_set_options(context, SSL_OP_NO_RENEGOTIATION);
    SSL_CTX_set_mode(context, SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);

    // A server never falls back to a key of its own: its settings must name one.
    if (settings.isServer && (settings.certificateChainFile.empty() || settings.privateKeyFile.empty())) {
        *reason = "A TLS server needs a certificate and a private key in its settings";
        return false;
    }
    if (!settings.certificateChainFile.empty() &&
        SSL_CTX_use_certificate_chain_file(context, settings.certificateChainFile.c_str()) != 1) {
        *reason = "Error loading the TLS certificate";
        return false;
    }
    if (!settings.privateKeyFile.empty() &&
        (SSL_CTX_use_PrivateKey_file(context, settings.privateKeyFile.c_str(), SSL_FILETYPE_PEM) != 1 ||
         SSL_CTX_check_private_key(context) != 1)) {
        *reason = "Error loading the TLS private key";
        return false;
    }
    // Only a client verifies its peer; a server sets SSL_VERIFY_NONE and asks for no client
    // certificate. Trusted roots come from the given file or the library's default paths.
    bool verify = !settings.isServer && settings.validatesCertificateChain;
    if (verify) {
        bool loaded = settings.trustedCertificatesFile.empty()
                          ? SSL_CTX_set_default_verify_paths(context) == 1
                          : SSL_CTX_load_verify_locations(context, settings.trustedCertificatesFile.c_str(),
                                                          nullptr) == 1;
        if (!loaded) {
            *reason = "Error loading the trusted TLS certificates";
            return false;
        }
        SSL_CTX_set_verify(context, SSL_VERIFY_PEER, nullptr);
    } else {
        SSL_CTX_set_verify(context, SSL_VERIFY_NONE, nullptr);
    }

    session = SSL_new(context);
    BIO* bio = session ? BIO_new(socketBIOMethod()) : nullptr;
    if (!bio) {
        *reason = "Error creating the TLS session";
        return false;
    }
    // One BIO serves both directions, and SSL_set_bio hands it to the session, which frees it with
    // the session.
    BIO_set_data(bio, reinterpret_cast<void*>(static_cast<std::intptr_t>(fd)));
    SSL_set_bio(session, bio, bio);
    if (settings.isServer) {
        SSL_set_accept_state(session);
        return true;
    }
    SSL_set_connect_state(session);
    bool literal = isIPLiteral(peerName);
    // SNI is sent only for host names, never for an empty name or an IP literal.
    if (!peerName.empty() && !literal)
        SSL_set_tlsext_host_name(session, peerName.c_str());
    if (verify) {
        if (peerName.empty()) {
            *reason = "No peer name to check the TLS certificate against";
            return false;
        }
        X509_VERIFY_PARAM* param = SSL_get0_param(session);
        X509_VERIFY_PARAM_set_hostflags(param, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
        // Verification matches an IP literal as an address and any other name as a host, with no
        // partial wildcards allowed.
        int set = literal ? X509_VERIFY_PARAM_set1_ip_asc(param, peerName.c_str())
                          : X509_VERIFY_PARAM_set1_host(param, peerName.c_str(), peerName.size());
        if (set != 1) {
            *reason = "Invalid peer name for the TLS certificate check";
            return false;
        }
    }
    return true;
}

void AsyncSocket::startTLS(AsyncSocketTLSSettings settings) {
    auto special = std::make_shared<AsyncSpecialPacket>();
    special->tlsSettings = std::make_shared<const AsyncSocketTLSSettings>(std::move(settings));
    // Settings are shared by both markers. The markers go after anything already queued, so
    // earlier reads and writes still run in plain text. tlsQueued makes a repeated call a no-op,
    // and plainOnly turns startTLS off entirely.
    enqueueOnQueue([special](AsyncSocket& self) {
        std::uint32_t f = self.flags_;
        if (!(f & socketStarted) || (f & forbidNewReadsWrites) || (f & tlsQueued) ||
            (self.config_ & socketconfig::plainOnly))
            return;
        auto read = std::make_shared<AsyncReadPacket>(nullptr, 0, 0, -1.0, 0, std::nullopt, 0);
        read->special = special;
        auto write = std::make_shared<AsyncWritePacket>(nullptr, -1.0, 0);
        write->special = special;
        self.readQueue_.push_back(read);
        self.writeQueue_.push_back(write);
        self.flags_ |= tlsQueued;
        self.maybeDequeueRead();
        self.maybeDequeueWrite();
    });
}

void AsyncSocket::maybeStartTLS() {
    if (!(flags_ & startingReadTLS) || !(flags_ & startingWriteTLS))
        return;
    // Bytes already in the pre-buffer would be handshake bytes taken as plain data, so the
    // transition is refused.
    if (!partialReadBuffer_->empty()) {
        closeWithError(otherError("Invalid TLS transition. Handshake has already been read from socket."));
        return;
    }
    // Sources are suspended and the cached availability dropped, so that from here on only
    // handshake waits touch the descriptor.
    suspendReadSource();
    suspendWriteSource();
    socketFDBytesAvailable_ = 0;
    flags_ &= ~(socketCanAcceptBytes | secureSocketHasBytesAvailable);

    if (!currentRead_ || !currentRead_->special || !currentWrite_ || !currentWrite_->special) {
        closeWithError(otherError(!currentRead_ || !currentRead_->special
                                      ? "Invalid read packet for startTLS"
                                      : "Invalid write packet for startTLS"));
        return;
    }
    const AsyncSocketTLSSettings& settings = *currentRead_->special->tlsSettings;
    std::string peerName = settings.peerName;
    // With no peer name in the settings, the name falls back to the host that was connected to,
    // then the IPv4 address, then the IPv6 address, or else stays empty.
    if (peerName.empty())
        peerName = !connectHost_.empty()
                       ? connectHost_
                       : connectedHost4().value_or(connectedHost6().value_or(std::string()));
    auto tls = std::make_unique<TLS>();
    std::string reason;
    // On failure, the queued OpenSSL errors are cleared, and the half-built TLS object is freed
    // when it goes out of scope.
    if (!tls->setUp(settings, socketFD(), peerName, &reason)) {
        ERR_clear_error();
        closeWithError(otherError(reason));
        return;
    }
    tls_ = std::move(tls);
    continueSSLHandshake();
}

void AsyncSocket::continueSSLHandshake() {
    // A stale wait completing after a close or after the handshake has finished does nothing.
    if (!tls_ || !(flags_ & startingReadTLS) || !(flags_ & startingWriteTLS))
        return;
    ERR_clear_error();
    int result = SSL_do_handshake(tls_->session);
    if (result == 1) {
        finishSSLHandshake();
        return;
    }
    int kind = SSL_get_error(tls_->session, result);
    if (kind == SSL_ERROR_WANT_READ || kind == SSL_ERROR_WANT_WRITE) {
        waitForHandshake(kind == SSL_ERROR_WANT_WRITE);
        return;
    }
    // SSL_ERROR_SYSCALL with no library error is an I/O failure: errno names it, or, when errno is
    // 0, the peer closed mid-handshake.
    if (kind == SSL_ERROR_SYSCALL && ERR_peek_error() == 0)
        abortSSLHandshake(errno != 0 ? errnoErrorWithReason("Error in read() function")
                                     : connectionClosedError());
    else
        abortSSLHandshake(tlsError(tls_->session));
}

void AsyncSocket::waitForHandshake(bool write) {
    Sources& s = *sources_;
    // Only one wait is outstanding at a time. Its completion reruns the handshake, which asks
    // again for whichever direction it needs.
    if (!s.connection || s.handshakeWaitPending)
        return;
    s.handshakeWaitPending = true;
    // A socket destroyed meanwhile, or closed (which bumps generation), ignores the completion. A
    // wait ending with an error does not continue the handshake.
    std::weak_ptr<AsyncSocket> weak = weak_from_this();
    auto generation = s.generation;
    s.connection->async_wait(
        write ? asio::posix::stream_descriptor::wait_write : asio::posix::stream_descriptor::wait_read,
        asio::bind_executor(socketQueue_->executor(), [weak, generation](const std::error_code& ec) {
            auto self = weak.lock();
            if (!self || self->sources_->generation != generation)
                return;
            self->sources_->handshakeWaitPending = false;
            if (!ec)
                self->continueSSLHandshake();
        }));
}

void AsyncSocket::finishSSLHandshake() {
    // socketSecure is set before the queues restart, so that the next doReadData goes through the
    // session. Ending both marker packets frees the queues to take their next packets.
    flags_ &= ~(startingReadTLS | startingWriteTLS);
    flags_ |= socketSecure | socketCanAcceptBytes;
    notifyDelegate([](Delegate& d, AsyncSocket& s) { d.socketDidSecure(s); });
    endCurrentRead();
    endCurrentWrite();
    maybeDequeueRead();
    maybeDequeueWrite();
}

void AsyncSocket::abortSSLHandshake(Error error) {
    flags_ &= ~(startingReadTLS | startingWriteTLS);
    closeWithError(std::move(error));
}

bool AsyncSocket::flushSSLBuffers() {
    // Decrypts in 16384-byte chunks into the pre-buffer until the session must wait. It stops
    // early once 32768 bytes have been taken and the session holds nothing decrypted, to bound
    // each step.
    constexpr int chunk = 16384;
    constexpr std::size_t enoughPerStep = 32768;
    PreBuffer& pre = *partialReadBuffer_;
    std::size_t total = 0;
    SSL* session = tls_->session;
    for (;;) {
        std::uint8_t* target = pre.prepare(chunk);
        ERR_clear_error();
        errno = 0;
        int n = SSL_read(session, target, chunk);
        if (n > 0) {
            pre.commit(chunk, static_cast<std::size_t>(n));
            total += static_cast<std::size_t>(n);
            // Bytes the session already decrypted must be taken now: no readiness event announces them.
            if (total >= enoughPerStep && !SSL_has_pending(session))
                break;
            continue;
        }
        // errno is saved before SSL_get_error and restored before errnoErrorWithReason reads it.
        int savedErrno = errno;
        // The unused prepared chunk is given back to the pre-buffer.
        pre.commit(chunk, 0);
        int kind = SSL_get_error(session, n);
        if (kind == SSL_ERROR_WANT_READ || kind == SSL_ERROR_WANT_WRITE)
            break;
        // A close alert from the peer is an end of file; doReadData acts on socketHasReadEOF once
        // the buffered bytes are served.
        if (kind == SSL_ERROR_ZERO_RETURN) {
            flags_ |= socketHasReadEOF;
            break;
        }
        if (kind == SSL_ERROR_SYSCALL && ERR_peek_error() == 0) {
            if (savedErrno == 0) {
                flags_ |= socketHasReadEOF;
                break;
            }
            errno = savedErrno;
            closeWithError(errnoErrorWithReason("Error in read() function"));
            return false;
        }
        if (ERR_GET_REASON(ERR_peek_last_error()) == SSL_R_UNEXPECTED_EOF_WHILE_READING) {
            // The peer closed without a TLS goodbye: an end of file like any other.
            ERR_clear_error();
            flags_ |= socketHasReadEOF;
            break;
        }
        closeWithError(tlsError(session));
        return false;
    }
    return true;
}

// Returns the number of bytes the session took, or -1 with *waiting set when it must wait for
// the descriptor, or -1 with *error set.
long AsyncSocket::writeSecure(const std::uint8_t* data, std::size_t length, bool* waiting,
                              std::optional<Error>* error) {
    // SSL_write takes an int, so a single call writes at most 1 GiB; the caller gets the shorter
    // count back.
    int ask = static_cast<int>(std::min<std::size_t>(length, 1 << 30));
    ERR_clear_error();
    errno = 0;
    int n = SSL_write(tls_->session, data, ask);
    if (n > 0)
        return n;
    int savedErrno = errno;
    int kind = SSL_get_error(tls_->session, n);
    // Either want means retry after the descriptor is ready, even during a write.
    if (kind == SSL_ERROR_WANT_WRITE || kind == SSL_ERROR_WANT_READ) {
        *waiting = true;
        return -1;
    }
    if (kind == SSL_ERROR_SYSCALL && ERR_peek_error() == 0) {
        // A system failure with no errno set is reported as EPIPE.
        errno = savedErrno != 0 ? savedErrno : EPIPE;
        *error = errnoErrorWithReason("Error in write() function");
    } else {
        *error = tlsError(tls_->session);
    }
    return -1;
}

void AsyncSocket::closeTLS(bool orderly) {
    // An orderly close sends the close alert only when the handshake has completed. Queued errors
    // are cleared before the session is freed.
    if (!tls_)
        return;
    // A requested close tells the peer, without waiting for its answer.
    if (orderly && (flags_ & socketSecure)) {
        ERR_clear_error();
        SSL_shutdown(tls_->session);
    }
    ERR_clear_error();
    tls_.reset();
}

} // namespace vx
