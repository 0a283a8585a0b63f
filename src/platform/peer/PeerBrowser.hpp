#pragma once

#include "platform/peer/PeerSession.hpp"

#include <functional>
#include <memory>
#include <string>

namespace vx::platform::peer {

// Browses DNS-SD for one service type and resolves each instance found to a host and port; `lost`
// hears of an instance no longer announced, with the endpoint it had resolved to. Runs on the
// process's DNS-SD queue, where both are called. Without a daemon it finds nothing and says so once
// in the log.
class PeerBrowser {
public:
    using Found = std::function<void(PeerEndpoint)>;

    // Empty when browsing cannot start.
    static std::unique_ptr<PeerBrowser> start(std::string type, Found found, Found lost = {});
    ~PeerBrowser(); // stops; `found` is not called afterwards
    PeerBrowser(const PeerBrowser&) = delete;
    PeerBrowser& operator=(const PeerBrowser&) = delete;

private:
    struct State;
    explicit PeerBrowser(std::shared_ptr<State> state) : state_(std::move(state)) {}
    std::shared_ptr<State> state_;
};

} // namespace vx::platform::peer
