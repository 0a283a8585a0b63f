/*
 * Tests AsyncSocket's outgoing connections against the fixture's listener. loopback4 and loopback6
 * build raw loopback address records. RawListener holds a plain IPv4 port that either refuses
 * connections (bound only) or lets handshakes hang (backlog filled). ConnectTest adds a client
 * socket with its own recorder and queue. The tests cover connecting by name and by record,
 * requests refused up front with their error, a refused connect, a connect timeout, disconnecting
 * mid-attempt and choosing the local end.
 */
#include "SocketFixture.hpp"

#include <fcntl.h>

using namespace vx;
using namespace vx::sockettest;

namespace {

Bytes loopback4(std::uint16_t port) {
    // Value-initialized so the unused fields are zero; port and address go in network byte order.
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const auto* p = reinterpret_cast<const std::uint8_t*>(&a);
    return Bytes(p, p + sizeof a);
}

Bytes loopback6(std::uint16_t port) {
    sockaddr_in6 a{};
    a.sin6_family = AF_INET6;
    a.sin6_port = htons(port);
    a.sin6_addr = in6addr_loopback;
    const auto* p = reinterpret_cast<const std::uint8_t*>(&a);
    return Bytes(p, p + sizeof a);
}

// A raw IPv4 loopback socket on a port of its own; listening with the given backlog, or only bound.
struct RawListener {
    // Created in the member initializer, before the constructor body binds it.
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    std::uint16_t port = 0;

    explicit RawListener(std::optional<int> backlog) {
        // Port 0 lets the kernel pick a free port, which getsockname reads back below.
        Bytes address = loopback4(0);
        ::bind(fd, reinterpret_cast<const sockaddr*>(address.data()), static_cast<socklen_t>(address.size()));
        // Without listen the port is bound but takes no connections, so a connect to it is
        // refused.
        if (backlog)
            ::listen(fd, *backlog);
        sockaddr_in bound{};
        socklen_t length = sizeof bound;
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &length);
        port = ntohs(bound.sin_port);
    }
    ~RawListener() { ::close(fd); }
};

} // namespace

class ConnectTest : public SocketFixture {
protected:
    std::shared_ptr<Recorder> clientRecorder = std::make_shared<Recorder>();
    // The client runs on its own queue, apart from the fixture's.
    platform::dispatch::Queue clientQueue = DispatchQueue::create("client");
    std::shared_ptr<AsyncSocket> client = AsyncSocket::create(clientRecorder, clientQueue);

    void TearDown() override {
        // The delegate is cleared before disconnecting, so the closing disconnect isn't reported
        // to the recorder.
        client->setDelegate({}, nullptr);
        client->disconnect();
        SocketFixture::TearDown();
    }

    bool clientSaw(const std::string& event) {
        // Waits until the event name appears anywhere in the client's record.
        return clientRecorder->waitUntil([&] {
            return std::find(clientRecorder->events.begin(), clientRecorder->events.end(), event) !=
                   clientRecorder->events.end();
        });
    }

    std::optional<Error> clientDisconnectError() {
        // Read under the recorder's lock, since reports may arrive while the test reads.
        std::lock_guard lock(clientRecorder->mutex);
        return clientRecorder->disconnectError;
    }
};

