/*
 * Serves HTTP/1.1 on a kernel-chosen loopback port with a thread per connection. The constructor
 * binds and starts an accept thread. Each accepted socket gets a worker running serve, which reads
 * the request head, records the request, picks a handler by path with the query removed, and sends
 * 404 when none matches. Routes, recorded requests, worker threads and the release and stopping
 * flags all live under mutex_. The destructor wakes held handlers, stops accepting, and joins
 * every thread.
 */
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace vx::tests {

// A small HTTP/1.1 server on 127.0.0.1 for network tests: each path answers through a handler that
// writes raw bytes, one thread per connection, so a handler may hold its answer until release().
class LoopbackHttpServer {
public:
    struct Request {
        std::string method;
        std::string path;                           // with its query
        std::map<std::string, std::string> headers; // names in lower case
    };
    using Handler = std::function<void(const Request&, int fd)>;

    // Binding to port 0 lets the kernel pick a free port, and getsockname reads back which one. A
    // server that was constructed is therefore always listening and knows its port; any failure
    // throws instead.
    LoopbackHttpServer() {
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(listener_, 16) != 0 ||
            ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length))
            throw std::runtime_error("cannot listen on loopback");
        port_ = ntohs(address.sin_port);
        // Started last, so acceptLoop only ever sees a bound, listening listener_.
        acceptor_ = std::thread([this] { acceptLoop(); });
    }
    // The order matters. stopping_ plus the notify frees handlers blocked in waitForRelease, and
    // shutdown makes accept4 fail so acceptLoop returns. The acceptor is joined before workers_ is
    // walked, so no thread is added during the walk. A handler blocked on anything else delays the
    // destructor until it returns.
    ~LoopbackHttpServer() {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        released_.notify_all();
        ::shutdown(listener_, SHUT_RDWR);
        acceptor_.join();
        ::close(listener_);
        for (auto& t : workers_)
            t.join();
    }
    LoopbackHttpServer(const LoopbackHttpServer&) = delete;
    LoopbackHttpServer& operator=(const LoopbackHttpServer&) = delete;

    std::uint16_t port() const { return port_; }
    std::string url(std::string_view path) const {
        return "http://127.0.0.1:" + std::to_string(port_) + std::string(path);
    }

    // A later call for the same path replaces the earlier handler. Keys are matched against the
    // path without its query.
    void route(const std::string& path, Handler handler) {
        std::lock_guard lock(mutex_);
        routes_[path] = std::move(handler);
    }
    // A fixed answer.
    void route(const std::string& path, int status, std::string body,
               std::vector<std::pair<std::string, std::string>> headers = {}) {
        // Captures by copy, so every request to the path gets the same bytes long after the
        // arguments are gone.
        route(path, [=](const Request&, int fd) { send(fd, response(status, body, headers)); });
    }

    // Every recorded request, unrouted ones included, in the order their heads were parsed.
    std::vector<Request> requests() {
        std::lock_guard lock(mutex_);
        return requests_;
    }

    // For handlers that hold their answer: waits until release() or the server goes away.
    void waitForRelease() {
        std::unique_lock lock(mutex_);
        // released__ is never reset, so handlers that arrive after release() pass straight
        // through.
        released_.wait(lock, [this] { return released__ || stopping_; });
    }
    void release() {
        {
            std::lock_guard lock(mutex_);
            released__ = true;
        }
        released_.notify_all();
    }

    // For example, response(200, "hi") gives "HTTP/1.1 200 Status", a default octet-stream
    // Content-Type, "Content-Length: 2", "Connection: close", a blank line, then "hi". The default
    // type is skipped only for a header named exactly "Content-Type", case included.
    static std::string response(int status, std::string_view body,
                                const std::vector<std::pair<std::string, std::string>>& headers = {}) {
        std::string text = "HTTP/1.1 " + std::to_string(status) + " Status\r\n";
        bool typed = false;
        for (const auto& [name, value] : headers) {
            text += name + ": " + value + "\r\n";
            typed = typed || name == "Content-Type";
        }
        if (!typed)
            text += "Content-Type: application/octet-stream\r\n";
        text += "Content-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n";
        text += body;
        return text;
    }
    static void send(int fd, std::string_view bytes) {
        while (!bytes.empty()) {
            // MSG_NOSIGNAL turns a peer's early close into an error return instead of SIGPIPE. The
            // loop covers partial sends and gives up silently on error.
            const ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
            if (n <= 0)
                return;
            bytes.remove_prefix(static_cast<std::size_t>(n));
        }
    }

