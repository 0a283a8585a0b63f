#include "wifishare/ShareFileResponse.hpp"

#include "platform/foundation/AsciiText.hpp"
#include "platform/mime/MediaTypes.hpp"
#include "wifishare/SpareBlock.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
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
ShareFileResponse::create(UniqueFd fd, std::string_view fileName,
                          std::weak_ptr<HTTPResponseConnection> connection) {
    std::uint64_t length = 0;
    if (!isRegularFile(fd, length))
        return nullptr;
    // Made with its count in one block, one that an earlier download left: every download passes here.
    return std::allocate_shared<ShareFileResponse>(
        SpareBlockAllocator<ShareFileResponse, ShareFileResponse>(), Made{}, std::move(fd), length, fileName,
        std::move(connection), false);
}

std::shared_ptr<ShareFileResponse>
ShareFileResponse::createPage(UniqueFd fd, std::string_view fileName,
                              std::weak_ptr<HTTPResponseConnection> connection) {
    std::uint64_t length = 0;
    if (!isRegularFile(fd, length))
        return nullptr;
    return std::make_shared<ShareFileResponse>(Made{}, std::move(fd), length, fileName, std::move(connection),
                                               true);
}

ShareFileResponse::ShareFileResponse(Made, UniqueFd fd, std::uint64_t length, std::string_view fileName,
                                     std::weak_ptr<HTTPResponseConnection> connection, bool page)
    : fd_(std::move(fd)), length_(length), fileName_(fileName), connection_(std::move(connection)),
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

namespace {

// An extension of three or four ASCII letters as one number, lower case, its length above the
// letters: the kinds below are found by a binary search of integers, no text compared.
constexpr std::uint64_t packedExtension(std::string_view extension) {
    std::uint64_t packed = extension.size();
    for (const char ch : extension)
        packed = packed << 8 | static_cast<unsigned char>(ch >= 'A' && ch <= 'Z' ? ch - 'A' + 'a' : ch);
    return packed;
}

constexpr std::string_view kOpaqueType = "application/octet-stream";

// The extension, as listed, of a kind shown inline; empty for every other name.
std::string_view shownExtension(std::string_view fileName) {
    // Kinds a browser shows without running anything. HTML, SVG or script among the documents,
    // served as what they are from the share's own origin, would act with the visitor's login.
    struct Kind {
        std::uint64_t packed;
        std::string_view extension;
    };
    static constexpr std::string_view shownNames[] = {"png", "jpg",  "jpeg", "gif",  "webp", "bmp", "mp3",
                                                      "m4a", "wav",  "ogg",  "flac", "aac",  "mp4", "m4v",
                                                      "mov", "webm", "pdf",  "txt",  "zip"};
    static constexpr auto shown = [] {
        std::array<Kind, std::size(shownNames)> kinds{};
        for (std::size_t i = 0; i < kinds.size(); ++i)
            kinds[i] = {packedExtension(shownNames[i]), shownNames[i]};
        std::sort(kinds.begin(), kinds.end(),
                  [](const Kind& a, const Kind& b) { return a.packed < b.packed; });
        return kinds;
    }();
    const std::size_t dot = fileName.rfind('.');
    if (dot == std::string_view::npos || dot == 0)
        return {};
    // Every shown kind has three or four letters (a longer one would not fit the number).
    const std::string_view extension = fileName.substr(dot + 1);
    if (extension.size() < 3 || extension.size() > 4)
        return {};
    const std::uint64_t packed = packedExtension(extension);
    const auto kind =
        std::lower_bound(shown.begin(), shown.end(), packed,
                         [](const Kind& known, std::uint64_t value) { return known.packed < value; });
    if (kind == shown.end() || kind->packed != packed)
        return {};
    return kind->extension;
}

} // namespace

