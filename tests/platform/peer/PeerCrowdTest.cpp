#include "platform/peer/PeerFlood.hpp"
#include "platform/peer/PeerTestSupport.hpp"
#include "support/TestClock.hpp"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace peertest;

// Links a crowd keeps open to a port: plain TCP that says nothing, or a TLS ClientHello and nothing
// more. Each one the session closes is opened again by keepUp().
class Lingerers {
public:
    explicit Lingerers(std::uint16_t port) : port_(port), hello_(clientHello()) {}
    ~Lingerers() {
        for (const auto& link : links_)
            ::close(link.fd);
    }
    Lingerers(const Lingerers&) = delete;
    Lingerers& operator=(const Lingerers&) = delete;

    void add(const std::string& from, bool tls) { links_.push_back({open(from, tls), from, tls, false}); }
    // Opens again each link the session closed; true when the session answered or closed every
    // link once (it took in all the crowd opened).
    bool keepUp() {
        bool all = true;
        for (auto& link : links_) {
            std::array<char, 4096> buffer;
            ssize_t got;
            while ((got = ::recv(link.fd, buffer.data(), buffer.size(), MSG_DONTWAIT)) > 0)
                link.heard = true;
            if (got == 0 || (got < 0 && errno != EAGAIN && errno != EWOULDBLOCK)) {
                ::close(link.fd);
                link.fd = open(link.from, link.tls);
                link.heard = true;
            }
            // Plain links hear nothing until they are closed.
            all &= link.heard || !link.tls;
        }
        return all;
    }

private:
    struct Link {
        int fd;
        std::string from;
        bool tls;
        bool heard;
    };
    int open(const std::string& from, bool tls) {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        ::inet_pton(AF_INET, from.c_str(), &address.sin_addr);
        ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::inet_pton(AF_INET, "127.0.0.1", &address.sin_addr);
        address.sin_port = htons(port_);
        if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 && tls)
            (void)!::write(fd, hello_.data(), hello_.size());
        return fd;
    }

    std::uint16_t port_;
    Bytes hello_;
    std::vector<Link> links_;
};

// A port free on `address` now, for a device to listen on once it starts.
std::uint16_t freePort(const std::string& address) {
    asio::io_context io;
    asio::ip::tcp::acceptor acceptor(io, {asio::ip::make_address(address), 0});
    return acceptor.local_endpoint().port();
}

// The ports of this machine's sockets that wait for `address`:`port` to answer their first packet.
std::set<unsigned> reachingOut(const std::string& address, std::uint16_t port) {
    in_addr raw{};
    ::inet_pton(AF_INET, address.c_str(), &raw);
    char remote[16];
    std::snprintf(remote, sizeof remote, "%08X:%04X", raw.s_addr, port);
    std::set<unsigned> ports;
    std::ifstream table("/proc/net/tcp");
    std::string line;
    std::getline(table, line);
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string slot, local, peer, state;
        fields >> slot >> local >> peer >> state;
        if (peer == remote && state == "02" && local.size() > 9)
            ports.insert(static_cast<unsigned>(std::stoul(local.substr(9), nullptr, 16)));
    }
    return ports;
}

PeerSessionOptions on(const std::string& address, std::uint16_t port = 0) {
    auto options = loopbackOptions();
    options.listenAddress = address;
    options.listenPort = port;
    return options;
}

// Four links from each of 32 addresses that never finish their TLS handshake, opened again whenever
// one is closed (and held as long as the session lets them): a device this one was told to reach,
// starting in the middle of it, is reached and listed.
TEST(PeerCrowd, HalfOpenLinksNeverKeepOutADeviceThisOneWasToldToReach) {
    const std::uint16_t devicePort = freePort("127.0.0.9");
    auto options = loopbackOptions();
    options.explicitPeers = {{"127.0.0.9", devicePort}};
    options.greetingTimeout = std::chrono::hours(1);
    options.reachAgainDelay = std::chrono::milliseconds(20);
    options.reachAgainLongestDelay = std::chrono::milliseconds(200);
    Recorder ra;
    auto a = openSession(ra, "Alpha", options);
    Lingerers crowd(a->port());
    for (int address = 1; address <= 32; ++address)
        for (int i = 0; i < 4; ++i)
            crowd.add("127.0.2." + std::to_string(address), true);
    ASSERT_TRUE(waitFor([&] { return crowd.keepUp(); }));

    Recorder rb;
    auto b = openSession(rb, "Bravo", on("127.0.0.9", devicePort));
    ASSERT_EQ(b->port(), devicePort);
    ASSERT_TRUE(waitFor([&] {
        crowd.keepUp();
        return ra.saw(b->peerID(), PeerConnectionState::Available);
    })) << "the device named was never reached";
}

