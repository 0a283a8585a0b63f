#include "wifishare/UHTTPConnection.hpp"

#include "common/CommonUtil.hpp"
#include "common/FileManagerUtil.hpp"
#include "common/FileOpertion.hpp"
#include "common/FileUtil.hpp"
#include "platform/dispatch/DispatchQueue.hpp"
#include "platform/foundation/AsciiText.hpp"
#include "platform/foundation/StringTable.hpp"
#include "platform/net/InterfaceAddresses.hpp"
#include "shell/GlobalUtil.hpp"
#include "shell/LoginPasswordUtil.hpp"
#include "shell/SoftUtil.hpp"
#include "webserver/core/HSNumber.hpp"
#include "webserver/core/HTTPConnectionSupport.hpp"
#include "wifishare/ShareClients.hpp"
#include "wifishare/ShareDeferredResponse.hpp"
#include "wifishare/ShareFileResponse.hpp"
#include "wifishare/SharePasswordChecks.hpp"
#include "wifishare/SharePath.hpp"
#include "wifishare/ShareText.hpp"
#include "wifishare/ShareZipJobs.hpp"
#include "wifishare/UHTTPDataResponse.hpp"
#include "wifishare/WiFiShareBase.hpp"

#include <algorithm>
#include <arpa/inet.h>
#include <cctype>
#include <cerrno>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace vx {

using platform::foundation::StringTable;

namespace {

constexpr std::string_view kMoreThanOne =
    "More than one folder that contains the password, unable to do directly!";
constexpr std::string_view kPleaseInput = "Please input password";
constexpr std::string_view kZipsBusy = "Other zips are being made, try again in a minute";

using platform::foundation::lowerAscii;

// Host part of a Host field: "[::1]:80" -> "::1", "a.b:8080" -> "a.b".
std::string hostOf(std::string_view field) {
    if (!field.empty() && field.front() == '[') {
        const std::size_t close = field.find(']');
        return close == std::string_view::npos ? std::string() : std::string(field.substr(1, close - 1));
    }
    const std::size_t colon = field.rfind(':');
    if (colon != std::string_view::npos && field.find(':') == colon)
        field = field.substr(0, colon);
    return lowerAscii(field);
}

// The key of locks and logins: the real item beneath the documents folder, whatever link led there.
std::string relativeOf(const std::vector<std::string>& segments, std::size_t count) {
    return SharePath::realRelativePath(segments, count);
}

// The column is "Modified": the modification time, not the birth time.
std::string localDate(const struct statx& st) {
    const statx_timestamp& time = st.stx_mtime;
    const std::time_t seconds = static_cast<std::time_t>(time.tv_sec);
    struct tm parts {};
    ::localtime_r(&seconds, &parts);
    char buffer[32];
    std::strftime(buffer, sizeof buffer, "%Y-%m-%d %H:%M:%S", &parts);
    return buffer;
}

std::string nowDescription() {
    const std::time_t now = std::time(nullptr);
    struct tm parts {};
    ::gmtime_r(&now, &parts);
    char buffer[40];
    std::strftime(buffer, sizeof buffer, "%Y-%m-%d %H:%M:%S +0000", &parts);
    return buffer;
}

std::string localized(std::string_view key) {
    return StringTable::localized(key);
}

} // namespace

// One request of the connection: its body and its answer go to the connection's handler, which
// outlives it and keeps the request's state.
class UHTTPConnection::Exchange : public HTTPRequestExchange {
public:
    explicit Exchange(UHTTPConnection& owner) : owner_(owner) {}
    // Answered or broken off: an unfinished upload leaves no staging file behind.
    ~Exchange() override { owner_.resetRequest(); }
    void bodyData(std::span<const std::uint8_t> piece) override { owner_.processBodyData(piece); }
    void bodyEnd() override { owner_.finishBody(); }
    bool answersBeforeBody() override { return owner_.answersBeforeBody(); }
    std::shared_ptr<HTTPResponse> response(HTTPRequestContext& context) override {
        return owner_.respond(context);
    }

private:
    UHTTPConnection& owner_;
};

