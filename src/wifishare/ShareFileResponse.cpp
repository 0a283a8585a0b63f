#include "wifishare/ShareFileResponse.hpp"

#include "platform/foundation/AsciiText.hpp"
#include "platform/mime/MediaTypes.hpp"
#include "webserver/http/HTTPText.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <iterator>
#include <map>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace vx {

namespace {

bool isRegularFile(const UniqueFd& fd, std::uint64_t& length) {
    struct stat st {};
    if (!fd || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    length = static_cast<std::uint64_t>(st.st_size);
    return true;
}

} // namespace

std::shared_ptr<ShareFileResponse>
ShareFileResponse::create(UniqueFd fd, std::string fileName,
                          std::weak_ptr<HTTPResponseConnection> connection) {
    std::uint64_t length = 0;
    if (!isRegularFile(fd, length))
        return nullptr;
    // Made with its count in one allocation: every download passes here.
    return std::make_shared<ShareFileResponse>(Made{}, std::move(fd), length, std::move(fileName),
                                               std::move(connection), false);
}

std::shared_ptr<ShareFileResponse>
ShareFileResponse::createPage(UniqueFd fd, std::string fileName,
                              std::weak_ptr<HTTPResponseConnection> connection) {
    std::uint64_t length = 0;
    if (!isRegularFile(fd, length))
        return nullptr;
    return std::make_shared<ShareFileResponse>(Made{}, std::move(fd), length, std::move(fileName),
                                               std::move(connection), true);
}

ShareFileResponse::ShareFileResponse(Made, UniqueFd fd, std::uint64_t length, std::string fileName,
                                     std::weak_ptr<HTTPResponseConnection> connection, bool page)
    : fd_(std::move(fd)), length_(length), fileName_(std::move(fileName)), connection_(std::move(connection)),
      page_(page) {}

void ShareFileResponse::connectionDidClose() {
    if (onComplete_ && offset_ >= length_)
        std::exchange(onComplete_, nullptr)();
}

ResponseData ShareFileResponse::readDataOfLength(std::uint32_t length) {
    const std::uint64_t left = length_ > offset_ ? length_ - offset_ : 0;
    const auto wanted = static_cast<std::size_t>(std::min<std::uint64_t>(length, left));
    if (wanted == 0)
        return std::make_shared<Bytes>();
    std::shared_ptr<Bytes> data;
    for (auto& buffer : buffers_)
        if (buffer.use_count() == 1) {
            data = buffer;
            break;
        }
    if (!data && buffers_.size() < 4)
        data = buffers_.emplace_back(std::make_shared<Bytes>());
    if (!data)
        data = std::make_shared<Bytes>();
    data->resize(wanted);
    ssize_t n;
    do {
        n = ::pread(fd_.get(), data->data(), wanted, static_cast<off_t>(offset_));
    } while (n < 0 && errno == EINTR);
    if (n <= 0) {
        // Shortened or unreadable while being sent: the connection closes instead of padding.
        if (auto connection = connection_.lock())
            connection->responseDidAbort(this);
        return nullptr;
    }
    offset_ += static_cast<std::uint64_t>(n);
    data->resize(static_cast<std::size_t>(n));
    return data;
}

std::string ShareFileResponse::contentTypeFor(std::string_view fileName) {
    // Kinds a browser shows without running anything. HTML, SVG or script among the documents,
    // served as what they are from the share's own origin, would act with the visitor's login.
    static constexpr std::string_view shown[] = {"png", "jpg",  "jpeg", "gif",  "webp", "bmp", "mp3",
                                                 "m4a", "wav",  "ogg",  "flac", "aac",  "mp4", "m4v",
                                                 "mov", "webm", "pdf",  "txt",  "zip"};
    constexpr std::string_view opaque = "application/octet-stream";
    const std::size_t dot = fileName.rfind('.');
    if (dot == std::string_view::npos || dot == 0)
        return std::string(opaque);
    // Matched without a lowered copy: most downloads are of no shown kind.
    const std::string_view extension = fileName.substr(dot + 1);
    const auto kind = std::find_if(std::begin(shown), std::end(shown), [&](std::string_view known) {
        return equalsIgnoringCase(known, extension);
    });
    if (kind == std::end(shown))
        return std::string(opaque);
    const auto type = platform::mime::MediaTypes::typeForExtension(*kind);
    if (!type)
        return std::string(opaque);
    // Names and notes typed on phones are UTF-8, whatever a browser would guess.
    return *type == "text/plain" ? *type + "; charset=utf-8" : *type;
}

namespace {

// Bytes sent as they are in a percent-encoded name: ASCII letters and digits and a few marks; every
// download's name passes here.
constexpr auto kPlainBytes = platform::foundation::asciiAlnumAnd("!#$&+-.^_`|~");

void appendPercentEncoded(std::string& encoded, std::string_view fileName) {
    static constexpr char hex[] = "0123456789ABCDEF";
    for (const char ch : fileName) {
        const auto byte = static_cast<unsigned char>(ch);
        if (kPlainBytes[byte]) {
            encoded += ch;
        } else {
            encoded += '%';
            encoded += hex[byte >> 4];
            encoded += hex[byte & 15];
        }
    }
}

} // namespace

std::string ShareFileResponse::percentEncoded(std::string_view fileName) {
    std::string encoded;
    appendPercentEncoded(encoded, fileName);
    return encoded;
}

std::string ShareFileResponse::contentDisposition(std::string_view fileName) {
    constexpr std::string_view head = "attachment; filename=\"", extended = "\"; filename*=UTF-8''";
    // Written into one string sized once (an escape is three bytes): every file answer carries it.
    std::string value;
    value.reserve(head.size() + fileName.size() + extended.size() + 3 * fileName.size());
    value += head;
    for (const char ch : fileName) {
        const auto byte = static_cast<unsigned char>(ch);
        value += (byte >= 0x20 && byte < 0x7f && ch != '"' && ch != '\\') ? ch : '_';
    }
    value += extended;
    appendPercentEncoded(value, fileName);
    return value;
}

std::string ShareFileResponse::pageContentTypeFor(std::string_view fileName) {
    static constexpr std::pair<std::string_view, std::string_view> types[] = {
        {".html", "text/html; charset=utf-8"},
        {".js", "text/javascript; charset=utf-8"},
        {".css", "text/css; charset=utf-8"},
        {".svg", "image/svg+xml"},
        {".png", "image/png"},
        {".ico", "image/x-icon"}};
    for (const auto& [suffix, type] : types)
        if (fileName.size() > suffix.size() && fileName.substr(fileName.size() - suffix.size()) == suffix)
            return std::string(type);
    return "application/octet-stream";
}

std::map<std::string, std::string> ShareFileResponse::httpHeaders() {
    if (page_) {
        std::map<std::string, std::string> headers = extraHeaders_;
        headers.insert({{"Content-Type", pageContentTypeFor(fileName_)},
                        {"X-Content-Type-Options", "nosniff"},
                        {"Content-Security-Policy",
                         "default-src 'self'; frame-ancestors 'none'; base-uri 'none'; form-action 'self'"},
                        {"Referrer-Policy", "no-referrer"},
                        {"Cache-Control", "no-cache"}});
        return headers;
    }
    // Emplaced: a braced list is copied into the map, each long name and value allocated twice.
    std::map<std::string, std::string> headers;
    headers.emplace("Content-Type", contentTypeFor(fileName_));
    headers.emplace("X-Content-Type-Options", "nosniff");
    headers.emplace("Content-Disposition", contentDisposition(fileName_));
    return headers;
}

void ShareFileResponse::addHeaderFields(HTTPMessage& head, bool withContentType) {
    if (page_) {
        HTTPResponse::addHeaderFields(head, withContentType);
        return;
    }
    // Every download passes here: the fields of httpHeaders(), in its order, without the map.
    head.setHeaderField("Content-Disposition", contentDisposition(fileName_));
    if (withContentType)
        head.setHeaderField("Content-Type", contentTypeFor(fileName_));
    head.setHeaderField("X-Content-Type-Options", "nosniff");
}

} // namespace vx
