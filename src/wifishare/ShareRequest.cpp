/*
 * Handles one HTTP request to the share. The constructor reads the query fields, decodes the path,
 * and refuses foreign hosts and cross-origin changes; for a non-form POST it sets up the upload
 * before the body arrives. bodyData and bodyEnd feed a bounded form buffer, a raw upload, or a
 * multipart parser writing into a ShareUpload. response() gathers the locked items the typed
 * password must open and defers to SharePasswordChecks when there are any; route() then dispatches
 * on `type` to actions that pass gate() first. ShareConnectionState caches, per connection, the
 * documents descriptor, the accepted Host field, the lock flags and reusable segment storage.
 */
#include "wifishare/ShareRequest.hpp"

#include "common/FileManagerUtil.hpp"
#include "common/FileOpertion.hpp"
#include "common/FileUtil.hpp"
#include "common/FreeName.hpp"
#include "common/PartialMark.hpp"
#include "common/Settings.hpp"
#include "platform/dispatch/DispatchQueue.hpp"
#include "platform/dispatch/JobRunner.hpp"
#include "platform/foundation/ApplicationHome.hpp"
#include "platform/foundation/AsciiText.hpp"
#include "platform/foundation/PercentCoding.hpp"
#include "platform/foundation/StringTable.hpp"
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
#include "wifishare/UHTTPConnection.hpp"
#include "wifishare/UHTTPDataResponse.hpp"
#include "wifishare/WiFiShareBase.hpp"

#include <algorithm>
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

// kMoreThanOne and kPleaseInput are keys passed through localized(); kZipsBusy is sent as it is.
constexpr std::string_view kMoreThanOne =
    "More than one folder that contains the password, unable to do directly!";
constexpr std::string_view kPleaseInput = "Please input password";
constexpr std::string_view kZipsBusy = "Other zips are being made, try again in a minute";

// The key of locks and logins: the real item beneath the documents folder, whatever link led there.
std::string relativeOf(const std::vector<std::string>& segments, std::size_t count) {
    return SharePath::realRelativePath(segments, count);
}

// The column is "Modified": the modification time, not the birth time.
std::string localDate(const struct statx& st) {
    const statx_timestamp& time = st.stx_mtime;
    const std::time_t seconds = static_cast<std::time_t>(time.tv_sec);
    // The reentrant form, since connections are served on several threads.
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

// The bytes of the last field `key` of form text, its escapes decoded without asking for text (so
// that a name that is no text can be refused in words); null when missing or wrongly escaped.
std::optional<std::string> formFieldBytes(std::string_view text, std::string_view key) {
    // The last match wins: "a=1&a=2" gives "2". A piece without '=' is skipped, and a key that
    // fails to decode never matches.
    std::optional<std::string> found;
    while (!text.empty()) {
        const auto amp = text.find('&');
        const auto piece = text.substr(0, amp);
        text = amp == std::string_view::npos ? std::string_view() : text.substr(amp + 1);
        const auto equals = piece.find('=');
        if (equals != std::string_view::npos && percentDecode(piece.substr(0, equals)) == key)
            found = percentDecode(piece.substr(equals + 1));
    }
    return found;
}

} // namespace

ShareRequest::ShareRequest(HTTPRequestHead& head, ShareConnectionState& connection)
    : connection_(connection), post_(head.method == std::string_view("POST")), target_(head.target),
      clientAddress_(head.clientAddress),
      passwordHeader_(head.message.headerFieldView(UHTTPConnection::PasswordHeader)),
      queryParams_(head.query) {
    // The fields every request asks for, found in one pass rather than a lookup each.
    for (const auto& [key, value] : queryParams_) {
        const std::string_view text = value ? std::string_view(*value) : std::string_view();
        if (key == std::string_view("type")) {
            hasType_ = true;
            type_ = text;
        } else if (key == std::string_view("guid")) {
            guid_ = text;
        } else if (key == std::string_view("password")) {
            password_ = text;
        } else if (key == std::string_view("cancel")) {
            cancel_ = text;
        }
    }
    // The segment vector is borrowed from the connection so its capacity is reused. On refusal it
    // is handed back and segments_ stays empty, which route() answers with 400 for typed requests.
    if (head.path) {
        std::vector<std::string> segments = std::move(connection_.spareSegments);
        if (SharePath::segmentsOfRequestPath(*head.path, segments))
            segments_ = std::move(segments);
        else
            connection_.spareSegments = std::move(segments);
    }

    // A page of another site must not reach the share through a name that resolves here
    // (rebinding), nor make changes from its own origin.
    const auto host = head.message.headerFieldView("Host");
    if (host && !connection_.isLocalHost(*host, head.localAddress))
        refused_ = true;
    // A cancel in the query counts as a change too, so a status request that cancels a zip is held
    // to the same origin rule as a POST.
    const bool changes = post_ || !cancel_.empty();
    // A missing Origin is not refused; only a present Origin that is not the same as Host is.
    if (changes) {
        if (const auto origin = head.message.headerFieldView("Origin"))
            if (!host || !UHTTPConnection::isSameOrigin(*origin, *host))
                refused_ = true;
    }

    // A form body is judged by its Content-Length before it arrives; a body with no length is
    // caught in bodyData as it grows.
    if (post_ && !refused_ && isForm())
        bodyTooLarge_ = announcedLength(head.message) > kMaxFormBody;
    // Any other POST is an upload. It is begun here so that a refusal can be answered before the
    // body is read (see answersBeforeBody).
    if (post_ && !refused_ && !isForm())
        beginUpload(head.message);
}

