// A device reaching one whose peer port is flooded from the device's own address (one host, NAT, a
// guest network): 200 plain links that idle, 200 TLS handshakes left half-open and three greeters
// with fresh keys, all from 127.0.0.1, the address the new device reaches A from. Each round the
// device is started once with the flood at full strength and once without any, in turn; it lists A,
// invites it as soon as it is listed, and both users accept the code. Prints each time (listed,
// connected), the medians, and the flood's over the quiet one's. The goal is to be connected within
// 5 s of starting under the flood.
// Usage: bench_peer_same_address [ROUNDS (5)]
#include "PeerBench.hpp"
#include "platform/foundation/MainLoop.hpp"
#include "platform/peer/PeerFlood.hpp"
#include "platform/peer/PeerSession.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace peer = vx::platform::peer;
using vx::platform::foundation::MainLoop;
using Clock = std::chrono::steady_clock;
using vx::bench::Accepting;
using vx::bench::kSession;

namespace {

struct Times {
    double listed = -1;
    double connected = -1;
};

Times once(bool flooded) {
    auto& loop = MainLoop::main();
    peer::PeerSessionOptions options;
    options.listenAddress = "127.0.0.68";
    options.useDNSSD = false;
    Accepting deviceA;
    auto a = peer::PeerSession::create(kSession, "A", peer::PeerSessionMode::Peer, options);
    a->setDelegate(&deviceA);
    a->setAvailable(true);
    std::optional<peertest::Flood> flood;
    if (flooded) {
        flood.emplace("127.0.0.68", a->port(), 200, 200, 3, kSession);
        loop.runUntil([&] { return flood->reopened() >= 200 && flood->greeted() >= 3; }, std::chrono::seconds(60));
    }
    peer::PeerSessionOptions reaching;
    reaching.listenAddress = "127.0.0.1";
    reaching.useDNSSD = false;
    reaching.explicitPeers = {{"127.0.0.68", a->port()}};
    Accepting deviceB;
    const auto start = Clock::now();
    auto b = peer::PeerSession::create(kSession, "B", peer::PeerSessionMode::Peer, reaching);
    b->setDelegate(&deviceB);
    b->setAvailable(true);
    Times times;
    const auto since = [&] { return std::chrono::duration<double>(Clock::now() - start).count(); };
    loop.runUntil(
        [&] {
            if (times.listed < 0 && !deviceB.found.empty()) {
                times.listed = since();
                b->connectToPeer(deviceB.found, std::chrono::seconds(60));
            }
            return deviceB.connected && deviceA.connected;
        },
        std::chrono::seconds(60));
    if (deviceB.connected && deviceA.connected)
        times.connected = since();
    b.reset();
    flood.reset();
    a.reset();
    return times;
}

double median(std::vector<double> values) {
    if (values.empty())
        return -1;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

} // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::atoi(argv[1]) : 5;
    std::vector<double> quiet, flooded;
    int missed = 0;
    for (int i = 0; i < rounds; ++i)
        for (const bool flood : {true, false}) {
            const Times t = once(flood);
            std::printf("round %d %s: listed %.3f s, connected %.3f s%s\n", i + 1, flood ? "flooded" : "quiet  ",
                        t.listed, t.connected, t.connected < 0 ? " (not within 60 s)" : "");
            std::fflush(stdout);
            if (t.connected < 0)
                ++missed;
            else
                (flood ? flooded : quiet).push_back(t.connected);
        }
    const double f = median(flooded), q = median(quiet);
    std::printf("median connected: flooded %.3f s, quiet %.3f s, ratio %.2f; %d not connected; goal: "
                "flooded within 5 s\n",
                f, q, q > 0 ? f / q : 0.0, missed);
    return missed == 0 ? 0 : 1;
}
