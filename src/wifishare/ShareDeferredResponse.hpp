#pragma once

#include "webserver/core/HTTPRequestHandler.hpp"

#include <atomic>
#include <functional>
#include <memory>

namespace vx {

// An answer that is made later: the connection holds its head back until ready() is called (from
// any thread), then the answer is made on the connection's queue and sent as if it had been given
// at once. The connection goes on serving other connections meanwhile.
class ShareDeferredResponse : public HTTPResponse,
                              public HTTPResponseConnection,
                              public std::enable_shared_from_this<ShareDeferredResponse> {
public:
    using Producer = std::function<std::shared_ptr<HTTPResponse>(HTTPRequestContext&)>;

    // `context` is the connection's; it outlives the answer it serves.
    ShareDeferredResponse(HTTPRequestContext& context, Producer producer);

    void ready();

    bool delayResponeHeaders() override;
    std::uint64_t contentLength() override { return inner_ ? inner_->contentLength() : 0; }
    std::uint64_t offset() override { return inner_ ? inner_->offset() : 0; }
    void setOffset(std::uint64_t offset) override {
        if (inner_)
            inner_->setOffset(offset);
    }
    ResponseData readDataOfLength(std::uint32_t length) override;
    bool isDone() override { return !inner_ || inner_->isDone(); }
    std::int32_t status() override { return inner_ ? inner_->status() : 404; }
    std::map<std::string, std::string> httpHeaders() override;
    bool isChunked() override { return inner_ && inner_->isChunked(); }
    void connectionDidClose() override;

    // The made answer reports through this one, under this answer's name.
    void responseHasAvailableData(HTTPResponse* sender) override;
    void responseDidAbort(HTTPResponse* sender) override;

private:
    class Context;

    HTTPRequestContext& context_;
    std::weak_ptr<HTTPResponseConnection> connection_;
    Producer producer_;
    std::atomic<bool> ready_{false};
    bool produced_ = false;
    std::shared_ptr<HTTPResponse> inner_;
};

} // namespace vx
