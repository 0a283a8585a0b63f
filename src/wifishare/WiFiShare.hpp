#pragma once

#include "platform/foundation/Error.hpp"
#include "platform/foundation/NotificationCenter.hpp"
#include "wifishare/WiFiShareBase.hpp"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace vx {

// The Wi-Fi share's server: the share's pages from the resource folder "docroot", requests handled
// by UHTTPConnection, published over DNS-SD as "_http._tcp.". Works without any screen.
class WiFiShare : public WiFiShareBase {
public:
    static constexpr std::uint16_t kDefaultPort = 41498;
    static constexpr std::string_view UploadFileProgress = "uploadfileprogress";

    // Makes and starts the server (port 0 picks a free one). Without `publish` the service is not
    // announced over DNS-SD (tests stay off the network).
    explicit WiFiShare(IWifiShare* delegate, std::uint16_t port = kDefaultPort,
                       std::optional<std::string> interface = std::nullopt, bool publish = true);
    ~WiFiShare() override;

    void initHttpServer() override;
    void startHttpServer() override;
    void stopHttpServer() override;

    bool isRunning() const;
    // The bound port while running, else 0.
    std::uint16_t port() const;
    // The port asked for (0: any free one).
    std::uint16_t requestedPort() const { return requestedPort_; }
    // Why the last start failed; empty once a start succeeded.
    const std::optional<platform::foundation::Error>& startFailure() const { return startFailure_; }
    // The last start failed because another socket holds the port.
    bool portTaken() const;
    // "http://<address>:<port>", or "" when there is no address or no server running.
    std::string urlText();

    // The share's "docroot" folder among the application's resources.
    static std::filesystem::path documentRoot();

    // The application goes to the background / comes back: the server stops, logins and the
    // upload staging folder are forgotten; then it starts again.
    void enterBackground();
    void enterForeground(IWifiShare* delegate);

private:
    std::uint16_t requestedPort_;
    std::optional<std::string> interface_;
    bool publish_;
    std::optional<platform::foundation::Error> startFailure_;
    platform::foundation::ScopedObserver progressObserver_;
};

} // namespace vx