ShareRequest::~ShareRequest() {
    parser_.reset();
    upload_.reset();
    // The connection outlives its requests (it holds the one in progress).
    if (segments_) {
        // Cleared but not shrunk, so the next request on this connection decodes into the same
        // capacity.
        segments_->clear();
        connection_.spareSegments = std::move(*segments_);
    }
}

int ShareConnectionState::documentsFolder() {
    // When the application home's generation moves, the cached descriptor is reopened, so a
    // connection does not keep opening beneath an earlier documents folder.
    const std::uint64_t home = platform::foundation::ApplicationHome::generation();
    if (!documents_ || home != documentsHome_) {
        documents_ = UniqueFd(SharePath::openDocuments());
        documentsHome_ = home;
    }
    return documents_.get();
}

bool ShareConnectionState::isLocalHost(std::string_view hostField, std::string_view localAddress) {
    // The client's and this machine's addresses stay what they were for a connection's lifetime.
    if (!localHostField_.empty() && hostField == localHostField_)
        return true;
    if (!UHTTPConnection::isLocalHost(hostField, localAddress))
        return false;
    // Only an accepted value is cached; a refused Host is checked afresh on every request.
    localHostField_ = hostField;
    return true;
}

ShareConnectionState::Locks ShareConnectionState::locks() {
    refreshLocks();
    return {wifiLocked_, anyItemLocked_};
}

void ShareConnectionState::refreshLocks() {
    const std::uint64_t home = platform::foundation::ApplicationHome::generation();
    const std::uint64_t settings = settings::changeCount();
    // Both flags are recomputed only when the home generation or the settings change count moves,
    // so the password list is not fetched for every request.
    if (locksKnown_ && home == locksHome_ && settings == locksSettings_)
        return;
    wifiLocked_ = LoginPasswordUtil::getWifiPassword().has_value();
    anyItemLocked_ =
        !FileManagerUtil::getAllPasswordFileList(FileOpertion::applicationDocumentsDirectory()).empty();
    locksKnown_ = true;
    locksHome_ = home;
    locksSettings_ = settings;
}

// ---- request basics ---------------------------------------------------------------------------

bool ShareRequest::isType(std::string_view type) const {
    // A type given without a value reads as "" but still counts as present; route() then finds no
    // matching entry and falls through.
    return hasType_ && type_ == type;
}

std::string_view ShareRequest::param(std::string_view name) const {
    const auto found = queryParams_.find(name);
    // A name present without '=' has no value and reads as "", the same as a missing one.
    return found != queryParams_.end() && found->second ? std::string_view(*found->second)
                                                        : std::string_view();
}

std::string ShareRequest::typedPassword() const {
    if (passwordHeader_) {
        // The page percent-encodes it: header values are Latin-1 only.
        auto decoded = percentDecodeUtf8(*passwordHeader_);
        // An escape that does not decode to UTF-8 leaves the header value as sent.
        return decoded ? *decoded : std::string(*passwordHeader_);
    }
    // Without the header, the form body's password field is used, then the query's.
    if (!formBody_.empty()) {
        const auto body = parseFormParams(formBody_);
        const auto found = body.find("password");
        if (found != body.end() && found->second)
            return *found->second;
    }
    return std::string(password_);
}

std::string ShareRequest::validGuid() const {
    // Once response() has settled a guid it is reused, so a guid issued for a listing is the one
    // every later step sees.
    if (requestGuid_)
        return *requestGuid_;
    const std::string_view guid = guid_;
    // A guid is honoured only when it was issued to this client address; any other reads as no
    // login.
    return ShareClients::isIssuedTo(guid, clientAddress_) ? std::string(guid) : std::string();
}

