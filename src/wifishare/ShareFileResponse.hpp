#pragma once

#include "webserver/http/HTTPResponse.hpp"
#include "wifishare/SharePath.hpp"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace vx {

// A download of the share: a regular file already opened (beneath the documents folder), always
// sent as an attachment under its UTF-8 name, with a media type a browser never runs as a page.
class ShareFileResponse : public HTTPResponse {
public:
    // Null unless `fd` is an open regular file. Takes the descriptor.
    static std::shared_ptr<ShareFileResponse> create(UniqueFd fd, std::string_view fileName,
                                                     std::weak_ptr<HTTPResponseConnection> connection);
    // One of the share's own pages (its scripts and styles included): shown inline under its
    // type, never framed by another site, loading nothing from elsewhere.
    static std::shared_ptr<ShareFileResponse> createPage(UniqueFd fd, std::string_view fileName,
                                                         std::weak_ptr<HTTPResponseConnection> connection);

    // The media type sent for a file name: the system's type for a safe inline kind (images, audio,
    // video, PDF, plain text, zip) by extension, application/octet-stream for everything else.
    static std::string contentTypeFor(std::string_view fileName);
    // attachment; filename="ascii fallback"; filename*=UTF-8''percent-encoded
    static std::string contentDisposition(std::string_view fileName);
    // The same, written over `value`, reusing its memory.
    static void writeContentDisposition(std::string& value, std::string_view fileName);
    // A name as UTF-8 percent escapes: safe in any header field.
    static std::string percentEncoded(std::string_view fileName);
    // The type of a page of the share: HTML, script and style sheets in UTF-8, else as a download.
    static std::string pageContentTypeFor(std::string_view fileName);

    // A header sent besides the usual ones.
    void addHeader(std::string name, std::string value) { extraHeaders_[std::move(name)] = std::move(value); }

    // Called once when the whole body went out.
    void setOnComplete(std::function<void()> onComplete) { onComplete_ = std::move(onComplete); }
    void connectionDidClose() override;

    std::uint64_t contentLength() override { return length_; }
    std::uint64_t offset() override { return offset_; }
    void setOffset(std::uint64_t offset) override { offset_ = offset; }
    ResponseData readDataOfLength(std::uint32_t length) override;
    bool isDone() override { return offset_ >= length_; }
    int fileDescriptor() override { return fd_.get(); }
    std::map<std::string, std::string> httpHeaders() override;
    void addHeaderFields(HTTPMessage& head, bool withContentType) override;

private:
    struct Made {};

public:
    // The name is copied once, into the response.
    ShareFileResponse(Made, UniqueFd fd, std::uint64_t length, std::string_view fileName,
                      std::weak_ptr<HTTPResponseConnection> connection, bool page);

private:
    UniqueFd fd_;
    std::uint64_t length_;
    std::uint64_t offset_ = 0;
    std::string fileName_;
    std::weak_ptr<HTTPResponseConnection> connection_;
    bool page_;
    std::map<std::string, std::string> extraHeaders_;
    std::function<void()> onComplete_;
    // Buffers handed to the connection come back once written: reused, they spare an allocation
    // and a zero fill per piece.
    std::vector<std::shared_ptr<Bytes>> buffers_;
};

} // namespace vx