UHTTPConnection::UHTTPConnection() {
    GlobalUtil::unLockScreen();
}

UHTTPConnection::~UHTTPConnection() {
    parser_.reset();
    upload_.reset(); // a body broken off leaves no staging file behind
    GlobalUtil::lockScreen();
}

bool UHTTPConnection::isType(const Params& params, std::string_view type) {
    const auto found = params.find("type");
    return found != params.end() && found->second && *found->second == type;
}

// ---- request basics ---------------------------------------------------------------------------

void UHTTPConnection::resetRequest() {
    method_.clear();
    target_.clear();
    clientAddress_.clear();
    passwordHeader_.reset();
    ranged_ = false;
    queryParams_.clear();
    segments_.reset();
    refused_ = false;
    formBody_.clear();
    bodyTooLarge_ = false;
    parser_.reset();
    upload_.reset();
    rawUpload_ = false;
    uploadDenial_.reset();
    uploadGuid_.clear();
    uploadProblem_.reset();
    uploadFailed_ = false;
    requestGuid_.reset();
    itemLocked_.reset();
    checkedPasswords_.clear();
    uploadedPath_.reset();
}

std::string UHTTPConnection::param(std::string_view name) const {
    const auto found = queryParams_.find(std::string(name));
    return found != queryParams_.end() && found->second ? *found->second : std::string();
}

std::string UHTTPConnection::typedPassword() const {
    if (passwordHeader_) {
        // The page percent-encodes it: header values are Latin-1 only.
        auto decoded = percentDecodeUtf8(*passwordHeader_);
        return decoded ? *decoded : *passwordHeader_;
    }
    if (!formBody_.empty()) {
        const auto body = parseFormParams(formBody_);
        const auto found = body.find("password");
        if (found != body.end() && found->second)
            return *found->second;
    }
    return param("password");
}

std::string UHTTPConnection::validGuid() const {
    if (requestGuid_)
        return *requestGuid_;
    const std::string guid = param("guid");
    return ShareClients::isIssuedTo(guid, clientAddress()) ? guid : std::string();
}

std::string UHTTPConnection::requestDir() const {
    return segments_ ? SharePath::joinedPath(*segments_) : "/";
}

bool UHTTPConnection::isLocalHost(std::string_view hostField, std::string_view localAddress) {
    const std::string host = hostOf(hostField);
    if (host.empty())
        return false;
    if (host == "localhost" || host == "::1")
        return true;
    // Loopback by address, never by a name that merely begins like one ("127.attacker.example").
    in_addr v4{};
    if (::inet_pton(AF_INET, host.c_str(), &v4) == 1 && (ntohl(v4.s_addr) >> 24) == 127)
        return true;
    if (!localAddress.empty() && host == lowerAscii(localAddress))
        return true;
    for (const auto& entry : platform::net::interfaceAddresses())
        if (lowerAscii(entry.host) == host)
            return true;
    char name[256] = {};
    if (::gethostname(name, sizeof name - 1) == 0 && name[0]) {
        const std::string own = lowerAscii(name);
        if (host == own || host == own + ".local" || host == own + ".local.")
            return true;
    }
    return false;
}

bool UHTTPConnection::isSameOrigin(std::string_view origin, std::string_view hostField) {
    return lowerAscii(origin) == "http://" + lowerAscii(hostField);
}

