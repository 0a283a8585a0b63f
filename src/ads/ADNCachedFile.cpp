/*
 * Keeps a downloaded ad resource in a cache file named by the SHA-256 of its address, inside a
 * folder named after the cleaned host. It refreshes that file with a conditional request. validate
 * starts a fetch that carries stored cookies and the file's time as If-Modified-Since. The
 * connection callbacks collect the body, store cookies, and vet redirects. A 304 ends the fetch
 * without writing. A 200 body is written on a worker and renamed over the file before the delegate
 * hears the result.
 */
#include "ads/ADNCachedFile.hpp"

#include "ads/ADNNetworkUtilities.hpp"
#include "platform/foundation/ApplicationHome.hpp"
#include "platform/foundation/DateFormatter.hpp"
#include "platform/foundation/MainLoop.hpp"
#include "shell/AdSettings.hpp"

#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <utility>

namespace vx {

namespace fs = std::filesystem;
namespace net = platform::net;
using platform::foundation::Error;

namespace {

// Hashes the bytes with the given OpenSSL digest and writes each output byte as two hex digits,
// high nibble first; e.g. byte 0x3A becomes "3a", or "3A" when upper is set.
std::string digestHex(const EVP_MD* md, std::string_view bytes, bool upper) {
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(bytes.data(), bytes.size(), out, &length, md, nullptr);
    const char* digits = upper ? "0123456789ABCDEF" : "0123456789abcdef";
    std::string text;
    for (unsigned int i = 0; i < length; ++i) {
        text.push_back(digits[out[i] >> 4]);
        text.push_back(digits[out[i] & 15]);
    }
    return text;
}

} // namespace

std::string sha256Hex(std::string_view bytes) {
    return digestHex(EVP_sha256(), bytes, false);
}

std::string md5HexUpper(std::string_view bytes) {
    return digestHex(EVP_md5(), bytes, true);
}

fs::path ADNCachedFile::cacheFolder() {
    return platform::foundation::ApplicationHome::caches() / "adnet";
}

void ADNCachedFile::removeAllCachedFiles() {
    std::error_code ec;
    fs::remove_all(cacheFolder(), ec);
}

namespace {

// Day and month names in English whatever the user's locale: strftime's would be the locale's.
const platform::foundation::DateFormatter& httpDates() {
    static const platform::foundation::DateFormatter formatter("EEE, dd MMM yyyy HH:mm:ss 'GMT'",
                                                               "en_US_POSIX", "GMT");
    return formatter;
}

} // namespace

// Always English and GMT, e.g. a time of 0 becomes "Thu, 01 Jan 1970 00:00:00 GMT".
std::string ADNCachedFile::formatHTTPDate(std::time_t time) {
    return httpDates().stringFromDate(std::chrono::system_clock::from_time_t(time));
}

std::optional<std::time_t> ADNCachedFile::parseHTTPDate(const std::string& text) {
    // The zone may have been cut off already ("Tue, 15 Nov 1994 12:45:26 ").
    std::string whole = text.substr(0, text.find_last_not_of(' ') + 1);
    // An empty or all-space text becomes " GMT", because npos + 1 wraps to 0.
    if (!whole.ends_with("GMT"))
        whole += " GMT";
    const auto date = httpDates().dateFromString(whole);
    if (!date)
        return std::nullopt;
    return std::chrono::system_clock::to_time_t(*date);
}

// One address always maps to one file, and addresses on one host share a folder, e.g. host "a
// b.com" becomes folder "a_b.com"; a host that is empty or a dot entry after cleaning uses "_".
ADNCachedFile::ADNCachedFile(ADNCachedFileDelegate* delegate, std::string url, Kind kind)
    : delegate_(delegate), sourceURL_(std::move(url)), kind_(kind), httpDestinationURL_(sourceURL_) {
    const AdURL parsed = AdURL::parse(sourceURL_);
    std::string host = parsed.host;
    // The host only names a folder: keep it to plain characters.
    for (char& c : host)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '.' && c != '-')
            c = '_';
    const bool plain = !host.empty() && host != "." && host != "..";
    filePath_ = cacheFolder() / (plain ? host : std::string(1, '_')) / sha256Hex(sourceURL_);
}

// With alive_ false, a refusal task already posted by validate skips its fail call.
ADNCachedFile::~ADNCachedFile() {
    *alive_ = false;
    delegate_ = nullptr;
    cleanUpConnection();
}

bool ADNCachedFile::allowed(const std::string& url) const {
    return kind_ == Kind::Script ? AdURLPolicy::isAllowedScriptURL(url) : AdURLPolicy::isAllowedWebURL(url);
}

