#pragma once

#include "common/IActionProgress.hpp"
#include "webserver/core/HTTPRequestHandler.hpp"
#include "wifishare/ShareRequest.hpp"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vx {

// The share's request handler, one per connection: the query parameter "type" picks a listing, a download, a
// deletion, new folders, a zipped download with its status, or an upload, all beneath the documents folder.
//
// Every request passes the same checks first: a Host that names this machine, a same-site Origin
// for changes, a path whose every segment is a valid name. Every route that touches documents
// passes one gate: the Wi-Fi password for the root and every locked folder at or above the target
// must be unlocked by the browser's login (a guid the server issued to that client address) or by
// the password sent with the request (header "X-Share-Password", form body or query).
//
// Each request is a ShareRequest; this keeps only what the connection's requests share.
class UHTTPConnection : public HTTPRequestHandler, public IActionProgress {
public:
    using Params = HTTPRequestHead::Params;

    static constexpr std::string_view PasswordHeader = "X-Share-Password";
    // The title of listings when the application has no display name.
    static constexpr std::string_view ApplicationTitle = "Vantorilex";

    UHTTPConnection();
    ~UHTTPConnection() override;
    UHTTPConnection(const UHTTPConnection&) = delete;
    UHTTPConnection& operator=(const UHTTPConnection&) = delete;

    // GET and HEAD are routed, POST changes or uploads; anything else is declined.
    std::unique_ptr<HTTPRequestExchange> handleRequest(HTTPRequestHead& head) override;

    void progressFinished(std::uint32_t) override {}
    unsigned answeredOperations() const override { return 0; }

    static bool isType(const Params& params, std::string_view type);

    // Whether a Host field names this machine: localhost, a loopback address, an address of one of
    // its interfaces, `localAddress` (the address the client connected to) or its host name.
    static bool isLocalHost(std::string_view hostField, std::string_view localAddress);
    // Whether an Origin field is the share's own origin for the given Host field.
    static bool isSameOrigin(std::string_view origin, std::string_view hostField);

    // Form pairs of a delete or zip body: keys sorted, each value decoded a second time. Null when a
    // value cannot be decoded or is no valid name.
    static std::optional<std::vector<std::string>> getMultipleFiles(const Params& body);

private:
    ShareConnectionState connection_;
};

} // namespace vx