std::unique_ptr<HTTPRequestExchange> UHTTPConnection::handleRequest(const HTTPRequestHead& head) {
    const std::string& method = head.method;
    if (method != "GET" && method != "HEAD" && method != "POST")
        return nullptr;
    resetRequest();
    method_ = method;
    target_ = head.target;
    clientAddress_ = head.clientAddress;
    passwordHeader_ = head.message.headerField(PasswordHeader);
    ranged_ = head.message.headerField("Range").has_value();
    queryParams_ = head.query;
    if (head.path)
        segments_ = SharePath::segmentsOfRequestPath(*head.path);

    // A page of another site must not reach the share through a name that resolves here
    // (rebinding), nor make changes from its own origin.
    const auto host = head.message.headerField("Host");
    if (host && !isLocalHost(*host, head.localAddress))
        refused_ = true;
    const bool changes = method == "POST" || !param("cancel").empty();
    if (changes) {
        if (const auto origin = head.message.headerField("Origin"))
            if (!host || !isSameOrigin(*origin, *host))
                refused_ = true;
    }

    if (method == "POST" && !refused_ && isForm())
        bodyTooLarge_ = announcedLength(head.message) > kMaxFormBody;
    if (method == "POST" && !refused_ && !isForm())
        beginUpload(head.message);
    return std::make_unique<Exchange>(*this);
}

bool UHTTPConnection::isForm() const {
    return isType(queryParams_, "delete") || isType(queryParams_, "zip") || isType(queryParams_, "createdir");
}

std::uint64_t UHTTPConnection::announcedLength(const HTTPMessage& request) {
    const auto field = request.headerField("Content-Length");
    std::uint64_t length = 0;
    // A chunked body shows its length only as it comes.
    return field && HSNumber::parseDigits(*field, length) ? length : 0;
}

bool UHTTPConnection::answersBeforeBody() const {
    return refused_ || bodyTooLarge_ || uploadDenial_ || uploadProblem_ || (uploadFailed_ && !upload_);
}

// ---- passwords and the gate --------------------------------------------------------------------

bool UHTTPConnection::isLocked(const std::string& relative) const {
    if (relative.empty())
        return LoginPasswordUtil::getWifiPassword().has_value();
    return FileManagerUtil::getFilePassword(FileOpertion::applicationDocumentsDirectory() + relative)
        .has_value();
}

int UHTTPConnection::documentsFolder() {
    const std::string path = FileOpertion::applicationDocumentsDirectory();
    if (!documents_ || path != documentsPath_) {
        documents_ = UniqueFd(SharePath::openDocuments());
        documentsPath_ = path;
    }
    return documents_.get();
}

bool UHTTPConnection::anyItemLocked() const {
    if (!itemLocked_)
        itemLocked_ =
            !FileManagerUtil::getAllPasswordFileList(FileOpertion::applicationDocumentsDirectory()).empty();
    return *itemLocked_;
}

bool UHTTPConnection::isUnlocked(const std::string& relative, const std::string& guid) const {
    return !isLocked(relative) || WiFiShareBase::isLoginGuid(guid, relative);
}

bool UHTTPConnection::tryPassword(const std::string& relative, const std::string&) {
    // Only what the password pool checked before this answer was made: no check runs here.
    const auto found = checkedPasswords_.find(relative);
    return found != checkedPasswords_.end() && found->second;
}

std::vector<std::string> UHTTPConnection::passwordsToCheck(const std::string& guid) const {
    std::vector<std::string> relatives;
    if (!segments_ || typedPassword().empty())
        return relatives;
    for (std::size_t level = 0; level <= segments_->size(); ++level) {
        if (level > 0 && !anyItemLocked())
            break;
        std::string relative = relativeOf(*segments_, level);
        if (!isUnlocked(relative, guid))
            relatives.push_back(std::move(relative));
    }
    if ((isType(queryParams_, "delete") || isType(queryParams_, "zip")) && relatives.empty()) {
        // The one locked item inside a selection may be opened by the typed password too.
        const bool zip = isType(queryParams_, "zip");
        if (const auto names = getMultipleFiles(parseFormParams(formBody_))) {
            for (const auto& name : *names) {
                auto segments = *segments_;
                segments.push_back(name);
                const std::string scope = zip ? FileOpertion::applicationDocumentsDirectory() +
                                                    SharePath::realRelativePath(segments, segments.size())
                                              : SharePath::fullPath(segments);
                for (const auto& item : FileManagerUtil::getAllPasswordFileList(scope)) {
                    const std::string relative = FileOpertion::getDocumentRelativePath(item);
                    if (!WiFiShareBase::isLoginGuid(guid, relative))
                        relatives.push_back(relative);
                }
            }
        }
    }
    return relatives;
}

