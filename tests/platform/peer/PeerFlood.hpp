#pragma once
// A crowd at a device's peer port, for the crowd tests and bench/peer_same_address.

#include "platform/peer/PeerIdentity.hpp"
#include "platform/peer/PeerWire.hpp"

#include <netinet/in.h>
#include <arpa/inet.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace peertest {

using vx::platform::peer::Bytes;
using vx::platform::peer::PeerIdentity;
using vx::platform::peer::PeerWire;

inline // The first flight of a TLS client: all a link that never finishes its handshake says.
Bytes clientHello() {
    SSL_CTX* context = SSL_CTX_new(TLS_client_method());
    SSL* ssl = SSL_new(context);
    BIO* in = BIO_new(BIO_s_mem());
    BIO* out = BIO_new(BIO_s_mem());
    SSL_set_bio(ssl, in, out);
    SSL_set_connect_state(ssl);
    SSL_do_handshake(ssl);
    Bytes hello(BIO_ctrl_pending(out));
    BIO_read(out, hello.data(), static_cast<int>(hello.size()));
    SSL_free(ssl);
    SSL_CTX_free(context);
    return hello;
}

// A host's flood of a port at `address`, from this machine's own address (127.0.0.1), on threads of
// its own: plain TCP links that say nothing and TLS links that send a ClientHello and nothing more,
// each opened again as soon as the session closes it; and greeters, each keeping up to 20 links
// that finish the handshake with a fresh key every time, greet and idle.
class Flood {
public:
    Flood(std::string address, std::uint16_t port, int plain, int halfOpen, int greeters, std::string session)
        : address_(std::move(address)), session_(std::move(session)), port_(port), hello_(clientHello()) {
        threads_.emplace_back([this, plain, halfOpen] {
            holdPipeSignals();
            linger(plain, halfOpen);
        });
        for (int i = 0; i < greeters; ++i)
            threads_.emplace_back([this, i] {
                holdPipeSignals();
                    greet(i);
            });
    }
    ~Flood() {
        stop_ = true;
        for (auto& thread : threads_)
            thread.join();
    }
    Flood(const Flood&) = delete;
    Flood& operator=(const Flood&) = delete;

    // Links the session closed (or refused) and the flood opened again; greetings it sent.
    std::size_t reopened() const { return reopened_; }
    std::size_t greeted() const { return greeted_; }

private:
    // TLS writes to a link the session closed give an error, not SIGPIPE (which goes to the thread
    // that wrote, and ends with it).
    static void holdPipeSignals() {
        sigset_t pipe;
        sigemptyset(&pipe);
        sigaddset(&pipe, SIGPIPE);
        pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
    }
    int connectTo() const {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        ::inet_pton(AF_INET, address_.c_str(), &to.sin_addr);
        to.sin_port = htons(port_);
        if (::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0 && errno != EINPROGRESS) {
            ::close(fd);
            return -1;
        }
        return fd;
    }
    // A client's TLS handshake, given as long as a device gives it; false when it failed or the
    // flood stops.
    bool handshake(SSL* ssl, int fd) const {
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        for (;;) {
            const int result = SSL_connect(ssl);
            if (result == 1)
                return true;
            const int error = SSL_get_error(ssl, result);
            if ((error != SSL_ERROR_WANT_READ && error != SSL_ERROR_WANT_WRITE) || stop_ ||
                std::chrono::steady_clock::now() > giveUp)
                return false;
            pollfd ready{fd, static_cast<short>(error == SSL_ERROR_WANT_READ ? POLLIN : POLLOUT), 0};
            ::poll(&ready, 1, 50);
        }
    }
    // Whether the session closed the link; what it sent is read and dropped.
    static bool closed(int fd) {
        std::array<char, 4096> buffer;
        ssize_t got;
        while ((got = ::recv(fd, buffer.data(), buffer.size(), MSG_DONTWAIT)) > 0) {
        }
        return got == 0 || (errno != EAGAIN && errno != EWOULDBLOCK);
    }