std::string ShareFileResponse::contentTypeFor(std::string_view fileName) {
    const std::string_view extension = shownExtension(fileName);
    if (extension.empty())
        return std::string(kOpaqueType);
    const auto type = platform::mime::MediaTypes::typeForExtension(extension);
    if (!type)
        return std::string(kOpaqueType);
    // Names and notes typed on phones are UTF-8, whatever a browser would guess.
    return *type == "text/plain" ? *type + "; charset=utf-8" : *type;
}

namespace {

// Bytes sent as they are in a percent-encoded name: ASCII letters and digits and a few marks; every
// download's name passes here.
constexpr auto kPlainBytes = platform::foundation::asciiAlnumAnd("!#$&+-.^_`|~");

// Bytes kept in the quoted ASCII name: printable ASCII but the quote and the backslash.
constexpr auto kQuotedBytes = [] {
    std::array<bool, 256> table{};
    for (int byte = 0x20; byte < 0x7f; ++byte)
        table[static_cast<std::size_t>(byte)] = byte != '"' && byte != '\\';
    return table;
}();

// Writes the escaped name at `out` (room for three bytes per byte) and returns its end.
char* writePercentEncoded(char* out, std::string_view fileName) {
    static constexpr char hex[] = "0123456789ABCDEF";
    for (const char ch : fileName) {
        const auto byte = static_cast<unsigned char>(ch);
        if (kPlainBytes[byte]) {
            *out++ = ch;
        } else {
            out[0] = '%';
            out[1] = hex[byte >> 4];
            out[2] = hex[byte & 15];
            out += 3;
        }
    }
    return out;
}

} // namespace

std::string ShareFileResponse::percentEncoded(std::string_view fileName) {
    std::string encoded(3 * fileName.size(), '\0');
    encoded.resize(static_cast<std::size_t>(writePercentEncoded(encoded.data(), fileName) - encoded.data()));
    return encoded;
}

std::string ShareFileResponse::contentDisposition(std::string_view fileName) {
    std::string value;
    writeContentDisposition(value, fileName);
    return value;
}

void ShareFileResponse::writeContentDisposition(std::string& value, std::string_view fileName) {
    constexpr std::string_view head = "attachment; filename=\"", extended = "\"; filename*=UTF-8''";
    // Most names need no escape, and are then both forms as they are: copied whole, not by bytes.
    const bool plain = std::all_of(fileName.begin(), fileName.end(),
                                   [](char ch) { return kPlainBytes[static_cast<unsigned char>(ch)]; });
    // Written through a pointer into the string sized for the worst case (an escape is three
    // bytes), then cut to length: every file answer carries it.
    value.resize(head.size() + fileName.size() + extended.size() + (plain ? 1 : 3) * fileName.size());
    char* out = std::copy(head.begin(), head.end(), value.data());
    if (plain) {
        out = std::copy(fileName.begin(), fileName.end(), out);
        out = std::copy(extended.begin(), extended.end(), out);
        out = std::copy(fileName.begin(), fileName.end(), out);
    } else {
        for (const char ch : fileName)
            *out++ = kQuotedBytes[static_cast<unsigned char>(ch)] ? ch : '_';
        out = std::copy(extended.begin(), extended.end(), out);
        out = writePercentEncoded(out, fileName);
    }
    value.resize(static_cast<std::size_t>(out - value.data()));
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
    // Every download passes here: the fields of httpHeaders(), in its order, without the map, written
    // into the storage the head's fields already have. The disposition holds no control byte.
    writeContentDisposition(head.cleanFieldValue(HTTPMessage::Name::contentDisposition), fileName_);
    if (withContentType) {
        if (shownExtension(fileName_).empty())
            head.setCleanHeaderField(HTTPMessage::Name::contentType, kOpaqueType);
        else
            head.setHeaderField(HTTPMessage::Name::contentType, contentTypeFor(fileName_));
    }
    head.setCleanHeaderField(HTTPMessage::Name::contentTypeOptions, "nosniff");
}

} // namespace vx