std::string ShareRequest::requestDir() const {
    return segments_ ? SharePath::joinedPath(*segments_) : "/";
}

bool ShareRequest::isForm() const {
    return isType("delete") || isType("zip") || isType("createdir");
}

std::uint64_t ShareRequest::announcedLength(const HTTPMessage& request) {
    // A missing or non-numeric length counts as 0, so neither the form limit nor the free-space
    // check can trip on it.
    const auto field = request.headerField("Content-Length");
    std::uint64_t length = 0;
    // A chunked body shows its length only as it comes.
    return field && HSNumber::parseDigits(*field, length) ? length : 0;
}

bool ShareRequest::answersBeforeBody() {
    // A failed write with the upload still open is not answered here; it waits for bodyEnd to
    // discard the file.
    return refused_ || bodyTooLarge_ || uploadDenial_ || uploadProblem_ || (uploadFailed_ && !upload_);
}

// ---- passwords and the gate --------------------------------------------------------------------

bool ShareRequest::isLocked(const std::string& relative, const ShareConnectionState::Locks& locks) {
    // The empty key is the share itself, which only the Wi-Fi password locks.
    if (relative.empty())
        return locks.wifi;
    // The anyItem flag spares the per-item lookup when no item has a password.
    return locks.anyItem &&
           FileManagerUtil::getFilePassword(FileOpertion::applicationDocumentsDirectory() + relative)
               .has_value();
}

bool ShareRequest::isUnlocked(const std::string& relative, const std::string& guid) const {
    return isUnlocked(relative, guid, connection_.locks());
}

bool ShareRequest::isUnlocked(const std::string& relative, const std::string& guid,
                              const ShareConnectionState::Locks& locks) {
    return !isLocked(relative, locks) || WiFiShareBase::isLoginGuid(guid, relative);
}

bool ShareRequest::tryPassword(const std::string& relative) const {
    const auto found = checkedPasswords_.find(relative);
    // Only paths the pool opened count; a path that was skipped for back-off, or that failed,
    // reads as false.
    return found != checkedPasswords_.end() && found->second;
}

