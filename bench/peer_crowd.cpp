// A new device inviting one whose peer port a crowd of addresses holds: COUNT addresses
// (127.0.1.x), each keeping one greeted, idle connection and opening it again as soon as it is
// dropped. The device A waits on 127.0.0.4; each try a new device, on an address of its own, reaches
// A, invites it as soon as it is listed (as its user would, having chosen it) and both users accept
// the code. Prints, for each try, whether it connected within 30 s and how long it took.
// Usage: bench_peer_crowd [COUNT (200)] [TRIES (10)]; run from a shell, it starts the crowd itself.
#include "PeerBench.hpp"
#include "platform/foundation/MainLoop.hpp"
#include "platform/peer/PeerSession.hpp"

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace peer = vx::platform::peer;
using vx::platform::foundation::MainLoop;
using Clock = std::chrono::steady_clock;
using vx::bench::Accepting;
using vx::bench::kSession;
using vx::bench::on;

namespace {

int crowd(std::uint16_t port, int count) {
    std::vector<std::shared_ptr<peer::PeerSession>> sessions;
    for (int i = 0; i < count; ++i) {
        auto options = on("127.0." + std::to_string(1 + i / 250) + "." + std::to_string(1 + i % 250));
        options.explicitPeers = {{"127.0.0.4", port}};
        options.reachAgainDelay = std::chrono::milliseconds(50);
        options.reachAgainLongestDelay = std::chrono::milliseconds(200);
        auto session = peer::PeerSession::create(kSession, "Crowd " + std::to_string(i),
                                                 peer::PeerSessionMode::Peer, options);
        session->setAvailable(true);
        sessions.push_back(session);
    }
    MainLoop::main().run();
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::string(argv[1]) == "crowd")
        return crowd(static_cast<std::uint16_t>(std::atoi(argv[2])), std::atoi(argv[3]));
    const int count = argc > 1 ? std::atoi(argv[1]) : 200;
    const int tries = argc > 2 ? std::atoi(argv[2]) : 10;
    auto& loop = MainLoop::main();
    Accepting deviceA;
    auto a = peer::PeerSession::create(kSession, "A", peer::PeerSessionMode::Peer, on("127.0.0.4"));
    a->setDelegate(&deviceA);
    a->setAvailable(true);
    const pid_t child = ::fork();
    if (child == 0) {
        ::execl("/proc/self/exe", argv[0], "crowd", std::to_string(a->port()).c_str(),
                std::to_string(count).c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    // The crowd at full strength: the room's strangers all taken.
    loop.runUntil(
        [&] { return a->peersWithConnectionState(peer::PeerConnectionState::Available).size() >= 96; },
        std::chrono::seconds(60));
    loop.runUntil([] { return false; }, std::chrono::seconds(3));
    std::printf("crowd of %d addresses: A lists %zu idle devices\n", count,
                a->peersWithConnectionState(peer::PeerConnectionState::Available).size());
    int connected = 0;
    std::vector<double> times;
    for (int i = 0; i < tries; ++i) {
        deviceA.connected = false;
        Accepting deviceC;
        const auto start = Clock::now();
        auto options = on("127.0.0." + std::to_string(50 + i));
        options.explicitPeers = {{"127.0.0.4", a->port()}};
        auto c = peer::PeerSession::create(kSession, "New " + std::to_string(i), peer::PeerSessionMode::Peer,
                                           options);
        c->setDelegate(&deviceC);
        c->setAvailable(true);
        bool invited = false;
        const bool done = loop.runUntil(
            [&] {
                if (!invited && !deviceC.found.empty()) {
                    invited = true;
                    c->connectToPeer(deviceC.found, std::chrono::seconds(30));
                }
                return deviceC.connected && deviceA.connected;
            },
            std::chrono::seconds(30));
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        std::printf("try %d: %s in %.3f s\n", i + 1, done ? "connected" : "not connected", seconds);
        std::fflush(stdout);
        if (done) {
            ++connected;
            times.push_back(seconds);
            a->disconnectFromAllPeers();
        }
        c.reset();
    }
    double worst = 0, sum = 0;
    for (double t : times) {
        worst = std::max(worst, t);
        sum += t;
    }
    std::printf("connected %d of %d; mean %.3f s, slowest %.3f s\n", connected, tries,
                times.empty() ? 0.0 : sum / static_cast<double>(times.size()), worst);
    ::kill(child, SIGTERM);
    ::waitpid(child, nullptr, 0);
    return 0;
}