TEST_F(ConnectTest, ConnectsByNameAndByAddressOfEitherFamilyAndStartsRequestsQueuedMeanwhile) {
    struct Case {
        const char* name;
        std::string host; // empty: connect to the address below
        int addressFamily;
        bool preferIPv6;
        std::string expectedHost;
    };
    const Case cases[] = {
        {"localhost, IPv4 preferred: no lookup, IPv4 first", "localhost", 0, false, "127.0.0.1"},
        {"localhost, IPv6 preferred", "localhost", 0, true, "::1"},
        {"numeric IPv4 text through the resolver", "127.0.0.1", 0, false, "127.0.0.1"},
        {"numeric IPv6 text through the resolver", "::1", 0, false, "::1"},
        {"IPv4 address record", "", AF_INET, false, "127.0.0.1"},
        {"IPv6 address record", "", AF_INET6, false, "::1"},
    };
    // One listener serves every case; the connection of case i is accepted(i).
    std::uint16_t port = listen();
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.name);
        auto recorder2 = std::make_shared<Recorder>();
        auto socket = AsyncSocket::create(recorder2, clientQueue);
        // setPreferIPv4OverIPv6 takes the opposite of preferIPv6.
        socket->setPreferIPv4OverIPv6(!c.preferIPv6);
        Error error;
        // The 5 is the timeout in seconds.
        bool started = c.host.empty()
                           ? socket->connectToAddress(
                                 c.addressFamily == AF_INET ? loopback4(port) : loopback6(port), 5, &error)
                           : socket->connectToHost(c.host, port, 5, &error);
        ASSERT_TRUE(started) << error.localizedDescription();
        // Queued before the connection exists: goes out once it does.
        socket->writeData(bytesOf("ping\n"), 5, 1);

        auto server = accepted(i);
        ASSERT_TRUE(server);
        server->readDataToData(AsyncSocket::LFData(), 5, 10);
        // Both sides are awaited: the client's connect report and the server's read of the queued
        // line.
        ASSERT_TRUE(recorder2->waitUntil([&] { return !recorder2->connectedHost.empty(); }));
        ASSERT_TRUE(recorder->waitUntil([&] { return recorder->reads.size() > i; }));
        {
            std::lock_guard lock(recorder2->mutex);
            EXPECT_EQ(recorder2->connectedHost, c.expectedHost);
            EXPECT_EQ(recorder2->connectedPort, port);
        }
        {
            std::lock_guard lock(recorder->mutex);
            EXPECT_EQ(recorder->reads[i].text, "ping\n");
        }
        EXPECT_TRUE(socket->isConnected());
        EXPECT_EQ(socket->connectedHost(), c.expectedHost);
        // Detached before disconnecting so this case's closing is not reported.
        socket->setDelegate({}, nullptr);
        socket->disconnect();
    }
}

TEST_F(ConnectTest, RequestsThatCannotStartAnswerFalseWithTheirErrorAndReportNothing) {
    std::uint16_t port = listen();
    struct Case {
        const char* name;
        std::function<bool(AsyncSocket&, Error*)> attempt;
        std::int64_t code;
        std::string text;
    };
    const Case cases[] = {
        {"empty host", [&](AsyncSocket& s, Error* e) { return s.connectToHost("", port, e); }, 2,
         "Invalid host parameter (nil or \"\"). Should be a domain name or IP address string."},
        {"20-byte address record",
         [&](AsyncSocket& s, Error* e) {
             Bytes address = loopback4(port);
             address.resize(20);
             return s.connectToAddress(address, e);
         },
         2, "A valid IPv4 or IPv6 address was not given"},
        {"IPv4 address with IPv4 disabled",
         [&](AsyncSocket& s, Error* e) {
             s.setIPv4Enabled(false);
             return s.connectToAddress(loopback4(port), e);
         },
         2, "IPv4 has been disabled and an IPv4 address was passed."},
        {"both families disabled",
         [&](AsyncSocket& s, Error* e) {
             s.setIPv4Enabled(false);
             s.setIPv6Enabled(false);
             return s.connectToHost("localhost", port, e);
         },
         1, "Both IPv4 and IPv6 have been disabled. Must enable at least one protocol first."},
        {"unknown interface",
         [&](AsyncSocket& s, Error* e) { return s.connectToHost("localhost", port, "no-such-if0", 5, e); }, 2,
         "Unknown interface. Specify valid interface by name (e.g. \"en1\") or IP address."},
        {"already connecting",
         [&](AsyncSocket& s, Error* e) {
             // The first attempt starts; the second, made while it is in progress, is refused.
             EXPECT_TRUE(s.connectToHost("localhost", port, e));
             return s.connectToHost("localhost", port, e);
         },
         1, "Attempting to connect while connected or accepting connections. Disconnect first."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto recorder2 = std::make_shared<Recorder>();
        auto socket = AsyncSocket::create(recorder2, clientQueue);
        Error error;
        EXPECT_FALSE(c.attempt(*socket, &error));
        EXPECT_EQ(error.domain, AsyncSocket::AsyncSocketErrorDomain);
        EXPECT_EQ(error.code, c.code);
        EXPECT_EQ(error.localizedDescription(), c.text);
        // Lets the queue run anything pending before the count, so a refused request that still
        // reported a disconnect would show up.
        drain(*socket, clientQueue);
        EXPECT_EQ(recorder2->disconnects, 0);
        socket->setDelegate({}, nullptr);
        socket->disconnect();
    }

    // Created without a delegate, the socket refuses to connect.
    auto orphan = AsyncSocket::create();
    Error error;
    EXPECT_FALSE(orphan->connectToHost("localhost", port, &error));
    EXPECT_EQ(error.localizedDescription(),
              "Attempting to connect without a delegate. Set a delegate first.");
}

TEST_F(ConnectTest, ARefusedConnectionClosesWithThePosixErrorOfConnect) {
    RawListener boundOnly(std::nullopt); // holds the port, accepts nothing
    Error error;
    // The attempt itself starts fine; the refusal comes later as a disconnect.
    ASSERT_TRUE(client->connectToAddress(loopback4(boundOnly.port), 5, &error));
    ASSERT_TRUE(clientSaw("disconnect"));
    auto failure = clientDisconnectError();
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->domain, AsyncSocket::POSIXErrorDomain);
    EXPECT_EQ(failure->code, ECONNREFUSED);
    EXPECT_EQ(failure->userInfo.at(std::string(AsyncSocket::failureReasonKey)).asString(),
              "Error in connect() function");
    // Only the disconnect: a refused attempt never reports connect.
    EXPECT_EQ(clientRecorder->snapshot(), std::vector<std::string>{"disconnect"});
    EXPECT_TRUE(client->isDisconnected());
}