// While isFetching() holds, a call does nothing. When ads are off or the address is not allowed
// for this kind, no request is made, and the failure is posted to the main loop instead of being
// reported inside validate.
void ADNCachedFile::validate() {
    if (isFetching())
        return;
    httpDestinationURL_ = sourceURL_;
    if (!shell::AdSettings::showAds() || !allowed(sourceURL_)) {
        // Reported on the next turn, as a failed connection would be.
        std::weak_ptr<bool> alive = alive_;
        platform::foundation::MainLoop::main().post([this, alive] {
            if (auto held = alive.lock(); held && *held)
                fail(Error::make("NSURLErrorDomain", -1004, "ad request refused"));
        });
        return;
    }
    net::URLRequest request(sourceURL_);
    if (!ADNNetworkUtilities::userAgentString().empty())
        request.setValue(ADNNetworkUtilities::userAgentString(), "User-Agent");
    if (auto date = fileModificationDate())
        request.setValue(*date, "If-Modified-Since");
    if (auto cookie = AdCookieJar::shared().cookieHeaderForURL(sourceURL_); !cookie.empty())
        request.setValue(cookie, "Cookie");
    // Leftover bytes are cleared so the new body starts empty; if the connection cannot be
    // created, the fetch fails with no error.
    receivedData_.clear();
    connection_ = net::URLConnection::connectionWithRequest(request, this);
    if (!connection_)
        fail(std::nullopt);
}

void ADNCachedFile::invalidate() {
    cleanUpConnection();
    std::error_code ec;
    fs::remove(filePath_, ec);
}

// Cancels and drops the connection and any pending save, and forgets the collected bytes and
// Last-Modified text.
void ADNCachedFile::cleanUpConnection() {
    if (connection_) {
        connection_->cancel();
        connection_.reset();
    }
    std::exchange(saving_, {}).cancel();
    receivedData_.clear();
    receivedModificationDate_.clear();
}

