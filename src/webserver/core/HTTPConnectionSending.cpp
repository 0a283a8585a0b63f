#include "webserver/core/HTTPConnection.hpp"

#include "webserver/core/HTTPConnectionSupport.hpp"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <iterator>
#include <optional>
#include <random>
#include <unistd.h>

namespace vx {

namespace {

std::string newBoundary() {
    // A boundary only has to be unlikely to occur in the parts; the kernel's random source is plenty.
    std::random_device source;
    unsigned char raw[16];
    for (auto& byte : raw)
        byte = static_cast<unsigned char>(source());
    raw[6] = static_cast<unsigned char>((raw[6] & 0x0f) | 0x40);
    raw[8] = static_cast<unsigned char>((raw[8] & 0x3f) | 0x80);
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string text;
    for (int i = 0; i < 16; ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10)
            text.push_back('-');
        text.push_back(digits[raw[i] >> 4]);
        text.push_back(digits[raw[i] & 0xf]);
    }
    return text;
}

std::string rangeText(const HSRange& range, std::uint64_t contentLength) {
    return "bytes " + std::to_string(range.location) + "-" + std::to_string(range.end() - 1) + "/" +
           std::to_string(contentLength);
}

std::shared_ptr<const Bytes> textData(const std::string& text) {
    return std::make_shared<const Bytes>(text.begin(), text.end());
}

thread_local HTTPMessage threadHead;
thread_local bool threadHeadBusy = false;

// An answer's head lives only until it is written out. One per thread, reused from answer to
// answer, keeps its fields' strings, so that setting them allocates nothing, and stays in cache,
// where one per connection would be cold memory among hundreds of connections. A head made while
// the thread's is taken is a fresh one.
class ResponseHead {
public:
    explicit ResponseHead(int statusCode) {
        if (threadHeadBusy) {
            head_ = &own_.emplace();
        } else {
            threadHeadBusy = true;
            head_ = &threadHead;
        }
        head_->resetResponse(statusCode);
    }
    ~ResponseHead() {
        if (!own_)
            threadHeadBusy = false;
    }
    ResponseHead(const ResponseHead&) = delete;
    ResponseHead& operator=(const ResponseHead&) = delete;

    HTTPMessage& operator*() { return *head_; }
    HTTPMessage* operator->() { return head_; }

private:
    std::optional<HTTPMessage> own_;
    HTTPMessage* head_;
};

} // namespace

std::uint64_t HTTPConnection::writeQueueSize() const {
    std::uint64_t total = 0;
    for (auto size : responseDataSizes_)
        total += size;
    return total;
}

void HTTPConnection::writeResponseData(std::shared_ptr<const Bytes> data, double timeout, long tag) {
    if (asyncSocket_)
        asyncSocket_->writeData(std::move(data), timeout, tag);
}

void HTTPConnection::writeBodyPiece(ResponseData data, long tag) {
    responseDataSizes_.push_back(data->size());
    writeResponseData(std::move(data), httpResponse_->bodyWriteTimeout(), tag);
}

void HTTPConnection::setUniRangeFields(HTTPMessage& response, std::uint64_t contentLength) {
    const HSRange range = ranges_.front();
    response.setHeaderField("Content-Length", std::to_string(range.length));
    response.setHeaderField("Content-Range", rangeText(range, contentLength));
}

void HTTPConnection::setMultiRangeFields(HTTPMessage& response, std::uint64_t contentLength) {
    ranges_boundry_ = newBoundary();
    ranges_headers_.clear();
    std::uint64_t total = 0;
    for (const auto& range : ranges_) {
        auto head = textData("\r\n--" + ranges_boundry_ +
                             "\r\nContent-Range: " + rangeText(range, contentLength) + "\r\n\r\n");
        total += head->size() + range.length;
        ranges_headers_.push_back(std::move(head));
    }
    total += ("\r\n--" + ranges_boundry_ + "--\r\n").size();
    response.setHeaderField("Content-Length", std::to_string(total));
    response.setHeaderField("Content-Type", "multipart/byteranges; boundary=" + ranges_boundry_);
}