// A device this one was told to reach is at an address that takes no link and refuses none (its
// queue is full): each try is given up in a while and another made, rather than waiting for as long
// as the system would keep trying.
TEST(PeerCrowd, AnAddressThatNeverAnswersIsGivenUpAndTriedAgain) {
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    ::inet_pton(AF_INET, "127.0.0.8", &address.sin_addr);
    socklen_t length = sizeof address;
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(listener, 0), 0);
    ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length), 0);
    const int filler = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_EQ(::connect(filler, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    const std::uint16_t port = ntohs(address.sin_port);

    auto options = loopbackOptions();
    options.explicitPeers = {{"127.0.0.8", port}};
    options.connectTimeout = std::chrono::milliseconds(200);
    options.reachAgainDelay = std::chrono::milliseconds(20);
    options.reachAgainLongestDelay = std::chrono::milliseconds(200);
    Recorder ra;
    auto a = openSession(ra, "Alpha", options);
    std::set<unsigned> tries;
    const bool triedAgain = waitFor([&] {
        const auto now = reachingOut("127.0.0.8", port);
        tries.insert(now.begin(), now.end());
        return tries.size() >= 2;
    });
    ::close(filler);
    ::close(listener);
    EXPECT_TRUE(triedAgain) << "the first try was never given up (" << tries.size() << " seen)";
}

// An attacker holds a greeted, idle link from each of 96 addresses and one more from a 97th. It
// closes each link and opens it again in turn, so that none of its links is ever the one that waited
// longest, and opens again, after all others, each link the session closed. A device that came in
// the middle of it stays listed, and its invitation is asked.
TEST(PeerCrowd, AnAttackerReopeningItsLinksNeverPushesOutANewDevice) {
    Recorder ra;
    auto a = openSession(ra, "Alpha");
    std::map<int, std::unique_ptr<RawPeer>> crowd;
    int greetings = 0;
    const auto open = [&](int i) {
        crowd[i] = std::make_unique<RawPeer>(a->port(), true, "127.0.3." + std::to_string(i + 1));
        crowd[i]->greet(kSessionID, std::to_string(5000 + greetings++), "Crowd");
    };
    const auto round = [&] {
        std::vector<int> closed;
        for (int i = 0; i < 97; ++i) {
            if (!crowd.count(i) || !crowd[i]->heardNothing()) {
                closed.push_back(i);
                continue;
            }
            crowd[i].reset();
            open(i);
        }
        for (const int i : closed)
            open(i);
    };
    round();

    auto options = on("127.0.0.50");
    options.explicitPeers = {{"127.0.0.1", a->port()}};
    Recorder rd;
    auto d = openSession(rd, "Delta", options);
    ASSERT_TRUE(waitFor([&] {
        return ra.saw(d->peerID(), PeerConnectionState::Available) &&
               rd.saw(a->peerID(), PeerConnectionState::Available);
    }));
    for (int i = 0; i < 3; ++i)
        round();
    EXPECT_FALSE(ra.saw(d->peerID(), PeerConnectionState::Unavailable)) << "the new device was pushed out";
    d->connectToPeer(a->peerID(), std::chrono::seconds(60));
    ASSERT_TRUE(waitFor([&] { return !ra.requests.empty() || !rd.failures.empty(); }));
    EXPECT_EQ(ra.requests, std::vector<std::string>{d->peerID()});
}

// While a device this one was told to reach is not up, anyone on its host greets this one again and
// again, and keeps idle and half-open links from there: each greeting from that host has the device
// tried at once, and each such try fails. Once the device is up (greeting no one), it is reached on
// the schedule its own absence set, not one the greetings put off.
TEST(PeerCrowd, AFloodFromADevicesOwnAddressNeverPutsOffReachingIt) {
    const std::uint16_t devicePort = freePort("127.0.0.7");
    auto options = loopbackOptions();
    options.explicitPeers = {{"127.0.0.7", devicePort}};
    options.reachAgainDelay = std::chrono::milliseconds(20);
    options.reachAgainLongestDelay = std::chrono::hours(1);
    Recorder ra;
    auto a = openSession(ra, "Alpha", options);
    Lingerers lingerers(a->port());
    for (const bool tls : {false, true, false, true})
        lingerers.add("127.0.0.7", tls);
    for (int i = 0; i < 30; ++i) {
        RawPeer flood(a->port(), true, "127.0.0.7");
        flood.greet(kSessionID, std::to_string(7000 + i), "Flood");
        lingerers.keepUp();
    }

    Recorder rb;
    auto b = openSession(rb, "Bravo", on("127.0.0.7", devicePort));
    ASSERT_EQ(b->port(), devicePort);
    ASSERT_TRUE(waitFor([&] {
        lingerers.keepUp();
        return ra.saw(b->peerID(), PeerConnectionState::Available);
    })) << "the device was not reached again";
}

// The flood of a host a device shares its address with (one host, NAT, a guest network): 200 plain
// links that idle, 200 handshakes left half-open and three greeters with fresh keys, all from the
// address the device reaches this one from. Once the port is full and turning over, the device is
// started: it lists this one, invites, and the two connect. Before, the device was not listed within
// a minute, or connected after half of one; the test waits for each step (not the clock, which a
// loaded machine stretches) and records how long each took; bench/peer_same_address.sh times it.
TEST(PeerCrowd, AFloodFromADevicesAddressNeverKeepsItFromListingOrConnecting) {
    Recorder ra;
    auto a = openSession(ra, "Alpha", on("127.0.0.68"));
    Flood flood("127.0.0.68", a->port(), 200, 200, 3, kSessionID);
    ASSERT_TRUE(waitFor([&] { return flood.reopened() >= 200 && flood.greeted() >= 3; }))
        << flood.reopened() << " links opened again, " << flood.greeted() << " greetings";

    auto options = loopbackOptions();
    options.explicitPeers = {{"127.0.0.68", a->port()}};
    Recorder rb;
    auto b = openSession(rb, "Bravo", options);
    const auto started = MainLoop::Clock::now();
    const auto took = [&](const char* step) {
        const auto ms =
            std::chrono::duration_cast<std::chrono::milliseconds>(MainLoop::Clock::now() - started).count();
        ::testing::Test::RecordProperty(step, std::to_string(ms));
    };
    ASSERT_TRUE(waitFor([&] { return rb.saw(a->peerID(), PeerConnectionState::Available); })) << "never listed";
    took("listed_ms");
    b->connectToPeer(a->peerID(), std::chrono::seconds(60));
    ASSERT_TRUE(waitFor([&] { return !ra.requests.empty() || !rb.failures.empty(); })) << "no request";
    ASSERT_EQ(ra.requests, std::vector<std::string>{b->peerID()});
    ASSERT_TRUE(a->revealCodeToPeer(b->peerID()));
    ASSERT_TRUE(waitFor([&] { return !ra.codesReady.empty() && !rb.codesReady.empty(); }));
    ASSERT_TRUE(a->acceptConnectionFromPeer(b->peerID()));
    ASSERT_TRUE(b->acceptConnectionFromPeer(a->peerID()));
    EXPECT_TRUE(waitFor([&] {
        return ra.saw(b->peerID(), PeerConnectionState::Connected) &&
               rb.saw(a->peerID(), PeerConnectionState::Connected);
    })) << "never connected";
    took("connected_ms");
    EXPECT_TRUE(rb.failures.empty()) << "the device's link gave way to the flood";
}

// A host on the device's own machine greets with one key on link after link beside the device's
// one: at the address's limit the host's own links give way, each told why, never the device's, and
// the device invites and the two connect. Before, the device's link, the one that waited longest,
// was closed at the host's fourth, and nothing was said.
TEST(PeerCrowd, ALinkFloodOfOneKeyFromADevicesAddressNeverClosesTheDevice) {
    Recorder ra;
    auto a = openSession(ra, "Alpha");
    auto options = loopbackOptions();
    options.explicitPeers = {{"127.0.0.1", a->port()}};
    Recorder rb;
    auto b = openSession(rb, "Bravo", options);
    ASSERT_TRUE(waitFor([&] {
        return ra.saw(b->peerID(), PeerConnectionState::Available) &&
               rb.saw(a->peerID(), PeerConnectionState::Available);
    }));

    const auto hostile = PeerIdentity::generate();
    std::vector<std::unique_ptr<RawPeer>> flood;
    for (int i = 0; i < 12; ++i) {
        flood.push_back(std::make_unique<RawPeer>(a->port(), true, "127.0.0.1", hostile));
        flood.back()->greet(kSessionID, std::to_string(7300 + i), "Hostile");
    }
    // The host's first link gave way, and was told so.
    std::optional<Frame> last;
    while (auto frame = flood.front()->readFrame())
        last = frame;
    ASSERT_TRUE(last) << "the host's first link was never closed";
    EXPECT_EQ(last->kind, FrameKind::Bye);
    EXPECT_EQ(last->payload, Bytes{static_cast<std::uint8_t>(ByeReason::MadeRoom)});
    EXPECT_FALSE(ra.saw(b->peerID(), PeerConnectionState::Unavailable)) << "the device's link was closed";
    EXPECT_TRUE(rb.failures.empty());

    b->connectToPeer(a->peerID(), std::chrono::seconds(60));
    ASSERT_TRUE(waitFor([&] { return !ra.requests.empty() || !rb.failures.empty(); })) << "no request";
    ASSERT_EQ(ra.requests, std::vector<std::string>{b->peerID()});
    ASSERT_TRUE(a->revealCodeToPeer(b->peerID()));
    ASSERT_TRUE(waitFor([&] { return !ra.codesReady.empty() && !rb.codesReady.empty(); }));
    ASSERT_TRUE(a->acceptConnectionFromPeer(b->peerID()));
    ASSERT_TRUE(b->acceptConnectionFromPeer(a->peerID()));
    EXPECT_TRUE(waitFor([&] {
        return ra.saw(b->peerID(), PeerConnectionState::Connected) &&
               rb.saw(a->peerID(), PeerConnectionState::Connected);
    }));
}

// Whatever gives way, its device is told why: a device whose link a port of one link per address
// closes for another device's says that the port made room, and is reached again.
TEST(PeerCrowd, ADeviceWhoseLinkGivesWayIsToldWhy) {
    auto crowded = loopbackOptions();
    crowded.room.perAddress = 1;
    Recorder ra;
    auto a = openSession(ra, "Alpha", crowded);
    auto options = loopbackOptions();
    options.explicitPeers = {{"127.0.0.1", a->port()}};
    options.reachAgainDelay = std::chrono::hours(1);
    Recorder rb;
    auto b = openSession(rb, "Bravo", options);
    ASSERT_TRUE(waitFor([&] { return ra.saw(b->peerID(), PeerConnectionState::Available); }));

    RawPeer other(a->port(), true, "127.0.0.1");
    other.greet(kSessionID, "7400", "Other");
    ASSERT_TRUE(waitFor([&] { return !rb.failures.empty(); })) << "the device was told nothing";
    EXPECT_EQ(rb.failures.front(), std::make_pair(a->peerID(), std::int64_t{PeerSession::Crowded}));
}

// One host keeps 3,000 idle TCP links at the port, opening each again as soon as it is closed: more
// than a port paced at the old 5.2 ms per link takes in the 10 s a reaching device waits for its
// greeting. The port must take links as they come, the host's giving way, rather than on a timer.
// Both sessions run on a clock that stands still: a port that waited on the clock between links would
// never come to the device's link, while one that takes them as they come reaches it however slowly
// a loaded machine runs (how soon it does on a real clock is bench_peer_same_address's).
TEST(PeerCrowd, IdleLinksOfOneHostNeverKeepADeviceWaitingPastItsGreetingLimit) {
    constexpr int kIdle = 3000;
    rlimit files{};
    ::getrlimit(RLIMIT_NOFILE, &files);
    if (files.rlim_cur < 2 * kIdle && files.rlim_max >= 2 * kIdle) {
        files.rlim_cur = 2 * kIdle;
        ::setrlimit(RLIMIT_NOFILE, &files);
    }
    vx::tests::TestClock clock;
    Recorder ra;
    auto a = openSession(ra, "Alpha", on("127.0.0.70"));
    Flood flood("127.0.0.70", a->port(), kIdle, 0, 0, kSessionID);
    ASSERT_TRUE(waitFor([&] { return flood.reopened() >= 200; })) << flood.reopened() << " links opened again";

    auto options = on("127.0.0.71");
    options.explicitPeers = {{"127.0.0.70", a->port()}};
    ASSERT_EQ(options.greetingTimeout, std::chrono::seconds(10));
    Recorder rb;
    auto b = openSession(rb, "Bravo", options);
    EXPECT_TRUE(waitFor([&] { return rb.saw(a->peerID(), PeerConnectionState::Available); }))
        << "never listed behind the idle links";
}

} // namespace