std::string UHTTPConnection::backOffNote() const {
    const auto seconds = ShareClients::backOffSeconds(clientAddress());
    return seconds > 0 ? "Too many tries, wait " + std::to_string(seconds) + " s" : std::string();
}

std::optional<UHTTPConnection::Denial> UHTTPConnection::gate(const std::vector<std::string>& segments,
                                                             bool includeSelf, const std::string& guid) {
    const std::size_t levels = includeSelf ? segments.size() : (segments.empty() ? 0 : segments.size() - 1);
    for (std::size_t level = 0; level <= levels; ++level) {
        // Below the top only item passwords stand in the way.
        if (level > 0 && !anyItemLocked())
            break;
        const std::string relative = relativeOf(segments, level);
        if (isUnlocked(relative, guid) || tryPassword(relative, guid))
            continue;
        return Denial{level == 0 ? std::string("/") : segments[level - 1]};
    }
    return std::nullopt;
}

std::shared_ptr<HTTPResponse> UHTTPConnection::text(const std::string& answer, std::int32_t status) {
    return std::make_shared<UHTTPDataResponse>(answer, status);
}

UniqueFd UHTTPConnection::pageFile(HTTPRequestContext& context, std::string_view target) {
    const auto path = context.filePathForURI(target);
    return UniqueFd(path ? ::open(path->c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK) : -1);
}

std::shared_ptr<HTTPResponse> UHTTPConnection::page(HTTPRequestContext& context, std::string_view target) {
    const auto path = context.filePathForURI(target);
    if (!path)
        return nullptr;
    return ShareFileResponse::createPage(pageFile(context, target), FileUtil::getFileName(*path),
                                         context.responseConnection());
}

std::shared_ptr<HTTPResponse> UHTTPConnection::denial(const Denial& denial, const std::string& guid) {
    return text(ShareText::shortAnswer(false, true, guid, backOffNote(), denial.dir));
}

// ---- routing -----------------------------------------------------------------------------------

std::shared_ptr<HTTPResponse> UHTTPConnection::respond(HTTPRequestContext& context) {
    if (refused_)
        return text("Forbidden", 403);
    checkedPasswords_.clear();
    std::string guid = validGuid();
    if (isList(queryParams_) && guid.empty())
        guid = ShareClients::issueGuid(clientAddress());
    requestGuid_ = guid;
    auto relatives = passwordsToCheck(guid);
    if (relatives.empty())
        return route(context);
    // The checks run on the password pool; the answer is made when they are done.
    // The pool writes only into `checked`; this handler reads it on its queue once it is done.
    auto checked = std::make_shared<SharePasswordChecks::Results>();
    auto answer =
        std::make_shared<ShareDeferredResponse>(context, [this, checked](HTTPRequestContext& later) {
            checkedPasswords_ = std::move(*checked);
            return route(later);
        });
    SharePasswordChecks::Request request{clientAddress(), guid, typedPassword(), std::move(relatives)};
    const std::weak_ptr<ShareDeferredResponse> weak = answer;
    const bool queued = SharePasswordChecks::submit(std::move(request),
                                                    [checked, weak](SharePasswordChecks::Results results) {
                                                        *checked = std::move(results);
                                                        if (auto pending = weak.lock())
                                                            pending->ready();
                                                    });
    if (!queued)
        return text("Too many tries, wait 1 s", 429);
    return answer;
}