private:
    void acceptLoop() {
        for (;;) {
            // SOCK_CLOEXEC keeps accepted sockets out of processes the tests start. A failure
            // while not stopping is simply retried.
            const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0) {
                std::lock_guard lock(mutex_);
                if (stopping_)
                    return;
                continue;
            }
            std::lock_guard lock(mutex_);
            // Threads are only joined by the destructor, so workers_ grows by one per connection.
            workers_.emplace_back([this, fd] { serve(fd); });
        }
    }

    void serve(int fd) {
        std::string head;
        char buffer[4096];
        // Reads until the blank line that ends the head, or until 5 s pass without data or the
        // peer closes. Whatever arrived is then parsed, and body bytes from the same recv stay in
        // head unused.
        while (head.find("\r\n\r\n") == std::string::npos) {
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, 5000) <= 0)
                break;
            const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
            if (n <= 0)
                break;
            head.append(buffer, static_cast<std::size_t>(n));
        }
        Request request;
        const auto lineEnd = head.find("\r\n");
        const std::string first = head.substr(0, lineEnd);
        // For "GET /a?b=1 HTTP/1.1", s1 follows GET and s2 precedes HTTP/1.1, so path becomes
        // "/a?b=1". With fewer than two spaces, method and path stay empty.
        const auto s1 = first.find(' '), s2 = first.rfind(' ');
        if (s1 != std::string::npos && s2 > s1) {
            request.method = first.substr(0, s1);
            request.path = first.substr(s1 + 1, s2 - s1 - 1);
        }
        // Header lines run up to the empty line. Names are lowercased, leading spaces are dropped
        // from values, and a repeated header keeps its last value.
        for (std::size_t at = lineEnd + 2; at < head.size();) {
            const auto end = head.find("\r\n", at);
            if (end == std::string::npos || end == at)
                break;
            const std::string line = head.substr(at, end - at);
            if (const auto colon = line.find(':'); colon != std::string::npos) {
                std::string name = line.substr(0, colon);
                for (auto& c : name)
                    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
                request.headers[name] = line.substr(line.find_first_not_of(' ', colon + 1));
            }
            at = end + 2;
        }
        // The handler is copied out and run without the lock, so it may block without stalling
        // other connections or route().
        Handler handler;
        {
            std::lock_guard lock(mutex_);
            requests_.push_back(request);
            // "/a?b=1" finds the route "/a".
            const auto route = routes_.find(request.path.substr(0, request.path.find('?')));
            if (route != routes_.end())
                handler = route->second;
        }
        if (handler)
            handler(request, fd);
        else
            send(fd, response(404, "not found", {{"Content-Type", "text/plain"}}));
        ::shutdown(fd, SHUT_WR);
        ::close(fd);
    }

    int listener_ = -1;
    std::uint16_t port_ = 0;
    std::thread acceptor_;
    std::mutex mutex_;
    std::condition_variable released_;
    bool released__ = false;
    bool stopping_ = false;
    std::map<std::string, Handler> routes_;
    std::vector<Request> requests_;
    std::vector<std::thread> workers_;
};

// A loopback port with nothing listening: connections to it are refused while the object lives.
class RefusingPort {
public:
    // The socket is bound but never listens. The port stays taken, so nothing else can claim it,
    // while connects to it are refused.
    RefusingPort() {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            throw std::runtime_error("cannot bind on loopback");
        port_ = ntohs(address.sin_port);
    }
    ~RefusingPort() { ::close(fd_); }
    std::string url(std::string_view path) const {
        return "http://127.0.0.1:" + std::to_string(port_) + std::string(path);
    }

private:
    int fd_ = -1;
    std::uint16_t port_ = 0;
};

} // namespace vx::tests
