#pragma once

#include "SocketTestSupport.hpp"

#include <gtest/gtest.h>

namespace vx::sockettest {

// A listener on loopback whose delegate (also inherited by the accepted sockets) records events.
class SocketFixture : public ::testing::Test {
protected:
    std::shared_ptr<Recorder> recorder = std::make_shared<Recorder>();
    platform::dispatch::Queue delegateQueue = DispatchQueue::create("HTTPServer");
    std::shared_ptr<AsyncSocket> listener = AsyncSocket::create(recorder, delegateQueue);
    platform::dispatch::Queue connectionQueue; // see giveConnectionsTheirOwnThread

    void TearDown() override {
        std::vector<std::shared_ptr<AsyncSocket>> sockets;
        {
            std::lock_guard lock(recorder->mutex);
            sockets = recorder->accepted;
        }
        for (auto& s : sockets) {
            s->setDelegate({}, nullptr);
            s->disconnect();
        }
        listener->setDelegate({}, nullptr);
        listener->disconnect();
    }

    std::uint16_t listen(std::string_view interface = "localhost") {
        Error error;
        EXPECT_TRUE(listener->acceptOnInterface(interface, 0, &error)) << error.localizedDescription();
        return listener->localPort();
    }

    // Accepted sockets then run on a queue with a thread of its own and report to that queue too,
    // as a server's connections do; delegateQueue becomes that queue. Call before connecting.
    void giveConnectionsTheirOwnThread() {
        connectionQueue = DispatchQueue::createWithOwnThread("connection");
        delegateQueue = connectionQueue;
        std::lock_guard lock(recorder->mutex);
        recorder->childQueue = connectionQueue;
    }

    // Waits for the next accepted socket.
    std::shared_ptr<AsyncSocket> accepted(std::size_t index = 0) {
        EXPECT_TRUE(recorder->waitUntil([&] { return recorder->accepted.size() > index; }));
        std::shared_ptr<AsyncSocket> socket;
        {
            std::lock_guard lock(recorder->mutex);
            if (index < recorder->accepted.size())
                socket = recorder->accepted[index];
        }
        if (socket && connectionQueue)
            socket->synchronouslySetDelegateQueue(connectionQueue);
        return socket;
    }

    bool waitForEvent(const std::string& event) {
        return recorder->waitUntil(
            [&] { return std::find(recorder->events.begin(), recorder->events.end(), event) != recorder->events.end(); });
    }

    // Events of the connection, without the listener's accept reports.
    std::vector<std::string> connectionEvents() {
        std::vector<std::string> result;
        for (auto& e : recorder->snapshot())
            if (e != "accept")
                result.push_back(e);
        return result;
    }

    std::string disconnectDescription() {
        std::lock_guard lock(recorder->mutex);
        return recorder->disconnectError ? recorder->disconnectError->localizedDescription() : "";
    }

    std::int64_t disconnectCode() {
        std::lock_guard lock(recorder->mutex);
        return recorder->disconnectError ? recorder->disconnectError->code : 0;
    }
};

} // namespace vx::sockettest