std::vector<std::string> ShareRequest::passwordsToCheck(const std::string& guid) const {
    std::vector<std::string> relatives;
    // With no typed password there is nothing to check, and response() goes straight to route().
    if (!segments_ || typedPassword().empty())
        return relatives;
    const auto locks = connection_.locks();
    // Level 0 is the share and level k is the item the first k segments name: for "/a/b" that is
    // "", then the real path of "/a", then of "/a/b". This is the walk gate() makes, so the checks
    // cover what gate will ask about.
    for (std::size_t level = 0; level <= segments_->size(); ++level) {
        if (level > 0 && !locks.anyItem)
            break;
        std::string relative = relativeOf(*segments_, level);
        if (!isUnlocked(relative, guid, locks))
            relatives.push_back(std::move(relative));
    }
    // Only when every level is already open: locked items inside the selection are gathered the
    // way actionDeleteOrZip does, through links for a zip and by plain path for a deletion.
    if ((isType("delete") || isType("zip")) && relatives.empty()) {
        // The one locked item inside a selection may be opened by the typed password too.
        const bool zip = isType("zip");
        if (const auto names = UHTTPConnection::getMultipleFiles(parseFormParams(formBody_))) {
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

std::string ShareRequest::backOffNote() const {
    const auto seconds = ShareClients::backOffSeconds(clientAddress_);
    // Example: a client with 12 seconds of back-off left gets "Too many tries, wait 12 s"; with
    // none left the note is "".
    return seconds > 0 ? "Too many tries, wait " + std::to_string(seconds) + " s" : std::string();
}

std::optional<ShareRequest::Denial> ShareRequest::gate(const std::vector<std::string>& segments,
                                                       const std::string& guid) {
    // Read once for the whole walk: each read takes the settings' lock.
    const auto locks = connection_.locks();
    for (std::size_t level = 0; level <= segments.size(); ++level) {
        // Below the top only item passwords stand in the way.
        if (level > 0 && !locks.anyItem)
            break;
        const std::string relative = relativeOf(segments, level);
        // A path opened by this request's own password checks passes even before any stored login
        // is looked up.
        if (isUnlocked(relative, guid, locks) || tryPassword(relative))
            continue;
        // The denial names the first locked level: "/" for the share, otherwise that level's last
        // segment, for example "b" for a locked "/a/b".
        return Denial{level == 0 ? std::string("/") : segments[level - 1]};
    }
    return std::nullopt;
}

std::shared_ptr<HTTPResponse> ShareRequest::text(const std::string& answer, std::int32_t status) {
    return std::make_shared<UHTTPDataResponse>(answer, status);
}

UniqueFd ShareRequest::pageFile(HTTPRequestContext& context, std::string_view target) {
    const auto path = context.filePathForURI(target);
    // O_NONBLOCK keeps the open itself from blocking, as it would on a FIFO.
    return UniqueFd(path ? ::open(path->c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK) : -1);
}

std::shared_ptr<HTTPResponse> ShareRequest::page(HTTPRequestContext& context, std::string_view target) {
    const auto path = context.filePathForURI(target);
    // No file for the URI gives nullptr.
    if (!path)
        return nullptr;
    return ShareFileResponse::createPage(pageFile(context, target), FileUtil::getFileName(*path),
                                         context.responseConnection());
}

std::shared_ptr<HTTPResponse> ShareRequest::denial(const Denial& denial, const std::string& guid) {
    return text(ShareText::shortAnswer(false, true, guid, backOffNote(), denial.dir));
}

// ---- routing -----------------------------------------------------------------------------------

std::shared_ptr<HTTPResponse> ShareRequest::response(HTTPRequestContext& context) {
    if (refused_)
        return text("Forbidden", 403);
    std::string guid = validGuid();
    // A listing is where a new visitor is issued a guid; other types go on without one.
    if (isType("list") && guid.empty())
        guid = ShareClients::issueGuid(clientAddress_);
    // Stored before the checks run, so validGuid() and the deferred route() use the same guid,
    // including one issued just now.
    requestGuid_ = guid;
    auto relatives = passwordsToCheck(guid);
    // Nothing to check: the answer is made at once on this queue.
    if (relatives.empty())
        return route(context);
    // The checks run on the password pool; the answer is made when they are done. The pool writes
    // only into `checked`; this request reads it on the connection's queue once it is done. The
    // connection asks for the answer only while it still holds this request.
    auto checked = std::make_shared<SharePasswordChecks::Results>();
    auto answer =
        std::make_shared<ShareDeferredResponse>(context, [this, checked](HTTPRequestContext& later) {
            checkedPasswords_ = std::move(*checked);
            return route(later);
        });
    SharePasswordChecks::Request request{clientAddress_, guid, typedPassword(), std::move(relatives)};
    // The pool holds only a weak reference: if the connection has dropped the answer, ready() is
    // not called and the results go nowhere.
    const std::weak_ptr<ShareDeferredResponse> weak = answer;
    const bool queued = SharePasswordChecks::submit(std::move(request),
                                                    [checked, weak](SharePasswordChecks::Results results) {
                                                        *checked = std::move(results);
                                                        if (auto pending = weak.lock())
                                                            pending->ready();
                                                    });
    // Refused by the pool limits. Nothing was queued, and the unused deferred answer is released.
    if (!queued)
        return text("Too many tries, wait 1 s", 429);
    return answer;
}

// Each type maps to one action; "upload" and "child" share one that uploads on POST and sends the
// page otherwise.
const ShareRequest::Route ShareRequest::kRoutes[] = {
    {"list", &ShareRequest::actionList},           {"upload", &ShareRequest::actionUploadOrPage},
    {"child", &ShareRequest::actionUploadOrPage},  {"file", &ShareRequest::actionFile},
    {"delete", &ShareRequest::actionDelete},       {"zip", &ShareRequest::actionZip},
    {"status", &ShareRequest::actionStatus},       {"downloadtemp", &ShareRequest::actionDownloadTemp},
    {"createdir", &ShareRequest::actionCreateDir},
};

std::shared_ptr<HTTPResponse> ShareRequest::route(HTTPRequestContext& context) {
    if (!hasType_)
        return post_ ? actionUpload(context) : page(context, target_);
    // A path that did not decode is refused only for typed requests; untyped ones above serve
    // pages by target.
    if (!segments_)
        return text("Bad Request", 400);
    // An undecodable type is "" here, which no route has.
    for (const auto& route : kRoutes)
        if (route.type == type_)
            return (this->*route.action)(context);
    return post_ ? actionUpload(context) : page(context, target_);
}

std::shared_ptr<HTTPResponse> ShareRequest::actionUploadOrPage(HTTPRequestContext& context) {
    // The page sent is always "/", whatever folder the path names.
    return post_ ? actionUpload(context) : page(context, "/");
}

std::shared_ptr<HTTPResponse> ShareRequest::actionDelete(HTTPRequestContext& context) {
    return actionDeleteOrZip(context, false);
}

std::shared_ptr<HTTPResponse> ShareRequest::actionZip(HTTPRequestContext& context) {
    return actionDeleteOrZip(context, true);
}

Bytes ShareRequest::listingText(const std::string& guidIn) {
    // Reached only with segments_ set, because route() answers 400 otherwise.
    const auto& segments = *segments_;
    const std::string key = relativeOf(segments, segments.size());
    missingFolder_ = false;
    ShareText::Listing listing;
    // isSecret says the folder itself has a lock. isSame says whether this guid may see it,
    // through a stored login or a password checked in this request.
    listing.isSecret = isLocked(key, connection_.locks());
    // A listing always carries a guid, issued now when the request has none.
    listing.guid = guidIn.empty() ? ShareClients::issueGuid(clientAddress_) : guidIn;
    listing.isSame = isUnlocked(key, listing.guid) || tryPassword(key);
    listing.detail = backOffNote();
    if (listing.detail.empty())
        listing.detail = localized(kPleaseInput);
    listing.title = shell::SoftUtil::title().value_or(std::string(UHTTPConnection::ApplicationTitle));
    listing.dir = requestDir();
    // Any level above the folder that is still locked for this guid overrides the answer: not
    // same, secret, and with root set.
    for (std::size_t level = 0; level < segments.size(); ++level) {
        if (!isUnlocked(relativeOf(segments, level), listing.guid)) {
            listing.root = true;
            listing.isSame = false;
            listing.isSecret = true;
            break;
        }
    }
    if (listing.isSame) {
        // O_RDONLY rather than O_PATH, because fdopendir needs a readable descriptor.
        UniqueFd dir(SharePath::openBeneath(segments, O_RDONLY | O_DIRECTORY));
        // Only a missing folder, or a segment that is not a folder, counts as missing; other
        // failures simply list nothing.
        missingFolder_ = !dir && (errno == ENOENT || errno == ENOTDIR);
        DIR* stream = dir ? ::fdopendir(dir.get()) : nullptr;
        if (stream) {
            // After fdopendir the stream owns the descriptor and closedir closes it. release()
            // stops UniqueFd from closing it a second time, while dirfd stays usable for statx.
            const int dirfd = dir.release();
            std::vector<std::string> names;
            while (const dirent* entry = ::readdir(stream)) {
                const std::string_view name = entry->d_name;
                if (name == "." || name == "..")
                    continue;
                // "System" is hidden only at the top, matching what segmentsOfRequestPath refuses.
                if (segments.empty() && name == "System")
                    continue;
                names.emplace_back(name);
            }
            FileManagerUtil::ignoreFile(dirfd, names);
            listing.items.reserve(names.size());
            for (auto& name : names) {
                struct statx st {};
                // AT_SYMLINK_NOFOLLOW lists a link as itself: neither a folder nor a regular file,
                // with size 0. An entry that vanished after readdir is skipped.
                if (::statx(dirfd, name.c_str(), AT_SYMLINK_NOFOLLOW, STATX_TYPE | STATX_SIZE | STATX_MTIME,
                            &st) != 0)
                    continue;
                ShareText::Item item;
                item.isdir = S_ISDIR(st.stx_mode);
                item.filesize = S_ISREG(st.stx_mode) ? st.stx_size : 0;
                item.modDate = localDate(st);
                if (S_ISREG(st.stx_mode))
                    if (const auto partial = partialStateAt(dirfd, name))
                        item.partialOf = partial->total;
                item.name = std::move(name);
                listing.items.push_back(std::move(item));
            }
            ::closedir(stream);
        }
    }
    return ShareText::listingBytes(listing);
}

std::shared_ptr<HTTPResponse> ShareRequest::actionList(HTTPRequestContext&) {
    // A new listing from the page that started a zip means the zip was left.
    if (!connection_.startedZipGuid.empty())
        ShareZipJobs::cancel(connection_.startedZipGuid);
    // listingText resets and sets missingFolder_, so the flag is read only after the call.
    Bytes answer = listingText(validGuid());
    // A folder that is not there is "not found", never an empty one.
    if (missingFolder_)
        return text("This folder no longer exists", 404);
    return std::make_shared<UHTTPDataResponse>(std::move(answer));
}

std::shared_ptr<HTTPResponse> ShareRequest::actionFile(HTTPRequestContext& context) {
    const std::string guid = validGuid();
    // No segments names the documents folder itself, which is not a file, so the answer is
    // nullptr.
    if (segments_->empty())
        return nullptr;
    if (auto denied = gate(*segments_, guid))
        return denial(*denied, guid);
    // The connection's cached documents descriptor anchors the open; a failed open passes -1 on to
    // create.
    UniqueFd fd(SharePath::openBeneath(connection_.documentsFolder(), *segments_, O_RDONLY | O_NONBLOCK));
    return ShareFileResponse::create(std::move(fd), segments_->back(), context.responseConnection());
}

namespace {

// One at a time, in the order asked: a later request sees what an earlier one removed.
platform::dispatch::DispatchQueue& removalQueue() {
    return platform::dispatch::serialQueue("wifishare.remove", true);
}

} // namespace

std::shared_ptr<HTTPResponse> ShareRequest::actionDeleteOrZip(HTTPRequestContext& context, bool zip) {
    if (!post_)
        return text("Method Not Allowed", 405);
    if (bodyTooLarge_)
        return text("Payload Too Large", 413);
    std::string guid = validGuid();
    const std::string dir = requestDir();
    // The names come from the form body, already bounded by kMaxFormBody.
    const auto names = UHTTPConnection::getMultipleFiles(parseFormParams(formBody_));
    if (!names)
        return text("Bad Request", 400);
    // The folder itself must be open to this guid before anything inside it is looked at.
    if (auto denied = gate(*segments_, guid))
        return denial(*denied, guid);

    std::vector<std::vector<std::string>> targets;
    std::vector<std::string> paths;
    std::vector<std::string> lockScopes;
    for (const auto& name : *names) {
        auto segments = *segments_;
        segments.push_back(name);
        // A selection at the top may not name the working folder.
        if (segments.size() == 1 && name == "System")
            return text("Bad Request", 400);
        // A deletion needs only the parent to resolve beneath the documents folder, since it
        // removes a link rather than its target; a zip reads through links, so its whole tree must
        // stay beneath.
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
    // With two or more items still locked, one typed password cannot be tried on them all, so the
    // page is told so.
    if (locked.size() >= 2)
        return text(ShareText::shortAnswer(false, true, guid, localized(kMoreThanOne), dir));
    // With exactly one, it passes only if this request's checks opened it; otherwise the answer
    // names that file so the page asks for its password.
    if (locked.size() == 1 && !tryPassword(FileOpertion::getDocumentRelativePath(locked.front())))
        return text(ShareText::shortAnswer(false, true, guid, "", FileUtil::getFileName(locked.front())));

    if (!zip) {
        // A large folder takes long to remove: that runs on a queue of its own, and the list is
        // made here once it is done, while this queue serves other connections.
        auto answer = std::make_shared<ShareDeferredResponse>(
            context, [this, guid](HTTPRequestContext&) -> std::shared_ptr<HTTPResponse> {
                return std::make_shared<UHTTPDataResponse>(listingText(guid));
            });
        const std::weak_ptr<ShareDeferredResponse> weak = answer;
        // Removal runs on the serial removal queue and completes even if the connection dropped
        // the deferred answer; only the listing is skipped then.
        removalQueue().async([paths = std::move(paths), weak] {
            for (const auto& path : paths)
                FileManagerUtil::removePath(path);
            if (auto pending = weak.lock())
                pending->ready();
        });
        return answer;
    }
    // A zip job is keyed by guid, so one is issued when the request has none.
    if (guid.empty())
        guid = ShareClients::issueGuid(clientAddress_);
    if (!ShareZipJobs::start(guid, clientAddress_, paths))
        return text(std::string(kZipsBusy), 503);
    // Remembered so that the next listing on this connection cancels the zip (see actionList).
    connection_.startedZipGuid = guid;
    return text(ShareText::shortAnswer(true, true, guid, "", dir));
}

std::shared_ptr<HTTPResponse> ShareRequest::actionStatus(HTTPRequestContext&) {
    const std::string guid = validGuid();
    if (auto denied = gate(*segments_, guid))
        return denial(*denied, guid);
    // Cancelling needs a guid, since the job is found by it.
    if (!cancel_.empty() && !guid.empty())
        ShareZipJobs::cancel(guid);
    ShareText::Status status;
    status.date = nowDescription();
    status.dir = requestDir();
    if (const auto job = guid.empty() ? std::nullopt : ShareZipJobs::status(guid)) {
        status.currentSize = job->currentSize;
        status.totalSize = job->totalSize;
        // The archive's path is shown only once the job has finished, and then relative to the
        // documents folder.
        status.path = job->finished && !job->zipPath.empty()
                          ? FileOpertion::getDocumentRelativePath(job->zipPath)
                          : std::string();
        status.isCancel = job->cancelled;
        status.isFinished = job->finished;
    }
    status.status = ShareText::statusText(status.currentSize, status.totalSize);
    return text(ShareText::status(status));
}

std::shared_ptr<HTTPResponse> ShareRequest::actionDownloadTemp(HTTPRequestContext& context) {
    const std::string guid = validGuid();
    const std::string url(param("url"));
    if (url.empty() || guid.empty())
        return nullptr;
    // A url starting with '/' that is not already under the documents folder is taken as
    // documents-relative. With documents "/docs", "/tmp/x.zip" becomes "/docs/tmp/x.zip", while
    // "/docs/tmp/x.zip" stays as it is.
    const std::string full =
        url.front() == '/' && url.rfind(FileOpertion::applicationDocumentsDirectory() + "/", 0) != 0
            ? FileOpertion::applicationDocumentsDirectory() + url
            : url;
    // Only the ready archive of this login's own job, which is named inside the private temporary
    // folder; it is made while it is sent.
    if (full.rfind(FileOpertion::getTempDirectory() + "/", 0) != 0)
        return nullptr;
    // Sending an archive needs room only when it is this guid's own archive; when hasRoom says no,
    // the client is told to retry with a 503.
    if (ShareZipJobs::isArchiveOf(guid, full) && !ShareZipJobs::hasRoom(guid))
        return text(std::string(kZipsBusy), 503);
    return ShareZipJobs::download(guid, full, context.responseConnection());
}

std::shared_ptr<HTTPResponse> ShareRequest::actionCreateDir(HTTPRequestContext&) {
    if (!post_)
        return text("Method Not Allowed", 405);
    if (bodyTooLarge_)
        return text("Payload Too Large", 413);
    const std::string guid = validGuid();
    if (auto denied = gate(*segments_, guid))
        return denial(*denied, guid);
    const Params body = parseFormParams(formBody_);
    std::vector<std::string> names;
    UniqueFd dir;
    for (const auto& [key, value] : body) {
        // The password rides in the same form and is not a folder name.
        if (key == std::string_view("password"))
            continue;
        // A value that did not decode as text is decoded again as raw bytes, so that
        // newNameProblem can refuse it in words; a broken escape gives 400.
        const auto name = value ? value : formFieldBytes(formBody_, key);
        if (!name)
            return text("Bad Request", 400);
        if (segments_->empty() && *name == "System")
            return text("'System' is reserved", 400);
        // Every name is checked before any folder is made; dir is left holding the folder opened
        // by the last check.
        if (auto problem = SharePath::newItemFolderProblem(*segments_, *name, dir))
            return text(problem->reason, problem->status);
        names.push_back(*name);
    }
    // A form with no names leaves dir closed, so the folder is opened here only to check that it
    // exists; the loop below then makes nothing, and the listing is the answer.
    if (!dir && SharePath::folderProblem(*segments_, dir))
        return text("This folder no longer exists", 404);
    for (const auto& name : names) {
        // Each name is made as it is tried: one taken meanwhile is passed over.
        bool made = false;
        int failure = 0;
        int attempts = 0;
        // freeFolderName offers candidates until the callback returns false. The callback stops on
        // success, on any error other than EEXIST, or after 10000 names already taken.
        freeFolderName(name, [&](const std::string& candidate) {
            // mkdirat on the held descriptor makes the folder in the one checked above, whatever
            // has happened to its path since.
            made = ::mkdirat(dir.get(), candidate.c_str(), 0755) == 0;
            failure = made ? 0 : errno;
            return !made && failure == EEXIST && ++attempts < 10000;
        });
        if (!made)
            return text(failure == ENOENT ? "This folder no longer exists" : "The folder could not be made",
                        failure == ENOENT ? 404 : 500);
    }
    return std::make_shared<UHTTPDataResponse>(listingText(guid));
}

// ---- bodies and uploads ------------------------------------------------------------------------

void ShareRequest::beginUpload(const HTTPMessage& request) {
    if (!segments_)
        return;
    // The guid is kept for the denial, which actionUpload makes only after the body.
    uploadGuid_ = validGuid();
    if (auto denied = gate(*segments_, uploadGuid_)) {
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
    // f_bavail counts blocks free to unprivileged users; times f_frsize it gives bytes. An unknown
    // length of 0, or a failing fstatvfs, lets the upload start.
    if (::fstatvfs(folder.get(), &disk) == 0 &&
        announcedLength(request) > static_cast<std::uint64_t>(disk.f_bavail) * disk.f_frsize) {
        uploadProblem_ = SharePath::Problem{413, "There is not enough free space for this upload"};
        return;
    }
    // The presence of the Ajaxupload header alone selects a raw body holding only the file; its
    // value is not read.
    if (request.headerField("Ajaxupload")) {
        rawUpload_ = true;
        // Without X-File-Name the file is stored under the name "untitle".
        std::string name = "untitle";
        if (const auto header = request.headerField("X-File-Name")) {
            // Decoded to bytes: a name that is no text is refused in words with the other rules for names.
            const auto decoded = percentDecode(*header);
            if (!decoded) {
                uploadProblem_ = SharePath::Problem{400, "The file name was not understood"};
                return;
            }
            // Cut at the last backslash: "C:\Users\a\b.txt" becomes "b.txt".
            const std::size_t cut = decoded->find_last_of('\\');
            name = cut == std::string::npos ? *decoded : decoded->substr(cut + 1);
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
    // Answering false skips the part.
    events.beginFile = [this](const std::string& name) { return beginUploadFile(name); };
    events.fileData = [this](std::span<const std::uint8_t> bytes) {
        // upload_ is null when beginFile refused the part, and then the bytes are passed over; a
        // failed write makes this handler answer false.
        if (upload_ && !upload_->write(bytes))
            uploadFailed_ = true;
        return !uploadFailed_;
    };
    parser_ = std::make_unique<ShareMultipartParser>(*boundary, std::move(events));
}

bool ShareRequest::beginUploadFile(std::string name) {
    UniqueFd folder;
    // The name is checked here, because a multipart part's name is known only when the part
    // begins.
    if (auto problem = SharePath::newItemFolderProblem(*segments_, name, folder)) {
        uploadProblem_ = std::move(problem);
        return false;
    }
    upload_ = ShareUpload::begin(*segments_, std::move(name));
    if (!upload_)
        uploadFailed_ = true;
    return upload_ != nullptr;
}

void ShareRequest::bodyData(std::span<const std::uint8_t> postDataChunk) {
    if (refused_)
        return;
    // A chunk that would take the body past kMaxFormBody is not appended; it marks the body too
    // large, which the form actions answer with 413.
    if (isForm()) {
        if (formBody_.size() + postDataChunk.size() > kMaxFormBody) {
            bodyTooLarge_ = true;
            return;
        }
        formBody_.append(reinterpret_cast<const char*>(postDataChunk.data()), postDataChunk.size());
        return;
    }
    // Once any upload step has failed, later chunks are read and dropped.
    if (uploadDenial_ || uploadFailed_ || uploadProblem_)
        return;
    if (rawUpload_) {
        if (upload_ && !upload_->write(postDataChunk))
            uploadFailed_ = true;
        return;
    }
    // append's answer is not used: a malformed body shows up as failed() at bodyEnd, and a write
    // failure as uploadFailed_.
    if (parser_)
        parser_->append(postDataChunk);
}

void ShareRequest::bodyEnd() {
    if (!upload_) {
        // A form whose file part never began or never ended stored nothing: that is no success.
        if (parser_ && !uploadProblem_ && !uploadDenial_)
            uploadProblem_ = parser_->failed() ? SharePath::Problem{400, "The upload was malformed"}
                                               : SharePath::Problem{400, "The upload held no file"};
        return;
    }
    // A raw upload is complete once its body ends; a multipart one only if the parser saw the file
    // part's closing boundary.
    const bool complete = rawUpload_ || (parser_ && parser_->fileComplete());
    if (uploadFailed_ || !complete) {
        // An incomplete or failed file is discarded rather than kept half written.
        upload_->discard();
        upload_.reset();
        uploadFailed_ = uploadFailed_ || !complete;
        return;
    }
    uploadedPath_ = upload_->finish();
    // If the finish failed because the folder itself is gone, the answer says so through
    // folderProblem instead of the plain 500.
    if (!uploadedPath_) {
        UniqueFd folder;
        if (auto problem = SharePath::folderProblem(*segments_, folder))
            uploadProblem_ = std::move(problem);
        uploadFailed_ = true;
    }
    upload_.reset();
}

std::shared_ptr<HTTPResponse> ShareRequest::actionUpload(HTTPRequestContext& context) {
    if (uploadDenial_)
        return denial(*uploadDenial_, uploadGuid_);
    if (uploadProblem_)
        return text(uploadProblem_->reason, uploadProblem_->status);
    if (uploadFailed_)
        return text("The file could not be stored", 500);
    // A stored upload is answered with the share's index page.
    auto answer =
        ShareFileResponse::createPage(pageFile(context, "/"), "index.html", context.responseConnection());
    // The page tells the user when a clash gave the file another name.
    if (answer && uploadedPath_)
        answer->addHeader("X-Saved-As",
                          ShareFileResponse::percentEncoded(FileUtil::getFileName(*uploadedPath_)));
    return answer;
}

} // namespace vx
