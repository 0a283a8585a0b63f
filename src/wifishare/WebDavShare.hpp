#pragma once

#include "wifishare/WiFiShareBase.hpp"

#include <cstdint>
#include <optional>
#include <string>

namespace vx {

// A second holder that serves the documents folder itself as plain files on its own port. Nothing in
// the application starts it. It has no password scheme of its own, so it listens on loopback only
// unless given another interface, and its connections never serve the private "System" folder or an
// item locked by an item password (or anything inside a locked folder).
class WebDavShare : public WiFiShareBase {
public:
    static constexpr std::uint16_t kDefaultPort = 51498;

    explicit WebDavShare(IWifiShare* delegate, std::uint16_t port = kDefaultPort,
                         std::optional<std::string> interface = std::string("localhost"));
    ~WebDavShare() override;

    void initHttpServer() override;
    void startHttpServer() override;
    void stopHttpServer() override;

    bool isRunning() const;
    std::uint16_t port() const;

private:
    std::uint16_t requestedPort_;
    std::optional<std::string> interface_;
};

} // namespace vx
