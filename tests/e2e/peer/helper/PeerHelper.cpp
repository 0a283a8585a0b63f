// A second device for the two-process tests. "accept": waits to be invited, asks for the code and
// accepts (as the inviting side accepts the code); "wait": waits to be invited and never answers;
// "invite HOST:PORT": reaches that endpoint and invites the first peer it finds there.
// Prints "PORT <n>" once listening, and "FAILED <code> <words>" when a pairing failed (then ends with
// status 1); echoes every packet back, and ends with status 0 when the peer leaves (2 when nothing
// happens for two minutes).
#include "platform/foundation/MainLoop.hpp"
#include "platform/peer/PeerSession.hpp"
#include "transfer/BluetoothController.hpp"

#include <cstdio>
#include <cstring>
#include <string>

using namespace vx::platform;

namespace {

struct Peer : peer::PeerSessionDelegate {
    bool invite = false;
    bool answer = true;
    bool invited = false;
    int status = 2;

    void session(peer::PeerSession& session, const std::string& peerID,
                 peer::PeerConnectionState state) override {
        if (state == peer::PeerConnectionState::Available && invite && !invited) {
            invited = true;
            session.connectToPeer(peerID, std::chrono::seconds(60));
        } else if (state == peer::PeerConnectionState::Disconnected) {
            status = 0;
            foundation::MainLoop::main().stop();
        }
    }
    void sessionDidReceiveConnectionRequestFromPeer(peer::PeerSession& session,
                                                    const peer::PeerPairingNews& news) override {
        if (answer)
            session.revealCodeToPeer(news.peerID);
    }
    void sessionCodeReadyForPeer(peer::PeerSession& session, const peer::PeerPairingNews& news) override {
        session.acceptConnectionFromPeer(news.peerID);
    }
    void sessionConnectionWithPeerFailed(peer::PeerSession&, const std::string&,
                                         const foundation::Error& error) override {
        std::printf("FAILED %lld %s\n", static_cast<long long>(error.code), error.localizedDescription().c_str());
        std::fflush(stdout);
        status = 1;
        foundation::MainLoop::main().stop();
    }
};

} // namespace

int main(int argc, char** argv) {
    auto& loop = foundation::MainLoop::main();
    Peer delegate;
    std::optional<peer::PeerEndpoint> target;
    if (argc == 3 && std::strcmp(argv[1], "invite") == 0) {
        target = peer::PeerEndpoint::parse(argv[2]);
        delegate.invite = true;
    } else if (argc == 2 && std::strcmp(argv[1], "wait") == 0) {
        delegate.answer = false;
    } else if (argc != 2 || std::strcmp(argv[1], "accept") != 0) {
        std::fprintf(stderr, "usage: %s accept | wait | invite HOST:PORT\n", argv[0]);
        return 64;
    }
    peer::PeerSessionOptions options;
    options.listenAddress = "127.0.0.1";
    options.useDNSSD = false;
    options.maxPacketLength = vx::BluetoothController::maxPacketLength();
    auto session = peer::PeerSession::create(std::string(vx::BluetoothController::kSessionID), "Helper",
                                             peer::PeerSessionMode::Peer, options);
    session->setDelegate(&delegate);
    session->setDataReceiveHandler([](const peer::Bytes& data, const std::string&, peer::PeerSession& in) {
        in.sendDataToAllPeers(data, peer::SendDataMode::Reliable);
    });
    session->setAvailable(true);
    if (target)
        session->addPeer(*target);
    std::printf("PORT %u\n", static_cast<unsigned>(session->port()));
    std::fflush(stdout);
    auto guard = foundation::Timer::scheduled(foundation::Seconds(120), false,
                                              [&](foundation::Timer&) { loop.stop(); });
    loop.run();
    guard->invalidate();
    session.reset();
    return delegate.status;
}
