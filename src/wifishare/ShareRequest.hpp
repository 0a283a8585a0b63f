#pragma once

#include "webserver/core/HTTPRequestHandler.hpp"
#include "wifishare/ShareMultipartParser.hpp"
#include "wifishare/SharePath.hpp"
#include "wifishare/ShareUpload.hpp"
#include "wifishare/SpareBlock.hpp"

#include <cstddef>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vx {

// What the requests of one connection share, kept by its handler: the documents folder held open for
// its downloads, whether the share and any item have passwords, and the zip this connection started
// last (a new listing from that page cancels it). The folder and the locks are looked up again only
// when the home or the settings changed: most requests of a browser need neither looked up.
struct ShareConnectionState {
    std::string startedZipGuid;
    // The last request's path segments, emptied: the next request fills the same vector instead of
    // allocating one.
    std::vector<std::string> spareSegments;

    // The documents folder.
    int documentsFolder();
    struct Locks {
        // Whether the share has a password.
        bool wifi;
        // Whether any item below the documents folder has a password: without one, no path needs
        // resolving to find its lock.
        bool anyItem;
    };
    Locks locks();
    // UHTTPConnection::isLocalHost, the last field found local kept: a browser sends the same Host
    // with every request of a connection, and a name may cost a look at the interfaces.
    bool isLocalHost(std::string_view hostField, std::string_view localAddress);

private:
    void refreshLocks();

    std::string localHostField_;
    UniqueFd documents_;
    std::uint64_t documentsHome_ = 0;
    std::uint64_t locksHome_ = 0;
    std::uint64_t locksSettings_ = 0;
    bool locksKnown_ = false;
    bool wifiLocked_ = false;
    bool anyItemLocked_ = false;
};

// One request to the share, from its head to its answer: everything the request carries lives here
// and goes with it, so nothing one keep-alive request learnt (a typed password, a refusal, an
// upload's name) reaches the next. Routes by the query parameter "type" through one table.
class ShareRequest : public HTTPRequestExchange {
public:
    using Params = HTTPRequestHead::Params;

    // GET, HEAD and POST only: the handler declines other methods before this is made. Refers to
    // the head's target, query and client address, which stay while this lives.
    ShareRequest(HTTPRequestHead& head, ShareConnectionState& connection);
    // Answered or broken off: an unfinished upload leaves no staging file behind.
    ~ShareRequest() override;
    ShareRequest(const ShareRequest&) = delete;
    ShareRequest& operator=(const ShareRequest&) = delete;

    // Every request of the share makes one: made in a block an earlier one left on its thread,
    // still warm, rather than in a new one.
    static void* operator new(std::size_t size) { return SpareBlock<ShareRequest>::take(size); }
    static void operator delete(void* object, std::size_t size) noexcept {
        SpareBlock<ShareRequest>::give(object, size);
    }

    void bodyData(std::span<const std::uint8_t> piece) override;
    void bodyEnd() override;
    bool answersBeforeBody() override;
    std::shared_ptr<HTTPResponse> response(HTTPRequestContext& context) override;

private:
    struct Denial {
        std::string dir;
    };
    using Action = std::shared_ptr<HTTPResponse> (ShareRequest::*)(HTTPRequestContext&);
    struct Route {
        std::string_view type;
        Action action;
    };
    static const Route kRoutes[];

    std::shared_ptr<HTTPResponse> route(HTTPRequestContext& context);
    // Locked items this request may open with its typed password, in the gate's order.
    std::vector<std::string> passwordsToCheck(const std::string& guid) const;
    // "Too many tries, wait N s" while the client's address waits out a back-off, else "".
    std::string backOffNote() const;

    // Valid while this request lives; "" when missing or undecodable.
    std::string_view param(std::string_view name) const;
    bool isType(std::string_view type) const;
    std::string typedPassword() const;
    // The query's guid when the server issued it to this client, else "".
    std::string validGuid() const;
    std::string requestDir() const;

    static bool isLocked(const std::string& relative, const ShareConnectionState::Locks& locks);
    bool isUnlocked(const std::string& relative, const std::string& guid) const;
    static bool isUnlocked(const std::string& relative, const std::string& guid,
                           const ShareConnectionState::Locks& locks);
    // Only what the password pool checked before this answer was made: no check runs here.
    bool tryPassword(const std::string& relative) const;
    std::optional<Denial> gate(const std::vector<std::string>& segments, const std::string& guid);

    std::shared_ptr<HTTPResponse> text(const std::string& answer, std::int32_t status = 200);
    // A file of the share's own pages.
    static std::shared_ptr<HTTPResponse> page(HTTPRequestContext& context, std::string_view target);
    static UniqueFd pageFile(HTTPRequestContext& context, std::string_view target);
    std::shared_ptr<HTTPResponse> denial(const Denial& denial, const std::string& guid);

    // The routes.
    std::shared_ptr<HTTPResponse> actionList(HTTPRequestContext& context);
    std::shared_ptr<HTTPResponse> actionUploadOrPage(HTTPRequestContext& context);
    std::shared_ptr<HTTPResponse> actionFile(HTTPRequestContext& context);
    std::shared_ptr<HTTPResponse> actionDelete(HTTPRequestContext& context);
    std::shared_ptr<HTTPResponse> actionZip(HTTPRequestContext& context);
    std::shared_ptr<HTTPResponse> actionStatus(HTTPRequestContext& context);
    std::shared_ptr<HTTPResponse> actionDownloadTemp(HTTPRequestContext& context);
    std::shared_ptr<HTTPResponse> actionCreateDir(HTTPRequestContext& context);
    std::shared_ptr<HTTPResponse> actionUpload(HTTPRequestContext& context);
    std::shared_ptr<HTTPResponse> actionDeleteOrZip(HTTPRequestContext& context, bool zip);
    Bytes listingText(const std::string& guidIn);

    void beginUpload(const HTTPMessage& request);
    // The body length the head announces; 0 when it does not say.
    static std::uint64_t announcedLength(const HTTPMessage& request);
    bool isForm() const;
    bool beginUploadFile(std::string name);

    ShareConnectionState& connection_;
    // GET and HEAD differ only in what the connection sends: the method matters here as POST or not.
    const bool post_;
    const std::string_view target_;
    const std::string& clientAddress_;
    const std::optional<std::string_view> passwordHeader_;
    const Params& queryParams_;
    // Fields of queryParams_ ("" when missing or undecodable); the type's presence alone routes.
    bool hasType_ = false;
    std::string_view type_;
    std::string_view guid_;
    std::string_view password_;
    std::string_view cancel_;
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
    bool missingFolder_ = false;
    std::map<std::string, bool> checkedPasswords_;

    static constexpr std::size_t kMaxFormBody = 1 << 20;
};

} // namespace vx
