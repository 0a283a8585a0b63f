#include "wifishare/ShareFileResponse.hpp"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <map>
#include <sys/stat.h>
#include <unistd.h>

namespace vx {

std::unique_ptr<ShareFileResponse> ShareFileResponse::create(UniqueFd fd, std::string fileName,
                                                             std::weak_ptr<HTTPResponseConnection> connection) {
    struct stat st {};
    if (!fd || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode))
        return nullptr;
    return std::unique_ptr<ShareFileResponse>(new ShareFileResponse(
        std::move(fd), static_cast<std::uint64_t>(st.st_size), std::move(fileName), std::move(connection)));
}

ShareFileResponse::ShareFileResponse(UniqueFd fd, std::uint64_t length, std::string fileName,
                                     std::weak_ptr<HTTPResponseConnection> connection)
    : fd_(std::move(fd)), length_(length), fileName_(std::move(fileName)), connection_(std::move(connection)) {}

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
    static const std::map<std::string, std::string, std::less<>> safe = {
        {"png", "image/png"},        {"jpg", "image/jpeg"},       {"jpeg", "image/jpeg"},
        {"gif", "image/gif"},        {"webp", "image/webp"},      {"bmp", "image/bmp"},
        {"mp3", "audio/mpeg"},       {"m4a", "audio/mp4"},        {"wav", "audio/wav"},
        {"ogg", "audio/ogg"},        {"flac", "audio/flac"},      {"aac", "audio/aac"},
        {"mp4", "video/mp4"},        {"m4v", "video/mp4"},        {"mov", "video/quicktime"},
        {"webm", "video/webm"},      {"pdf", "application/pdf"},  {"txt", "text/plain; charset=utf-8"},
        {"zip", "application/zip"},
    };
    const std::size_t dot = fileName.rfind('.');
    if (dot == std::string_view::npos || dot == 0)
        return "application/octet-stream";
    std::string extension(fileName.substr(dot + 1));
    for (auto& c : extension)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    const auto found = safe.find(extension);
    return found == safe.end() ? "application/octet-stream" : found->second;
}

std::string ShareFileResponse::contentDisposition(std::string_view fileName) {
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string fallback;
    std::string encoded;
    for (const char ch : fileName) {
        const auto byte = static_cast<unsigned char>(ch);
        const bool plain = std::isalnum(byte) || std::string_view("!#$&+-.^_`|~").find(ch) != std::string_view::npos;
        if (plain) {
            encoded += ch;
        } else {
            encoded += '%';
            encoded += hex[byte >> 4];
            encoded += hex[byte & 15];
        }
        fallback += (byte >= 0x20 && byte < 0x7f && ch != '"' && ch != '\\') ? ch : '_';
    }
    return "attachment; filename=\"" + fallback + "\"; filename*=UTF-8''" + encoded;
}

std::map<std::string, std::string> ShareFileResponse::httpHeaders() {
    return {{"Content-Type", contentTypeFor(fileName_)},
            {"X-Content-Type-Options", "nosniff"},
            {"Content-Disposition", contentDisposition(fileName_)}};
}

} // namespace vx