void HTTPConnection::sendResponseHeadersAndBody() {
    if (!httpResponse_ || !asyncSocket_)
        return;
    if (httpResponse_->delayResponeHeaders())
        return;

    const bool isChunked = httpResponse_->isChunked();
    const std::uint64_t contentLength = isChunked ? 0 : httpResponse_->contentLength();
    const std::int32_t status = httpResponse_->status();

    ranges_.clear();
    rangeIndex_ = 0;
    const auto rangeHeader = request_->headerField("Range");
    // Ranges apply to a whole, successful body only.
    if (!isChunked && rangeHeader && status == 200) {
        auto parsed = parseRangeRequest(*rangeHeader, contentLength);
        if (parsed.kind == RangeRequest::Kind::Unsatisfiable) {
            handleRangeNotSatisfiable(contentLength);
            // Answered in the response's place: let go of it, or its telling of bytes later (made
            // off this thread, it may already have) would answer the request a second time.
            httpResponse_->connectionDidClose();
            httpResponse_.reset();
            return;
        }
        ranges_ = std::move(parsed.ranges);
    }

    ResponseHead response(ranges_.empty() ? status : 206);
    if (ranges_.size() == 1) {
        setUniRangeFields(*response, contentLength);
    } else if (ranges_.size() > 1) {
        setMultiRangeFields(*response, contentLength);
    } else if (isChunked) {
        response->setCleanHeaderField(HTTPMessage::Name::transferEncoding, "chunked");
    } else {
        char digits[24];
        const char* end = std::to_chars(digits, std::end(digits), contentLength).ptr;
        response->setCleanHeaderField(HTTPMessage::Name::contentLength,
                                      std::string_view(digits, static_cast<std::size_t>(end - digits)));
    }
    const bool isHeadRequest = request_->method() == "HEAD";
    // A small whole file leaves in one write with its head, read straight in behind it.
    if (!isHeadRequest && !isChunked && ranges_.empty() && contentLength > 0 &&
        contentLength < SENDFILE_MINIMUM) {
        if (const int fd = httpResponse_->fileDescriptor(); fd >= 0) {
            sentResponseHeaders_ = true;
            if (sendSmallFile(*response, fd, contentLength))
                return;
        }
    }
    auto head = std::make_shared<const Bytes>(preprocessResponse(*response));

    if (isHeadRequest || (!isChunked && contentLength == 0)) {
        writeResponseData(std::move(head), TIMEOUT_WRITE_HEAD, HTTP_RESPONSE);
        sentResponseHeaders_ = true;
        // The head is the whole answer: the response goes, so that bytes it tells of later are
        // not sent behind it, where they would begin the next request's answer.
        httpResponse_->connectionDidClose();
        httpResponse_.reset();
        return;
    }
    sentResponseHeaders_ = true;
    if (!isChunked && ranges_.size() <= 1) {
        const std::uint64_t start = ranges_.empty() ? 0 : ranges_.front().location;
        const std::uint64_t length = ranges_.empty() ? contentLength : ranges_.front().length;
        const int fd = length >= SENDFILE_MINIMUM ? httpResponse_->fileDescriptor() : -1;
        if (fd >= 0) {
            writeResponseData(std::move(head), TIMEOUT_WRITE_HEAD, HTTP_PARTIAL_RESPONSE_HEADER);
            fileBodyEnd_ = start + length;
            asyncSocket_->writeFile(httpResponse_, fd, start, length, httpResponse_->bodyWriteTimeout(),
                                    HTTP_FILE_RESPONSE_BODY);
            return;
        }
    }
    std::shared_ptr<const Bytes> pendingHead;
    if (ranges_.empty() && !isChunked)
        pendingHead = std::move(head);
    else
        writeResponseData(std::move(head), TIMEOUT_WRITE_HEAD, HTTP_PARTIAL_RESPONSE_HEADER);

    if (ranges_.size() == 1) {
        const HSRange range = ranges_.front();
        httpResponse_->setOffset(range.location);
        const auto want = static_cast<std::uint32_t>(std::min<std::uint64_t>(range.length, READ_CHUNKSIZE));
        auto data = httpResponse_->readDataOfLength(want);
        if (data && !data->empty())
            writeBodyPiece(data,
                           data->size() == range.length ? HTTP_RESPONSE : HTTP_PARTIAL_RANGE_RESPONSE_BODY);
    } else if (ranges_.size() > 1) {
        writeResponseData(ranges_headers_.front(), TIMEOUT_WRITE_HEAD, HTTP_PARTIAL_RESPONSE_HEADER);
        const HSRange range = ranges_.front();
        httpResponse_->setOffset(range.location);
        const auto want = static_cast<std::uint32_t>(std::min<std::uint64_t>(range.length, READ_CHUNKSIZE));
        auto data = httpResponse_->readDataOfLength(want);
        if (data && !data->empty())
            writeBodyPiece(data, HTTP_PARTIAL_RANGES_RESPONSE_BODY);
    } else {
        auto data = httpResponse_->readDataOfLength(READ_CHUNKSIZE);
        if (!data || data->empty()) {
            if (pendingHead)
                writeResponseData(std::move(pendingHead), TIMEOUT_WRITE_HEAD, HTTP_PARTIAL_RESPONSE_HEADER);
            return;
        }
        if (isChunked) {
            writeChunk(data);
        } else {
            // Head and first piece leave in one write: one segment for a small answer, and one
            // completion instead of two.
            auto joined = std::make_shared<Bytes>();
            joined->reserve(pendingHead->size() + data->size());
            joined->insert(joined->end(), pendingHead->begin(), pendingHead->end());
            joined->insert(joined->end(), data->begin(), data->end());
            responseDataSizes_.push_back(joined->size());
            writeResponseData(std::move(joined), httpResponse_->bodyWriteTimeout(),
                              httpResponse_->isDone() ? HTTP_RESPONSE : HTTP_PARTIAL_RESPONSE_BODY);
        }
    }
}

