#pragma once

#include "webserver/http/HTTPMessage.hpp"
#include "webserver/http/HTTPText.hpp"

#include <cstdint>
#include <map>
#include <memory>
#include <string>

namespace vx {

// Body bytes handed from a response to its connection; shared, so that a response may hand out
// what it already holds without copying. Null means "nothing now" (or a failure).
using ResponseData = std::shared_ptr<const Bytes>;

// One HTTP answer as the connection sees it: its length and status, extra header fields, and its
// body pulled piece by piece. The optional members have defaults that mean "not implemented".
class HTTPResponse {
public:
    virtual ~HTTPResponse() = default;

    virtual std::uint64_t contentLength() = 0;
    virtual std::uint64_t offset() = 0;
    virtual void setOffset(std::uint64_t offset) = 0;
    virtual ResponseData readDataOfLength(std::uint32_t length) = 0;
    virtual bool isDone() = 0;

    virtual bool delayResponeHeaders() { return false; }
    virtual std::int32_t status() { return 200; }
    virtual std::map<std::string, std::string> httpHeaders() { return {}; }
    // Puts the fields of httpHeaders() on the answer's head, Content-Type left out unless
    // `withContentType`. A response that answers often may set the same fields itself, in the
    // same order, sparing the map.
    virtual void addHeaderFields(HTTPMessage& head, bool withContentType) {
        for (auto& [name, value] : httpHeaders())
            if (withContentType || !equalsIgnoringCase(name, "Content-Type"))
                head.setHeaderField(name, std::move(value));
    }
    virtual bool isChunked() { return false; }
    virtual void connectionDidClose() {}
    // Seconds one body piece may take to leave before the connection is dropped; negative: no limit.
    // A body that holds something shared (a slot, a worker) sets one, so a client that stops
    // reading cannot keep it.
    virtual double bodyWriteTimeout() { return -1; }
    // An open regular file whose bytes from offset 0 are the body as they are: the connection may
    // have the kernel send them straight from it (sendfile). -1: the body is read piece by piece.
    // The descriptor stays the response's; one that changes the bytes answers -1.
    virtual int fileDescriptor() { return -1; }
};

// What a response may tell the connection that serves it, from any thread. HTTPConnection
// implements it; responses keep it without owning it.
class HTTPResponseConnection {
public:
    virtual ~HTTPResponseConnection() = default;
    virtual void responseHasAvailableData(HTTPResponse* sender) = 0;
    virtual void responseDidAbort(HTTPResponse* sender) = 0;
};

} // namespace vx
