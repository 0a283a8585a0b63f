/*
 * Provides the test doubles. Recorder is the delegate: it logs every socket callback under one
 * mutex and wakes waiters through a condition variable. Client is a blocking loopback peer that
 * tests drive directly. drain flushes the socket's queue and then the delegate queue. Tests queue
 * work on an AsyncSocket, wait with Recorder::waitUntil or Client::receive (both bounded by a
 * deadline), and then read the recorded fields under the recorder's mutex.
 */
#pragma once

#include "webserver/socket/AsyncSocket.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace vx::sockettest {

using platform::dispatch::DispatchQueue;
using platform::foundation::Error;

// Copies each character of text into one byte of a new Bytes; an empty view gives an empty buffer.
inline Bytes bytesOf(std::string_view text) {
    return Bytes(text.begin(), text.end());
}

// Records every delegate call, in delivery order, and lets the test wait for a condition.
class Recorder : public AsyncSocketDelegate, public std::enable_shared_from_this<Recorder> {
public:
    struct Read {
        long tag;
        std::string text;
        SocketData data;
    };

    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::string> events; // "read 1", "partial-read 1 5", "write 2", "disconnect", ...
    std::vector<Read> reads;
    // Lengths from partial write reports. These add no entry to events, because their event name
    // is empty.
    std::vector<std::size_t> partialWrites;
    std::vector<std::shared_ptr<AsyncSocket>> accepted;
    std::optional<Error> disconnectError;
    int disconnects = 0;
    int failedDisconnects = 0;
    std::vector<double> readTimeoutElapsed;
    std::vector<double> writeTimeoutElapsed;
    std::vector<double> readExtensions; // answers to successive read timeout questions (then 0)
    std::vector<double> writeExtensions;
    // The queue accepted sockets run on; null gives each its own.
    platform::dispatch::Queue childQueue;
    // Runs on the delegate queue for each accepted socket, after it is recorded.
    std::function<void(const std::shared_ptr<AsyncSocket>&)> onAccept;
    std::function<void(AsyncSocket&, const SocketData&, long)> onRead;

    // pred is checked while the mutex is held, so it may read any field. Each record call wakes
    // the wait. The result is false if limit passes with pred still false.
    template <class Pred> bool waitUntil(Pred pred, std::chrono::seconds limit = std::chrono::seconds(20)) {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, limit, [&] { return pred(); });
    }

    // Read under the lock, because the fixture assigns childQueue from the test thread.
    platform::dispatch::Queue newSocketQueueForConnectionFromAddress(const Bytes&, AsyncSocket&) override {
        std::lock_guard lock(mutex);
        return childQueue;
    }
    // The socket is stored before onAccept runs, so the callback already finds it in accepted.
    // onAccept is called outside the lock, so it may use the recorder.
    void socketDidAcceptNewSocket(AsyncSocket&, const std::shared_ptr<AsyncSocket>& newSocket) override {
        record("accept", [&] { accepted.push_back(newSocket); });
        if (onAccept)
            onAccept(newSocket);
    }
    std::string connectedHost;
    std::uint16_t connectedPort = 0;
    void socketDidConnectToHost(AsyncSocket&, const std::string& host, std::uint16_t port) override {
        record("connect", [&] {
            connectedHost = host;
            connectedPort = port;
        });
    }
    void socketDidSecure(AsyncSocket&) override {
        record("secure", [] {});
    }
    void socketDidReadData(AsyncSocket& sock, const SocketData& data, long tag) override {
        record("read " + std::to_string(tag), [&] {
            reads.push_back({tag, std::string(data.text()), data});
        });
        if (onRead)
            onRead(sock, data, tag);
    }
    void socketDidReadPartialDataOfLength(AsyncSocket&, std::size_t length, long tag) override {
        record("partial-read " + std::to_string(tag) + " " + std::to_string(length), [] {});
    }
    // The question is counted first, then answered from readExtensions at that count. With {0.05},
    // the first question gets 0.05; the second finds size 2 > 1 and gets 0.
    double socketShouldTimeoutReadWithTag(AsyncSocket&, long tag, double elapsed, std::size_t) override {
        double answer = 0;
        record("read-timeout " + std::to_string(tag), [&] {
            readTimeoutElapsed.push_back(elapsed);
            if (readTimeoutElapsed.size() <= readExtensions.size())
                answer = readExtensions[readTimeoutElapsed.size() - 1];
        });
        return answer;
    }
    void socketDidWriteDataWithTag(AsyncSocket&, long tag) override {
        record("write " + std::to_string(tag), [] {});
    }
    void socketDidWritePartialDataOfLength(AsyncSocket&, std::size_t length, long) override {
        // With an empty event name, record stores the length and wakes waiters without adding to
        // events.
        record("", [&] { partialWrites.push_back(length); });
    }
    double socketShouldTimeoutWriteWithTag(AsyncSocket&, long tag, double elapsed, std::size_t) override {
        double answer = 0;
        record("write-timeout " + std::to_string(tag), [&] {
            writeTimeoutElapsed.push_back(elapsed);
            if (writeTimeoutElapsed.size() <= writeExtensions.size())
                answer = writeExtensions[writeTimeoutElapsed.size() - 1];
        });
        return answer;
    }
    void socketDidCloseReadStream(AsyncSocket&) override {
        record("read-stream-closed", [] {});
    }
    // Only the last error is kept, while disconnects and failedDisconnects count every call.
    void socketDidDisconnect(AsyncSocket&, const std::optional<Error>& error) override {
        record("disconnect", [&] {
            disconnectError = error;
            ++disconnects;
            if (error)
                ++failedDisconnects;
        });
    }

    // Returns a copy taken under the lock, so callers can iterate without holding the mutex.
    std::vector<std::string> snapshot() {
        std::lock_guard lock(mutex);
        return events;
    }

