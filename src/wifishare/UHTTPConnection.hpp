#pragma once

#include "common/IActionProgress.hpp"
#include "webserver/core/HTTPRequestHandler.hpp"
#include "wifishare/ShareMultipartParser.hpp"
#include "wifishare/ShareUpload.hpp"

#include <map>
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
    std::unique_ptr<HTTPRequestExchange> handleRequest(const HTTPRequestHead& head) override;

    void progressFinished(std::uint32_t) override {}
    unsigned answeredOperations() const override { return 0; }

    static bool isType(const Params& params, std::string_view type);
    static bool isList(const Params& params) { return isType(params, "list"); }

    // Whether a Host field names this machine: localhost, a loopback address, an address of one of
    // its interfaces, `localAddress` (the address the client connected to) or its host name.
    static bool isLocalHost(std::string_view hostField, std::string_view localAddress);
    // Whether an Origin field is the share's own origin for the given Host field.
    static bool isSameOrigin(std::string_view origin, std::string_view hostField);

    // Form pairs of a delete or zip body: keys sorted, each value decoded a second time. Null when a
    // value cannot be decoded or is no valid name.
    static std::optional<std::vector<std::string>> getMultipleFiles(const Params& body);

private:
    struct Denial {
        std::string dir;
    };
    class Exchange;

    std::shared_ptr<HTTPResponse> respond(HTTPRequestContext& context);
    std::shared_ptr<HTTPResponse> route(HTTPRequestContext& context);
    // Locked items this request may open with its typed password, in the gate's order.
    std::vector<std::string> passwordsToCheck(const std::string& guid) const;
    // "Too many tries, wait N s" while the client's address waits out a back-off, else "".
    std::string backOffNote() const;
    void processBodyData(std::span<const std::uint8_t> postDataChunk);
    void finishBody();
    // The head alone already makes this request fail: its body is not worth reading.
    bool answersBeforeBody() const;

    // Per request.
    void resetRequest();
    std::string param(std::string_view name) const;
    std::string typedPassword() const;
    const std::string& clientAddress() const { return clientAddress_; }
    // The query's guid when the server issued it to this client, else "".
    std::string validGuid() const;
    std::string requestDir() const;

    bool isLocked(const std::string& relative) const;
    // Whether any item below the documents folder has a password, looked up once per request:
    // without one, no path needs resolving to find its lock.
    bool anyItemLocked() const;
    // The documents folder, opened once for the connection's downloads.
    int documentsFolder();
    bool isUnlocked(const std::string& relative, const std::string& guid) const;
    bool tryPassword(const std::string& relative, const std::string& guid);
    std::optional<Denial> gate(const std::vector<std::string>& segments, bool includeSelf,
                               const std::string& guid);

    std::shared_ptr<HTTPResponse> text(const std::string& answer, std::int32_t status = 200);
    // A file of the share's own pages.
    static std::shared_ptr<HTTPResponse> page(HTTPRequestContext& context, std::string_view target);
    static UniqueFd pageFile(HTTPRequestContext& context, std::string_view target);
    std::shared_ptr<HTTPResponse> denial(const Denial& denial, const std::string& guid);

    std::shared_ptr<HTTPResponse> actionList();
    std::shared_ptr<HTTPResponse> actionFile(HTTPRequestContext& context);
    std::shared_ptr<HTTPResponse> actionDeleteOrZip(HTTPRequestContext& context, bool zip);
    std::shared_ptr<HTTPResponse> actionStatus();
    std::shared_ptr<HTTPResponse> actionDownloadTemp(HTTPRequestContext& context);
    std::shared_ptr<HTTPResponse> actionCreateDir();
    std::shared_ptr<HTTPResponse> actionUpload(HTTPRequestContext& context);
    Bytes listingText(const std::string& guidIn);

    void beginUpload(const HTTPMessage& request);
    // The body length the head announces; 0 when it does not say.
    static std::uint64_t announcedLength(const HTTPMessage& request);
    bool isForm() const;
    bool beginUploadFile(std::string name);

    std::string method_;
    std::string target_;
    std::string clientAddress_;
    std::optional<std::string> passwordHeader_;
    bool ranged_ = false;
    Params queryParams_;
    std::optional<std::vector<std::string>> segments_;
    bool refused_ = false;
    std::string formBody_;
    bool bodyTooLarge_ = false;

    std::unique_ptr<ShareUpload> upload_;
    std::unique_ptr<ShareMultipartParser> parser_;
    bool rawUpload_ = false;
    std::optional<Denial> uploadDenial_;
    std::string uploadGuid_;
    std::optional<SharePath::Problem> uploadProblem_;
    bool uploadFailed_ = false;
    std::optional<std::string> uploadedPath_;

    std::optional<std::string> requestGuid_;
    mutable std::optional<bool> itemLocked_;
    UniqueFd documents_;
    std::string documentsPath_;
    bool missingFolder_ = false;
    std::map<std::string, bool> checkedPasswords_;

    std::string startedZipGuid_;
    static constexpr std::size_t kMaxFormBody = 1 << 20;
};

} // namespace vx