std::shared_ptr<HTTPResponse> UHTTPConnection::route(HTTPRequestContext& context) {
    const std::string& method = method_;
    const Params& params = queryParams_;
    const bool typed = params.count("type") != 0;
    if (typed && !segments_)
        return text("Bad Request", 400);

    if (isList(params)) {
        if (!startedZipGuid_.empty())
            ShareZipJobs::cancel(startedZipGuid_);
        return actionList();
    }
    if (isType(params, "upload") || isType(params, "child")) {
        if (method == "POST")
            return actionUpload(context);
        return page(context, "/");
    }
    if (isType(params, "file"))
        return actionFile(context);
    if (isType(params, "delete"))
        return actionDeleteOrZip(context, false);
    if (isType(params, "zip"))
        return actionDeleteOrZip(context, true);
    if (isType(params, "status"))
        return actionStatus();
    if (isType(params, "downloadtemp"))
        return actionDownloadTemp(context);
    if (isType(params, "createdir"))
        return actionCreateDir();
    if (method == "POST")
        return actionUpload(context);
    return page(context, target_);
}

Bytes UHTTPConnection::listingText(const std::string& guidIn) {
    const auto& segments = *segments_;
    const std::string key = relativeOf(segments, segments.size());
    missingFolder_ = false;
    ShareText::Listing listing;
    listing.isSecret = isLocked(key);
    listing.guid = guidIn.empty() ? ShareClients::issueGuid(clientAddress()) : guidIn;
    listing.isSame = isUnlocked(key, listing.guid) || tryPassword(key, listing.guid);
    listing.detail = backOffNote();
    if (listing.detail.empty())
        listing.detail = localized(kPleaseInput);
    listing.title = shell::SoftUtil::title().value_or(std::string(ApplicationTitle));
    listing.dir = requestDir();
    for (std::size_t level = 0; level < segments.size(); ++level) {
        if (!isUnlocked(relativeOf(segments, level), listing.guid)) {
            listing.root = true;
            listing.isSame = false;
            listing.isSecret = true;
            break;
        }
    }
    if (listing.isSame) {
        UniqueFd dir(SharePath::openBeneath(segments, O_RDONLY | O_DIRECTORY));
        missingFolder_ = !dir && (errno == ENOENT || errno == ENOTDIR);
        DIR* stream = dir ? ::fdopendir(dir.get()) : nullptr;
        if (stream) {
            const int dirfd = dir.release();
            std::vector<std::string> names;
            while (const dirent* entry = ::readdir(stream)) {
                const std::string_view name = entry->d_name;
                if (name == "." || name == "..")
                    continue;
                if (segments.empty() && name == "System")
                    continue;
                names.emplace_back(name);
            }
            FileManagerUtil::ignoreFile(names);
            listing.items.reserve(names.size());
            for (auto& name : names) {
                struct statx st {};
                if (::statx(dirfd, name.c_str(), AT_SYMLINK_NOFOLLOW, STATX_TYPE | STATX_SIZE | STATX_MTIME,
                            &st) != 0)
                    continue;
                ShareText::Item item;
                item.isdir = S_ISDIR(st.stx_mode);
                item.filesize = S_ISREG(st.stx_mode) ? st.stx_size : 0;
                item.modDate = localDate(st);
                item.name = std::move(name);
                listing.items.push_back(std::move(item));
            }
            ::closedir(stream);
        }
    }
    return ShareText::listingBytes(listing);
}

std::shared_ptr<HTTPResponse> UHTTPConnection::actionList() {
    Bytes answer = listingText(validGuid());
    // A folder that is not there is "not found", never an empty one.
    if (missingFolder_)
        return text("This folder no longer exists", 404);
    return std::make_shared<UHTTPDataResponse>(std::move(answer));
}

std::shared_ptr<HTTPResponse> UHTTPConnection::actionFile(HTTPRequestContext& context) {
    const std::string guid = validGuid();
    if (segments_->empty())
        return nullptr;
    if (auto denied = gate(*segments_, true, guid))
        return denial(*denied, guid);
    UniqueFd fd(SharePath::openBeneath(documentsFolder(), *segments_, O_RDONLY | O_NONBLOCK));
    return ShareFileResponse::create(std::move(fd), segments_->back(), context.responseConnection());
}

std::optional<std::vector<std::string>> UHTTPConnection::getMultipleFiles(const Params& body) {
    std::vector<std::string> names;
    for (const auto& [key, value] : body) { // a std::map: keys in order
        if (key == "password")
            continue;
        if (!value)
            return std::nullopt;
        auto decoded = percentDecodeUtf8(*value);
        if (!decoded || !SharePath::isValidName(*decoded))
            return std::nullopt;
        names.push_back(std::move(*decoded));
    }
    return names;
}