TEST_F(ConnectTest, AConnectThatNeverCompletesTimesOutAndIsThenForgotten) {
    // A listener that never accepts, its queue already full: further handshakes go unanswered.
    RawListener full(0);
    // Four nonblocking connects that are never accepted take up the queue of a listener with
    // backlog 0.
    std::vector<int> fillers;
    for (int i = 0; i < 4; ++i) {
        int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        Bytes address = loopback4(full.port);
        ::connect(fd, reinterpret_cast<const sockaddr*>(address.data()),
                  static_cast<socklen_t>(address.size()));
        fillers.push_back(fd);
    }
    Error error;
    ASSERT_TRUE(client->connectToHost("127.0.0.1", full.port, 0.3, &error));
    ASSERT_TRUE(clientSaw("disconnect"));
    auto failure = clientDisconnectError();
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->domain, AsyncSocket::AsyncSocketErrorDomain);
    EXPECT_EQ(failure->code, AsyncSocket::AsyncSocketConnectTimeoutError);
    EXPECT_FALSE(client->isConnected());

    // The socket is free for a new attempt, and the old one never reports.
    std::uint16_t port = listen();
    ASSERT_TRUE(client->connectToHost("localhost", port, 5, &error)) << error.localizedDescription();
    ASSERT_TRUE(clientSaw("connect"));
    // Closing the fillers could let the old handshake get an answer late. drain runs any pending
    // reports, so the snapshot shows nothing more came of it.
    for (int fd : fillers)
        ::close(fd);
    drain(*client, clientQueue);
    EXPECT_EQ(clientRecorder->snapshot(), (std::vector<std::string>{"disconnect", "connect"}));
}

TEST_F(ConnectTest, DisconnectingWhileConnectingEndsTheAttemptWithoutAConnectReport) {
    RawListener full(0);
    std::vector<int> fillers;
    for (int i = 0; i < 4; ++i) {
        int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        Bytes address = loopback4(full.port);
        ::connect(fd, reinterpret_cast<const sockaddr*>(address.data()),
                  static_cast<socklen_t>(address.size()));
        fillers.push_back(fd);
    }
    Error error;
    // -1 means no timeout, so only the disconnect can end the attempt.
    ASSERT_TRUE(client->connectToHost("localhost", full.port, -1, &error));
    client->disconnect();
    ASSERT_TRUE(clientSaw("disconnect"));
    // A requested disconnect carries no error.
    EXPECT_FALSE(clientDisconnectError());
    for (int fd : fillers)
        ::close(fd);
    drain(*client, clientQueue);
    EXPECT_EQ(clientRecorder->snapshot(), std::vector<std::string>{"disconnect"});
}

TEST_F(ConnectTest, AGivenInterfaceAndPortAreTheLocalEndOfTheConnection) {
    std::uint16_t port = listen();
    std::uint16_t localPort;
    {
        RawListener probe(std::nullopt); // a port nobody uses, freed again for the client
        localPort = probe.port;
    }
    Error error;
    ASSERT_TRUE(client->connectToHost("localhost", port, "127.0.0.1:" + std::to_string(localPort), 5, &error))
        << error.localizedDescription();
    auto server = accepted();
    ASSERT_TRUE(server);
    ASSERT_TRUE(clientSaw("connect"));
    // The server sees the client's chosen local end as its peer.
    EXPECT_EQ(server->connectedHost(), "127.0.0.1");
    EXPECT_EQ(server->connectedPort(), localPort);
    EXPECT_EQ(client->localPort(), localPort);
}
