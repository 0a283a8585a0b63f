/*
 * Tests AsyncSocket's listening side on SocketFixture. It covers one port shared by both families,
 * bad configuration refused with its error and a port already taken. It also covers disconnecting
 * and listening again, the lifetime of accepted sockets, a delegate that goes away, 256 concurrent
 * echo connections and accepting while out of descriptors. VX_TEST_UNDER_ASAN marks
 * AddressSanitizer builds so the descriptor test can skip.
 */
#include "SocketFixture.hpp"

#include <future>
#include <thread>

#include <fcntl.h>
#include <sys/resource.h>

using namespace vx;
using namespace vx::sockettest;

using ListenTest = SocketFixture;

// gcc announces AddressSanitizer with a macro, clang through __has_feature.
#if defined(__SANITIZE_ADDRESS__)
#define VX_TEST_UNDER_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VX_TEST_UNDER_ASAN 1
#endif
#endif

TEST_F(ListenTest, NoInterfaceListensOnBothFamiliesOnTheOneChosenPort) {
    Error error;
    // Port 0 with no interface: one port is chosen and both families listen on it.
    ASSERT_TRUE(listener->acceptOnPort(0, &error)) << error.localizedDescription();
    EXPECT_TRUE(listener->isIPv4());
    EXPECT_TRUE(listener->isIPv6());
    std::uint16_t port4 = 0, port6 = 0;
    // The per-family ports are read on the socket's own queue through performBlock.
    listener->performBlock([&] {
        port4 = listener->localPort4();
        port6 = listener->localPort6();
    });
    EXPECT_NE(port4, 0);
    EXPECT_EQ(port4, port6);
    EXPECT_EQ(listener->localPort(), port4);

    Client v4(AF_INET, port4);
    ASSERT_TRUE(v4.connected());
    // Each client connects only after the previous one is accepted, so accepted(0) and accepted(1)
    // are the IPv4 and IPv6 connections.
    auto first = accepted(0);
    Client v6(AF_INET6, port4);
    ASSERT_TRUE(v6.connected());
    auto second = accepted(1);
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->connectedHost(), "127.0.0.1");
    EXPECT_TRUE(first->isIPv4());
    EXPECT_EQ(second->connectedHost(), "::1");
    EXPECT_TRUE(second->isIPv6());
    EXPECT_TRUE(first->isConnected());
    EXPECT_EQ(first->localPort(), port4);
}

TEST_F(ListenTest, WithIPv6DisabledOnlyTheIPv4DescriptorExists) {
    // Set before accepting, so only the IPv4 descriptor is opened.
    listener->setIPv6Enabled(false);
    ASSERT_TRUE(listener->acceptOnPort(0));
    EXPECT_TRUE(listener->isIPv4());
    EXPECT_FALSE(listener->isIPv6());
    Client client(AF_INET, listener->localPort());
    EXPECT_TRUE(accepted());
}