namespace {

// One at a time, in the order asked: a later request sees what an earlier one removed.
const std::shared_ptr<platform::dispatch::DispatchQueue>& removalQueue() {
    static const auto queue = platform::dispatch::DispatchQueue::createWithOwnThread("wifishare.remove");
    return queue;
}

} // namespace

std::shared_ptr<HTTPResponse> UHTTPConnection::actionDeleteOrZip(HTTPRequestContext& context, bool zip) {
    if (method_ != "POST")
        return text("Method Not Allowed", 405);
    if (bodyTooLarge_)
        return text("Payload Too Large", 413);
    std::string guid = validGuid();
    const std::string dir = requestDir();
    const auto names = getMultipleFiles(parseFormParams(formBody_));
    if (!names)
        return text("Bad Request", 400);
    if (auto denied = gate(*segments_, true, guid))
        return denial(*denied, guid);

    std::vector<std::vector<std::string>> targets;
    std::vector<std::string> paths;
    std::vector<std::string> lockScopes;
    for (const auto& name : *names) {
        auto segments = *segments_;
        segments.push_back(name);
        if (segments.size() == 1 && name == "System")
            return text("Bad Request", 400);
        if (!SharePath::parentResolvesBeneath(segments) || (zip && !SharePath::treeStaysBeneath(segments)))
            return text("Bad Request", 400);
        paths.push_back(SharePath::fullPath(segments));
        // A zip reads through a link; a deletion removes only the link itself.
        lockScopes.push_back(zip ? FileOpertion::applicationDocumentsDirectory() +
                                       SharePath::realRelativePath(segments, segments.size())
                                 : paths.back());
        targets.push_back(std::move(segments));
    }

    // Locked items inside what is named must be unlocked too; only one can be asked for at a time.
    std::vector<std::string> locked;
    for (const auto& path : lockScopes)
        for (auto& item : FileManagerUtil::getAllPasswordFileList(path))
            if (!WiFiShareBase::isLoginGuid(guid, FileOpertion::getDocumentRelativePath(item)))
                locked.push_back(std::move(item));
    if (locked.size() >= 2)
        return text(ShareText::shortAnswer(false, true, guid, localized(kMoreThanOne), dir));
    if (locked.size() == 1 && !tryPassword(FileOpertion::getDocumentRelativePath(locked.front()), guid))
        return text(ShareText::shortAnswer(false, true, guid, "", FileUtil::getFileName(locked.front())));

    if (!zip) {
        // A large folder takes long to remove: that runs on a queue of its own, and the list is
        // made here once it is done, while this queue serves other connections.
        auto answer = std::make_shared<ShareDeferredResponse>(
            context, [this, guid](HTTPRequestContext&) -> std::shared_ptr<HTTPResponse> {
                return std::make_shared<UHTTPDataResponse>(listingText(guid));
            });
        const std::weak_ptr<ShareDeferredResponse> weak = answer;
        removalQueue()->async([paths = std::move(paths), weak] {
            for (const auto& path : paths)
                FileManagerUtil::removePath(path);
            if (auto pending = weak.lock())
                pending->ready();
        });
        return answer;
    }
    if (guid.empty())
        guid = ShareClients::issueGuid(clientAddress());
    if (!ShareZipJobs::start(guid, paths))
        return text(std::string(kZipsBusy), 503);
    startedZipGuid_ = guid;
    return text(ShareText::shortAnswer(true, true, guid, "", dir));
}

