#pragma once

#include "wifishare/IWifiShare.hpp"

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace vx {

class HTTPServer;

// Holds one embedded HTTP server and the process-wide table of browser logins: which
// documents-relative paths the browser holding a guid has unlocked with their passwords.
class WiFiShareBase {
public:
    explicit WiFiShareBase(IWifiShare* delegate);
    virtual ~WiFiShareBase();
    WiFiShareBase(const WiFiShareBase&) = delete;
    WiFiShareBase& operator=(const WiFiShareBase&) = delete;

    // Subclasses make, start and stop their server; the base has none.
    virtual void initHttpServer() {}
    virtual void startHttpServer() {}
    virtual void stopHttpServer() {}

    const std::shared_ptr<HTTPServer>& webServer() const { return webServer_; }
    IWifiShare* delegate() const { return delegate_; }
    void setDelegate(IWifiShare* delegate) { delegate_ = delegate; }

    // The dotted IPv4 text of the first interface whose name contains `name` and has one.
    static std::optional<std::string> getLocalAddress(std::string_view name);
    // The address a browser on the network uses: the interface of the default route (the first
    // non-loopback interface when there is none, loopback as the last resort).
    virtual std::optional<std::string> address();

    static void addLoginGuid(std::string_view guid, std::string_view filepath);
    static bool isLoginGuid(std::string_view guid, std::string_view filepath);
    static void removeAllLoginGuid();

protected:
    // Call from the subclass's constructor: virtual calls reach the subclass only once it exists.
    void initAndStart();

    std::shared_ptr<HTTPServer> webServer_;
    IWifiShare* delegate_ = nullptr;
};

} // namespace vx