bool HTTPConnection::sendSmallFile(HTTPMessage& response, int fd, std::uint64_t length) {
    // The last answer's buffer, unless the socket still holds it (or holds it on another queue,
    // where its release would not be ordered before this reuse).
    if (!answerBuffer_ || answerBuffer_.use_count() != 1 || asyncSocket_->socketQueue() != connectionQueue_)
        answerBuffer_ = std::make_shared<Bytes>();
    auto answer = answerBuffer_;
    // Sized first and written in place: resizing the reused buffer zero-fills only what it grows
    // by (nothing when the last answer was as long), not the body that the read overwrites anyway.
    addCommonFields(response);
    const std::size_t headSize = response.messageSize();
    Bytes& out = *answer;
    out.resize(headSize + length);
    response.writeMessage(out.data());
    std::size_t done = 0;
    while (done < length) {
        const ssize_t n = ::pread(fd, out.data() + headSize + done, length - done, static_cast<off_t>(done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false; // shortened or unreadable: the usual path reports it
        done += static_cast<std::size_t>(n);
    }
    httpResponse_->setOffset(length);
    responseDataSizes_.push_back(out.size());
    // A large one is not kept: a connection left idle holds no more than a few pages.
    if (out.capacity() > KeptAnswerBufferSize)
        answerBuffer_.reset();
    writeResponseData(std::move(answer), httpResponse_->bodyWriteTimeout(), HTTP_RESPONSE);
    return true;
}

// One piece of a chunked body: its size line, the bytes, then the line break, or the closing zero
// chunk when the response has nothing more.
void HTTPConnection::writeChunk(const ResponseData& data) {
    writeResponseData(std::make_shared<const Bytes>(chunkedTransferSizeLineForLength(data->size())),
                      TIMEOUT_WRITE_HEAD, HTTP_CHUNKED_RESPONSE_HEADER);
    writeBodyPiece(data, HTTP_CHUNKED_RESPONSE_BODY);
    if (httpResponse_->isDone())
        writeResponseData(std::make_shared<const Bytes>(chunkedTransferFooter()), TIMEOUT_WRITE_HEAD,
                          HTTP_RESPONSE);
    else
        writeResponseData(textData("\r\n"), TIMEOUT_WRITE_HEAD, HTTP_CHUNKED_RESPONSE_FOOTER);
}

void HTTPConnection::continueSendingStandardResponseBody() {
    if (!httpResponse_)
        return;
    const std::uint64_t queued = writeQueueSize();
    if (queued >= MAX_WRITE_QUEUE_SIZE)
        return;
    const auto room =
        static_cast<std::uint32_t>(std::min<std::uint64_t>(READ_CHUNKSIZE, MAX_WRITE_QUEUE_SIZE - queued));
    auto data = httpResponse_->readDataOfLength(room);
    if (!data || data->empty())
        return;
    if (httpResponse_->isChunked()) {
        writeChunk(data);
    } else {
        writeBodyPiece(data, httpResponse_->isDone() ? HTTP_RESPONSE : HTTP_PARTIAL_RESPONSE_BODY);
    }
}

void HTTPConnection::continueSendingSingleRangeResponseBody() {
    if (!httpResponse_ || ranges_.empty())
        return;
    const std::uint64_t queued = writeQueueSize();
    if (queued >= MAX_WRITE_QUEUE_SIZE)
        return;
    const HSRange range = ranges_.front();
    const std::uint64_t offset = httpResponse_->offset();
    if (range.end() <= offset)
        return;
    const std::uint64_t due = range.end() - offset;
    const auto room = std::min<std::uint64_t>(READ_CHUNKSIZE, MAX_WRITE_QUEUE_SIZE - queued);
    auto data = httpResponse_->readDataOfLength(static_cast<std::uint32_t>(std::min(due, room)));
    if (data && !data->empty())
        writeBodyPiece(data, data->size() == due ? HTTP_RESPONSE : HTTP_PARTIAL_RANGE_RESPONSE_BODY);
}

void HTTPConnection::continueSendingMultiRangeResponseBody() {
    if (!httpResponse_ || ranges_.empty())
        return;
    const std::uint64_t queued = writeQueueSize();
    if (queued >= MAX_WRITE_QUEUE_SIZE)
        return;
    const auto room = std::min<std::uint64_t>(READ_CHUNKSIZE, MAX_WRITE_QUEUE_SIZE - queued);
    HSRange range = ranges_[static_cast<std::size_t>(rangeIndex_)];
    const std::uint64_t offset = httpResponse_->offset();
    ResponseData data;
    if (offset < range.end()) {
        data =
            httpResponse_->readDataOfLength(static_cast<std::uint32_t>(std::min(range.end() - offset, room)));
    } else {
        if (static_cast<std::size_t>(++rangeIndex_) >= ranges_.size()) {
            writeResponseData(textData("\r\n--" + ranges_boundry_ + "--\r\n"), TIMEOUT_WRITE_HEAD,
                              HTTP_RESPONSE);
            return;
        }
        writeResponseData(ranges_headers_[static_cast<std::size_t>(rangeIndex_)], TIMEOUT_WRITE_HEAD,
                          HTTP_PARTIAL_RESPONSE_HEADER);
        range = ranges_[static_cast<std::size_t>(rangeIndex_)];
        httpResponse_->setOffset(range.location);
        data = httpResponse_->readDataOfLength(static_cast<std::uint32_t>(std::min(range.length, room)));
    }
    if (data && !data->empty())
        writeBodyPiece(data, HTTP_PARTIAL_RANGES_RESPONSE_BODY);
}

} // namespace vx