std::shared_ptr<HTTPResponse> UHTTPConnection::actionStatus() {
    const std::string guid = validGuid();
    if (auto denied = gate(*segments_, true, guid))
        return denial(*denied, guid);
    if (!param("cancel").empty() && !guid.empty())
        ShareZipJobs::cancel(guid);
    ShareText::Status status;
    status.date = nowDescription();
    status.dir = requestDir();
    if (const auto job = guid.empty() ? std::nullopt : ShareZipJobs::status(guid)) {
        status.currentSize = job->currentSize;
        status.totalSize = job->totalSize;
        status.path = job->finished && !job->zipPath.empty()
                          ? FileOpertion::getDocumentRelativePath(job->zipPath)
                          : std::string();
        status.isCancel = job->cancelled;
        status.isFinished = job->finished;
    }
    status.status = ShareText::statusText(status.currentSize, status.totalSize);
    return text(ShareText::status(status));
}

std::shared_ptr<HTTPResponse> UHTTPConnection::actionDownloadTemp(HTTPRequestContext& context) {
    const std::string guid = validGuid();
    const std::string url = param("url");
    if (url.empty() || guid.empty())
        return nullptr;
    const std::string full =
        url.front() == '/' && url.rfind(FileOpertion::applicationDocumentsDirectory() + "/", 0) != 0
            ? FileOpertion::applicationDocumentsDirectory() + url
            : url;
    // Only the ready archive of this login's own job, which is named inside the private temporary
    // folder; it is made while it is sent.
    if (full.rfind(FileOpertion::getTempDirectory() + "/", 0) != 0)
        return nullptr;
    if (ShareZipJobs::isArchiveOf(guid, full) && !ShareZipJobs::hasRoom(guid))
        return text(std::string(kZipsBusy), 503);
    return ShareZipJobs::download(guid, full, context.responseConnection());
}

std::shared_ptr<HTTPResponse> UHTTPConnection::actionCreateDir() {
    if (method_ != "POST")
        return text("Method Not Allowed", 405);
    if (bodyTooLarge_)
        return text("Payload Too Large", 413);
    const std::string guid = validGuid();
    if (auto denied = gate(*segments_, true, guid))
        return denial(*denied, guid);
    const Params body = parseFormParams(formBody_);
    std::vector<std::string> names;
    UniqueFd dir;
    for (const auto& [key, value] : body) {
        if (key == "password")
            continue;
        if (!value)
            return text("Bad Request", 400);
        if (segments_->empty() && *value == "System")
            return text("'System' is reserved", 400);
        if (auto problem = SharePath::newItemFolderProblem(*segments_, *value, dir))
            return text(problem->reason, problem->status);
        names.push_back(*value);
    }
    if (!dir && SharePath::folderProblem(*segments_, dir))
        return text("This folder no longer exists", 404);
    for (const auto& name : names) {
        bool made = false;
        for (int attempt = 1; attempt < 10000 && !made; ++attempt) {
            const std::string candidate = ShareUpload::candidateName(name, "", attempt);
            made = ::mkdirat(dir.get(), candidate.c_str(), 0755) == 0;
            if (!made && errno != EEXIST)
                return text(errno == ENOENT ? "This folder no longer exists" : "The folder could not be made",
                            errno == ENOENT ? 404 : 500);
        }
        if (!made)
            return text("The folder could not be made", 500);
    }
    return std::make_shared<UHTTPDataResponse>(listingText(guid));
}

// ---- bodies and uploads ------------------------------------------------------------------------