TEST_F(ListenTest, RefusesBadConfigurationWithItsErrorCode) {
    struct Case {
        const char* name;
        std::function<void(AsyncSocket&)> prepare;
        std::string interface;
        std::int64_t code;
        std::string text;
    };
    const std::vector<Case> cases = {
        {"no delegate",
         [](AsyncSocket& s) { s.synchronouslySetDelegate(std::weak_ptr<AsyncSocketDelegate>()); }, "", 1,
         "Attempting to accept without a delegate. Set a delegate first."},
        {"no delegate queue", [](AsyncSocket& s) { s.synchronouslySetDelegateQueue(nullptr); }, "", 1,
         "Attempting to accept without a delegate queue. Set a delegate queue first."},
        {"both families off",
         [](AsyncSocket& s) {
             s.setIPv4Enabled(false);
             s.setIPv6Enabled(false);
         },
         "", 1, "Both IPv4 and IPv6 have been disabled. Must enable at least one protocol first."},
        {"unknown interface", [](AsyncSocket&) {}, "nosuchif9", 2,
         "Unknown interface. Specify valid interface by name (e.g. \"en1\") or IP address."},
        {"IPv4 off, address is IPv4 only", [](AsyncSocket& s) { s.setIPv4Enabled(false); }, "127.0.0.1", 2,
         "IPv4 has been disabled and specified interface doesn't support IPv6."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto socket = AsyncSocket::create(recorder, delegateQueue);
        c.prepare(*socket);
        Error error;
        // An empty interface means all interfaces. Every case fails before listening and leaves
        // the socket disconnected.
        EXPECT_FALSE(socket->acceptOnInterface(c.interface, 0, &error));
        EXPECT_EQ(error.domain, AsyncSocket::AsyncSocketErrorDomain);
        EXPECT_EQ(error.code, c.code);
        EXPECT_EQ(error.localizedDescription(), c.text);
        EXPECT_TRUE(socket->isDisconnected());
    }
}

TEST_F(ListenTest, AcceptingTwiceFailsAndAPortInUseGivesTheBindError) {
    std::uint16_t port = listen();
    Error again;
    // A second accept is refused as bad configuration.
    EXPECT_FALSE(listener->acceptOnInterface("localhost", 0, &again));
    EXPECT_EQ(again.code, AsyncSocket::AsyncSocketBadConfigError);
    EXPECT_EQ(again.localizedDescription(),
              "Attempting to accept while connected or accepting connections. Disconnect first.");

    auto other = AsyncSocket::create(recorder, delegateQueue);
    Error inUse;
    // Same port while the listener holds it, so the bind fails and its POSIX error, EADDRINUSE, is
    // returned.
    EXPECT_FALSE(other->acceptOnInterface("localhost", port, &inUse));
    EXPECT_EQ(inUse.domain, AsyncSocket::POSIXErrorDomain);
    EXPECT_EQ(inUse.code, EADDRINUSE);
    EXPECT_EQ(inUse.userInfo[std::string(AsyncSocket::failureReasonKey)].asString(),
              "Error in bind() function");
    EXPECT_TRUE(other->isDisconnected());
    EXPECT_FALSE(other->isIPv4()); // the half-made IPv4 listener was closed again
}

TEST_F(ListenTest, DisconnectReportsOnlyForAStartedSocketAndFreesThePort) {
    auto neverStarted = AsyncSocket::create(recorder, delegateQueue);
    // Never started, so disconnect has nothing to report.
    neverStarted->disconnect();
    drain(*neverStarted, delegateQueue);
    EXPECT_TRUE(recorder->snapshot().empty());

    std::uint16_t port = listen();
    listener->disconnect();
    ASSERT_TRUE(waitForEvent("disconnect"));
    EXPECT_FALSE(recorder->disconnectError.has_value());
    EXPECT_TRUE(listener->isDisconnected());
    // The port is released: localPort reads 0 and a new connect is refused.
    EXPECT_EQ(listener->localPort(), 0);
    Client refused(AF_INET, port);
    EXPECT_FALSE(refused.connected());

    // A closed socket may listen again.
    ASSERT_TRUE(listener->acceptOnInterface("localhost", port));
    Client client(AF_INET, port);
    EXPECT_TRUE(client.connected());
    EXPECT_TRUE(accepted());
}

TEST_F(ListenTest, DroppingTheLastReferenceToAnAcceptedSocketClosesTheConnection) {
    std::uint16_t port = listen();
    Client client(AF_INET, port);
    ASSERT_TRUE(accepted());
    {
        std::lock_guard lock(recorder->mutex);
        // The recorder held the only reference. Clearing it destroys the accepted socket, which
        // closes the connection, and the client then sees its end.
        recorder->accepted.clear();
    }
    EXPECT_TRUE(client.waitForClose());
}

TEST_F(ListenTest, DroppingASocketNeverWaitsForItsBusyQueue) {
    std::uint16_t port = listen();
    Client client(AF_INET, port);
    std::shared_ptr<AsyncSocket> socket = accepted();
    ASSERT_TRUE(socket);
    {
        std::lock_guard lock(recorder->mutex);
        recorder->accepted.clear();
    }
    drain(*socket, delegateQueue);
    std::promise<void> gate;
    // Blocks the socket's queue until the gate opens.
    socket->socketQueue()->async([opened = gate.get_future().share()] { opened.wait(); });
    // The last reference is dropped on another thread, so a destructor that waited for the blocked
    // queue would hang only that thread.
    auto dropped = std::async(std::launch::async, [&] { socket.reset(); });
    // The result is taken before the gate opens. Opening it afterwards lets both the queue and the
    // reset finish even when the test fails.
    bool returned = dropped.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
    gate.set_value();
    dropped.wait();
    EXPECT_TRUE(returned);
    EXPECT_TRUE(client.waitForClose());
}

TEST_F(ListenTest, ADelegateThatIsGoneHearsNothingAndBreaksNothing) {
    auto transient = std::make_shared<Recorder>();
    listener->synchronouslySetDelegate(transient);
    std::uint16_t port = listen();
    Client client(AF_INET, port);
    ASSERT_TRUE(transient->waitUntil([&] { return transient->accepted.size() == 1; }));
    auto socket = transient->accepted[0];
    // Reads 5 bytes with no timeout.
    socket->readDataToLength(5, -1, 1);
    transient.reset(); // the socket still points at the departed delegate
    client.send("hello");
    client.shutdownWrite();
    // With nobody to tell, the read completes silently and end of file closes the socket.
    EXPECT_TRUE(client.waitForClose());
    EXPECT_FALSE(socket->isConnected());
}

// Every connection reads one line and echoes it back, all on one delegate queue.
TEST_F(ListenTest, ServesManyConcurrentConnections) {
    recorder->onAccept = [](const std::shared_ptr<AsyncSocket>& s) {
        // Each accepted socket reads up to CRLF.
        s->readDataToData(AsyncSocket::CRLFData(), 10, 1);
    };
    recorder->onRead = [](AsyncSocket& s, const SocketData& data, long) {
        // Echoes the line and closes once it is written, so the client sees the echo and then end
        // of file.
        s.writeData(data.bytes(), 10, 2);
        s.disconnectAfterWriting();
    };
    std::uint16_t port = listen();
    // 16 threads of 16 clients: 256 connections at once.
    constexpr int threads = 16, perThread = 16;
    std::atomic<int> echoed{0};
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t)
        workers.emplace_back([&, t] {
            std::vector<std::unique_ptr<Client>> clients;
            for (int i = 0; i < perThread; ++i)
                clients.push_back(std::make_unique<Client>(i % 2 ? AF_INET6 : AF_INET, port));
            for (int i = 0; i < perThread; ++i)
                clients[i]->send("line " + std::to_string(t) + "/" + std::to_string(i) + "\r\n");
            for (int i = 0; i < perThread; ++i) {
                std::string expected = "line " + std::to_string(t) + "/" + std::to_string(i) + "\r\n";
                // Counted only when the exact line comes back and the connection then closes.
                if (clients[i]->receive(expected.size()) == expected && clients[i]->waitForClose())
                    ++echoed;
            }
        });
    for (auto& w : workers)
        w.join();
    EXPECT_EQ(echoed.load(), threads * perThread);
    // None closed on its own: a stale readiness report is not mistaken for the peer's end of file.
    ASSERT_TRUE(recorder->waitUntil([&] { return recorder->disconnects == threads * perThread; }));
    EXPECT_EQ(std::count(recorder->events.begin(), recorder->events.end(), "disconnect"),
              threads * perThread);
    std::lock_guard lock(recorder->mutex);
    // The recorder's failed-disconnect count stays zero across all 256.
    EXPECT_EQ(recorder->failedDisconnects, 0);
}