private:
    // update runs and the event is appended under one lock before notify_all, so a woken waiter
    // sees both.
    template <class F> void record(std::string event, F&& update) {
        std::lock_guard lock(mutex);
        update();
        if (!event.empty())
            events.push_back(std::move(event));
        changed.notify_all();
    }
};

// A plain blocking client socket on loopback.
class Client {
public:
    // Connects to loopback, blocking. A failure is stored in connected_ rather than thrown, and
    // fd_ stays set for the destructor to close.
    Client(int family, std::uint16_t port) {
        fd_ = ::socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (family == AF_INET) {
            sockaddr_in a{};
            a.sin_family = AF_INET;
            a.sin_port = htons(port);
            a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
        } else {
            sockaddr_in6 a{};
            a.sin6_family = AF_INET6;
            a.sin6_port = htons(port);
            a.sin6_addr = in6addr_loopback;
            connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
        }
    }
    ~Client() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;

    bool connected() const { return connected_; }
    int fd() const { return fd_; }

    void send(std::string_view text) {
        std::size_t done = 0;
        while (done < text.size()) {
            // MSG_NOSIGNAL makes a send to a reset peer fail with EPIPE instead of raising
            // SIGPIPE. Any error or zero result stops sending without notice.
            ssize_t n = ::send(fd_, text.data() + done, text.size() - done, MSG_NOSIGNAL);
            if (n <= 0)
                return;
            done += static_cast<std::size_t>(n);
        }
    }

    // Reads until `count` bytes arrived, the peer closed, or the deadline passed.
    std::string receive(std::size_t count, std::chrono::seconds limit = std::chrono::seconds(20)) {
        std::string result;
        auto deadline = std::chrono::steady_clock::now() + limit;
        // Each pass polls for at most the time left, so the whole call stays within limit.
        while (result.size() < count) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0)
                break;
            pollfd pfd{fd_, POLLIN, 0};
            if (::poll(&pfd, 1, static_cast<int>(left.count())) <= 0)
                break;
            char buffer[65536];
            // Asking for at most count minus what has arrived never takes bytes past count. For
            // example, with count 13 and 9 received, recv asks for 4.
            ssize_t n = ::recv(fd_, buffer, std::min(sizeof buffer, count - result.size()), 0);
            if (n <= 0) {
                // Only a clean end of file (n == 0) sets eof_; an error leaves it false. Either
                // one ends the loop.
                eof_ = n == 0;
                break;
            }
            result.append(buffer, static_cast<std::size_t>(n));
        }
        return result;
    }

    // True once the peer has closed (reads until end of file, discarding).
    bool waitForClose(std::chrono::seconds limit = std::chrono::seconds(20)) {
        // SIZE_MAX is never reached, so receive ends only at end of file, an error or the
        // deadline.
        receive(SIZE_MAX, limit);
        return eof_;
    }

    void shutdownWrite() { ::shutdown(fd_, SHUT_WR); }

    // Closes with a reset instead of an orderly end.
    void reset() {
        // Linger on with a zero timeout makes close send a reset instead of an orderly end.
        linger l{1, 0};
        ::setsockopt(fd_, SOL_SOCKET, SO_LINGER, &l, sizeof l);
        ::close(fd_);
        // Setting fd_ to -1 keeps the destructor from closing the descriptor again.
        fd_ = -1;
    }

private:
    int fd_ = -1;
    bool connected_ = false;
    bool eof_ = false;
};

// Lets everything already queued on the socket and then on the delegate queue run.
inline void drain(AsyncSocket& socket, const platform::dispatch::Queue& delegateQueue) {
    // The socket's queue goes first because work there may post delegate calls, and the following
    // sync on the delegate queue then waits behind them.
    socket.performBlock([] {});
    delegateQueue->sync([] {});
}

} // namespace vx::sockettest