void UHTTPConnection::beginUpload(const HTTPMessage& request) {
    if (!segments_)
        return;
    uploadGuid_ = validGuid();
    if (auto denied = gate(*segments_, true, uploadGuid_)) {
        uploadDenial_ = std::move(denied);
        return;
    }
    // Where the upload goes is known from the head: a folder that is gone is answered without
    // staging anything.
    UniqueFd folder;
    if (auto problem = SharePath::folderProblem(*segments_, folder)) {
        uploadProblem_ = std::move(problem);
        return;
    }
    struct statvfs disk {};
    if (::fstatvfs(folder.get(), &disk) == 0 &&
        announcedLength(request) > static_cast<std::uint64_t>(disk.f_bavail) * disk.f_frsize) {
        uploadProblem_ = SharePath::Problem{413, "There is not enough free space for this upload"};
        return;
    }
    if (request.headerField("Ajaxupload")) {
        rawUpload_ = true;
        std::string name = "untitle";
        if (const auto header = request.headerField("X-File-Name")) {
            auto decoded = percentDecodeUtf8(*header);
            if (decoded) {
                const std::size_t cut = decoded->find_last_of('\\');
                name = cut == std::string::npos ? *decoded : decoded->substr(cut + 1);
            }
        }
        // Begun now: an empty body still makes an (empty) file.
        beginUploadFile(std::move(name));
        return;
    }
    const auto contentType = request.headerField("Content-Type");
    const auto boundary = contentType ? ShareMultipartParser::boundaryOf(*contentType) : std::nullopt;
    if (!boundary) {
        uploadProblem_ = SharePath::Problem{400, "The upload was not understood"};
        return;
    }
    ShareMultipartParser::Events events;
    events.beginFile = [this](const std::string& name) { return beginUploadFile(name); };
    events.fileData = [this](std::span<const std::uint8_t> bytes) {
        if (upload_ && !upload_->write(bytes))
            uploadFailed_ = true;
        return !uploadFailed_;
    };
    parser_ = std::make_unique<ShareMultipartParser>(*boundary, std::move(events));
}

bool UHTTPConnection::beginUploadFile(std::string name) {
    UniqueFd folder;
    if (auto problem = SharePath::newItemFolderProblem(*segments_, name, folder)) {
        uploadProblem_ = std::move(problem);
        return false;
    }
    upload_ = ShareUpload::begin(*segments_, std::move(name));
    if (!upload_)
        uploadFailed_ = true;
    return upload_ != nullptr;
}

void UHTTPConnection::processBodyData(std::span<const std::uint8_t> postDataChunk) {
    if (refused_)
        return;
    if (isForm()) {
        if (formBody_.size() + postDataChunk.size() > kMaxFormBody) {
            bodyTooLarge_ = true;
            return;
        }
        formBody_.append(reinterpret_cast<const char*>(postDataChunk.data()), postDataChunk.size());
        return;
    }
    if (uploadDenial_ || uploadFailed_ || uploadProblem_)
        return;
    if (rawUpload_) {
        if (upload_ && !upload_->write(postDataChunk))
            uploadFailed_ = true;
        return;
    }
    if (parser_)
        parser_->append(postDataChunk);
}

void UHTTPConnection::finishBody() {
    if (!upload_) {
        // A form whose file part never began or never ended stored nothing: that is no success.
        if (parser_ && !uploadProblem_ && !uploadDenial_)
            uploadProblem_ = parser_->failed() ? SharePath::Problem{400, "The upload was malformed"}
                                               : SharePath::Problem{400, "The upload held no file"};
        return;
    }
    const bool complete = rawUpload_ || (parser_ && parser_->fileComplete());
    if (uploadFailed_ || !complete) {
        upload_->discard();
        upload_.reset();
        uploadFailed_ = uploadFailed_ || !complete;
        return;
    }
    uploadedPath_ = upload_->finish();
    if (!uploadedPath_) {
        UniqueFd folder;
        if (auto problem = SharePath::folderProblem(*segments_, folder))
            uploadProblem_ = std::move(problem);
        uploadFailed_ = true;
    }
    upload_.reset();
}

std::shared_ptr<HTTPResponse> UHTTPConnection::actionUpload(HTTPRequestContext& context) {
    if (uploadDenial_)
        return denial(*uploadDenial_, uploadGuid_);
    if (uploadProblem_)
        return text(uploadProblem_->reason, uploadProblem_->status);
    if (uploadFailed_)
        return text("The file could not be stored", 500);
    auto answer =
        ShareFileResponse::createPage(pageFile(context, "/"), "index.html", context.responseConnection());
    // The page tells the user when a clash gave the file another name.
    if (answer && uploadedPath_)
        answer->addHeader("X-Saved-As",
                          ShareFileResponse::percentEncoded(FileUtil::getFileName(*uploadedPath_)));
    return answer;
}

} // namespace vx