// lstat does not follow links, so only a regular file counts as content, and a link at the path
// does not.
bool ADNCachedFile::hasContent() const {
    struct stat st {};
    return ::lstat(filePath_.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// O_NOFOLLOW refuses a link at the path; the file is read in 16 KiB chunks, and a read error
// returns what was read so far.
std::optional<std::string> ADNCachedFile::content() const {
    int fd = ::open(filePath_.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    std::string text;
    char buffer[16384];
    for (;;) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n <= 0)
            break;
        text.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return text;
}

std::optional<std::string> ADNCachedFile::fileModificationDate() const {
    struct stat st {};
    if (::lstat(filePath_.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return std::nullopt;
    return formatHTTPDate(st.st_mtime);
}

void ADNCachedFile::keepCookies(const net::URLResponse& response, const std::string& url) {
    if (auto cookie = response.valueForHeader("Set-Cookie"); !cookie.empty())
        AdCookieJar::shared().storeSetCookieHeader(url, cookie);
}

// On a 200, the Last-Modified text is cut before GMT, e.g. "Tue, 15 Nov 1994 12:45:26 GMT" keeps
// "Tue, 15 Nov 1994 12:45:26 ", and parseHTTPDate restores the zone. A 304 means the cached file
// still holds, so the fetch ends as a success; any other status fails.
void ADNCachedFile::didReceiveResponse(net::URLConnection&, const net::URLResponse& response) {
    httpStatusCode_ = static_cast<int>(response.statusCode);
    httpHeaders_ = response.headers;
    keepCookies(response, httpDestinationURL_);
    receivedData_.clear();
    if (httpStatusCode_ == 200) {
        std::string modified = response.valueForHeader("Last-Modified");
        receivedModificationDate_ = modified.substr(0, modified.find("GMT"));
        return;
    }
    cleanUpConnection();
    if (httpStatusCode_ == 304) {
        if (delegate_)
            delegate_->cachedFileDownloadDidEnd(*this);
        return;
    }
    fail(std::nullopt);
}

void ADNCachedFile::didReceiveData(net::URLConnection&, const std::vector<std::uint8_t>& bytes) {
    receivedData_.insert(receivedData_.end(), bytes.begin(), bytes.end());
}

void ADNCachedFile::didFailWithError(net::URLConnection&, const Error& error) {
    cleanUpConnection();
    fail(error);
}

void ADNCachedFile::didFinishLoading(net::URLConnection&) {
    connection_.reset();
    saveDataToFile();
}

std::optional<net::URLRequest> ADNCachedFile::willSendRequest(net::URLConnection&,
                                                              const net::URLRequest& request,
                                                              const net::URLResponse& redirect) {
    httpDestinationURL_ = request.url;
    httpHeaders_ = redirect.headers;
    httpStatusCode_ = static_cast<int>(redirect.statusCode);
    keepCookies(redirect, redirect.url);
    // The delegate may destroy this object while deciding, so the weak copy shows whether members
    // may still be touched.
    std::weak_ptr<bool> alive = alive_;
    if (delegate_) {
        if (auto refusal = delegate_->cachedFileShouldRedirectToURL(*this, request.url)) {
            if (!alive.lock() || !*alive_)
                return std::nullopt;
            cleanUpConnection();
            fail(*refusal);
            return std::nullopt;
        }
    }
    // The delegate may also have stopped the fetch and left no connection; the redirect is then
    // dropped without a report.
    if (!alive.lock() || !connection_)
        return std::nullopt;
    if (!shell::AdSettings::showAds() || !allowed(request.url)) {
        cleanUpConnection();
        fail(Error::make("NSURLErrorDomain", -1002, "redirect refused"));
        return std::nullopt;
    }
    // Cookie and If-Modified-Since from the earlier hop are removed, and cookies are looked up
    // again for the new address, so one host's cookies never go to another.
    net::URLRequest next = request;
    next.headers.erase("Cookie");
    next.headers.erase("If-Modified-Since");
    if (auto cookie = AdCookieJar::shared().cookieHeaderForURL(request.url); !cookie.empty())
        next.setValue(cookie, "Cookie");
    return next;
}

void ADNCachedFile::fail(std::optional<Error> error) {
    if (delegate_)
        delegate_->cachedFileDownloadDidFail(*this, error);
}

// On a worker: the body goes to a temporary file, then over the cache file, so a reader sees the old
// file or the new one whole. A fetch cancelled meanwhile writes nothing.
bool ADNCachedFile::writeCacheFile(const fs::path& path, const std::vector<std::uint8_t>& bytes,
                                   const std::string& modified, const platform::dispatch::JobContext<>& job) {
    std::error_code ec;
    fs::create_directories(path.parent_path(), ec);
    // A temporary of its own: two fetches of one address (two banners asking for the same slot)
    // write the same file at once, and a shared temporary was removed or renamed under the other.
    std::string temporary = path.string() + ".XXXXXX";
    int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    bool written = fd >= 0;
    std::size_t offset = 0;
    // A short write continues from the offset; a write that returns zero or an error marks the
    // whole write failed.
    while (written && offset < bytes.size()) {
        ssize_t n = ::write(fd, bytes.data() + offset, bytes.size() - offset);
        if (n <= 0)
            written = false;
        else
            offset += static_cast<std::size_t>(n);
    }
    if (fd >= 0 && ::close(fd) != 0)
        written = false;
    // rename replaces a link at the target rather than writing through it.
    if (written && (job.isCancelled() || ::rename(temporary.c_str(), path.c_str()) != 0))
        written = false;
    // Once the temporary exists, any failure removes it and leaves the old cache file untouched.
    if (!written) {
        if (fd >= 0)
            fs::remove(temporary, ec);
        return false;
    }
    if (!modified.empty())
        if (auto time = parseHTTPDate(modified)) {
            // Access and modification times both take the Last-Modified time, so the next
            // If-Modified-Since repeats the server's value.
            struct timespec times[2] = {{*time, 0}, {*time, 0}};
            ::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW);
        }
    return true;
}

// The body and date are moved into the job, so the members start empty for the next fetch and the
// worker touches no member.
void ADNCachedFile::saveDataToFile() {
    // The window never waits for the disk: the file is written on a worker, and the fetch counts as
    // running until it is.
    saving_ = platform::dispatch::startJob(
        alive_, "ad cache",
        [path = filePath_, bytes = std::exchange(receivedData_, {}),
         modified = std::exchange(receivedModificationDate_, {})](platform::dispatch::JobContext<>& job) {
            return writeCacheFile(path, bytes, modified, job);
        },
        {.reply = [this](bool written) {
            // saving_ is cleared before the delegate is told, so the fetch no longer counts as
            // running during the callback; a failed write reports an error instead of success.
            saving_ = {};
            if (!written) {
                fail(Error::make("NSCocoaErrorDomain", 512, "cannot write the ad cache file"));
                return;
            }
            if (delegate_)
                delegate_->cachedFileDownloadDidEnd(*this);
        }});
}

} // namespace vx