// Out of descriptors, accepting pauses instead of failing for good or spinning on the listener.
TEST_F(ListenTest, AcceptingResumesOnceDescriptorsAreFreeAgain) {
#if defined(VX_TEST_UNDER_ASAN)
    GTEST_SKIP() << "the sanitizers' own checks need free descriptors, which this test uses up";
#endif
    std::uint16_t port = listen();
    constexpr int count = 10;
    std::vector<int> clients;
    // Created before the limit is lowered, so the clients already hold descriptors once it is.
    for (int i = 0; i < count; ++i)
        clients.push_back(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));

    rlimit original{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &original), 0);
    int highest = 0;
    // Finds the highest open descriptor below 65536; F_GETFD fails on a closed one.
    for (int fd = 0; fd < 65536; ++fd)
        if (::fcntl(fd, F_GETFD) != -1)
            highest = fd;
    rlimit tight = original;
    // A limit of highest + 1 allows no descriptor above the current ones, so only the gaps below
    // can still be filled.
    tight.rlim_cur = static_cast<rlim_t>(highest + 1);
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &tight), 0);
    // Fill every free descriptor below the limit. Other threads of the process may take and give back a
    // descriptor at any moment, so how many connections get through while out is not fixed: only that
    // not all do, and that the listener survives it.
    std::vector<int> fillers;
    // dup takes the lowest free descriptor until none is left and errno is EMFILE.
    for (int fd; (fd = ::dup(0)) >= 0;)
        fillers.push_back(fd);
    ASSERT_EQ(errno, EMFILE);

    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The kernel completes these handshakes into the listener's queue even though accept can't get
    // a descriptor.
    for (int fd : clients)
        EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(300)); // a few back-off periods
    {
        std::lock_guard lock(recorder->mutex);
        // Fewer than all ten got through while out.
        EXPECT_LT(recorder->accepted.size(), static_cast<std::size_t>(count));
    }

    // The limit is restored before the fillers close.
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &original), 0);
    for (int fd : fillers)
        ::close(fd);
    // Once descriptors are free, the listener takes every waiting connection.
    EXPECT_TRUE(recorder->waitUntil([&] { return recorder->accepted.size() == count; }));
    for (int fd : clients)
        ::close(fd);
}
