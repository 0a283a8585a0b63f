// What the peer benches share: the session's name, a session listening on one address without
// DNS-SD, and a user who compares the code and accepts at once.
#pragma once

#include "platform/peer/PeerSession.hpp"

#include <string>

namespace vx::bench {

namespace peer = vx::platform::peer;

inline constexpr const char* kSession = "com.qorvel.vantorilex";

inline peer::PeerSessionOptions on(const std::string& address) {
    peer::PeerSessionOptions options;
    options.listenAddress = address;
    options.useDNSSD = false;
    return options;
}

struct Accepting : peer::PeerSessionDelegate {
    std::string found;
    bool connected = false;
    void session(peer::PeerSession&, const std::string& id, peer::PeerConnectionState state) override {
        if (state == peer::PeerConnectionState::Available && found.empty())
            found = id;
        connected |= state == peer::PeerConnectionState::Connected;
    }
    void sessionDidReceiveConnectionRequestFromPeer(peer::PeerSession& s, const peer::PeerPairingNews& news) override {
        s.revealCodeToPeer(news.peerID);
    }
    void sessionCodeReadyForPeer(peer::PeerSession& s, const peer::PeerPairingNews& news) override {
        s.acceptConnectionFromPeer(news.peerID);
    }
};

} // namespace vx::bench