    void linger(int plain, int halfOpen) {
        struct Link {
            int fd;
            bool tls;
            bool said; // all it ever says is said
        };
        // Watched by epoll: a poll over thousands of links per event took as much time as the
        // device spent taking them.
        const int watch = ::epoll_create1(EPOLL_CLOEXEC);
        std::vector<Link> links;
        const auto open = [&](std::size_t i, bool tls) {
            links[i] = {connectTo(), tls, !tls};
            if (links[i].fd < 0)
                return;
            epoll_event wanted{};
            wanted.events = EPOLLIN | EPOLLRDHUP | (links[i].said ? 0u : static_cast<unsigned>(EPOLLOUT));
            wanted.data.u64 = i;
            ::epoll_ctl(watch, EPOLL_CTL_ADD, links[i].fd, &wanted);
        };
        links.resize(static_cast<std::size_t>(plain + halfOpen));
        for (std::size_t i = 0; i < links.size(); ++i)
            open(i, static_cast<int>(i) >= plain);
        std::vector<epoll_event> ready(256);
        std::vector<std::size_t> unopened;
        while (!stop_) {
            unopened.clear();
            for (std::size_t i = 0; i < links.size(); ++i)
                if (links[i].fd < 0)
                    unopened.push_back(i);
            for (const auto i : unopened) {
                open(i, links[i].tls);
                ++reopened_;
            }
            const int count = ::epoll_wait(watch, ready.data(), static_cast<int>(ready.size()), 50);
            for (int n = 0; n < count; ++n) {
                auto& link = links[ready[n].data.u64];
                if (link.fd < 0)
                    continue;
                if ((ready[n].events & (EPOLLIN | EPOLLRDHUP | EPOLLHUP | EPOLLERR)) && closed(link.fd)) {
                    ::close(link.fd); // leaves the epoll set with it
                    open(ready[n].data.u64, link.tls);
                    ++reopened_;
                } else if ((ready[n].events & EPOLLOUT) && !link.said) {
                    link.said = ::send(link.fd, hello_.data(), hello_.size(), MSG_NOSIGNAL) ==
                                static_cast<ssize_t>(hello_.size());
                    if (link.said) {
                        epoll_event wanted{};
                        wanted.events = EPOLLIN | EPOLLRDHUP;
                        wanted.data.u64 = ready[n].data.u64;
                        ::epoll_ctl(watch, EPOLL_CTL_MOD, link.fd, &wanted);
                    }
                }
            }
        }
        for (const auto& link : links)
            if (link.fd >= 0)
                ::close(link.fd);
        ::close(watch);
    }

    void greet(int greeter) {
        struct Link {
            int fd;
            SSL_CTX* context;
            SSL* ssl;
        };
        const auto drop = [](Link& link) {
            SSL_free(link.ssl);
            SSL_CTX_free(link.context);
            ::close(link.fd);
        };
        std::vector<Link> links;
        for (int n = 0; !stop_; ++n) {
            std::erase_if(links, [&](Link& link) {
                if (!closed(link.fd))
                    return false;
                drop(link);
                return true;
            });
            if (links.size() >= 20) {
                std::vector<pollfd> polled;
                for (const auto& link : links)
                    polled.push_back({link.fd, POLLIN, 0});
                ::poll(polled.data(), polled.size(), 50);
                continue;
            }
            const auto identity = PeerIdentity::generate();
            Link link{connectTo(), SSL_CTX_new(TLS_client_method()), nullptr};
            BIO* pem = BIO_new_mem_buf(identity->pem().data(), static_cast<int>(identity->pem().size()));
            X509* certificate = PEM_read_bio_X509(pem, nullptr, nullptr, nullptr);
            BIO_reset(pem);
            EVP_PKEY* key = PEM_read_bio_PrivateKey(pem, nullptr, nullptr, nullptr);
            SSL_CTX_use_certificate(link.context, certificate);
            SSL_CTX_use_PrivateKey(link.context, key);
            X509_free(certificate);
            EVP_PKEY_free(key);
            BIO_free(pem);
            link.ssl = SSL_new(link.context);
            SSL_set_fd(link.ssl, link.fd);
            const auto frame = PeerWire::encodeHello(
                {PeerWire::kVersion, session_, "68" + std::to_string(greeter) + std::to_string(n), "Flood",
                 PeerIdentity::commitment(identity->publicKey(), Bytes(PeerIdentity::kValueLength, 5))});
            if (link.fd < 0 || !handshake(link.ssl, link.fd) ||
                SSL_write(link.ssl, frame.data(), static_cast<int>(frame.size())) <= 0) {
                drop(link);
                continue;
            }
            links.push_back(link);
            ++greeted_;
        }
        for (auto& link : links)
            drop(link);
    }

    std::string address_;
    std::string session_;
    std::uint16_t port_;
    Bytes hello_;
    std::atomic<bool> stop_{false};
    std::atomic<std::size_t> reopened_{0};
    std::atomic<std::size_t> greeted_{0};
    std::vector<std::thread> threads_;
};

} // namespace peertest
