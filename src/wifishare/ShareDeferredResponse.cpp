/*
 * Wraps a Producer so that the HTTP answer it builds is made only after ready(). Once that inner
 * answer exists, every HTTPResponse query is forwarded to it; before then, neutral defaults are
 * returned. The object also serves as the inner answer's connection, through a Context whose
 * responseConnection points back here, so the real connection only ever hears from the deferred
 * answer.
 */
#include "wifishare/ShareDeferredResponse.hpp"

namespace vx {

// The connection's context, but answers made in it report to the deferred answer.
class ShareDeferredResponse::Context : public HTTPRequestContext {
public:
    Context(HTTPRequestContext& real, std::weak_ptr<HTTPResponseConnection> self)
        : real_(real), self_(std::move(self)) {}
    // Handing out this answer instead of the real connection is what routes the inner answer's
    // reports through responseHasAvailableData and responseDidAbort below.
    std::weak_ptr<HTTPResponseConnection> responseConnection() override { return self_; }
    std::optional<std::string> filePathForURI(std::string_view target, bool allowDirectory) override {
        return real_.filePathForURI(target, allowDirectory);
    }
    std::shared_ptr<HTTPResponse> documentResponse(std::string_view target) override {
        return real_.documentResponse(target);
    }

private:
    HTTPRequestContext& real_;
    std::weak_ptr<HTTPResponseConnection> self_;
};

ShareDeferredResponse::ShareDeferredResponse(HTTPRequestContext& context, Producer producer)
    : context_(context), connection_(context.responseConnection()), producer_(std::move(producer)) {}

void ShareDeferredResponse::ready() {
    ready_ = true;
    if (auto connection = connection_.lock())
        connection->responseHasAvailableData(this);
}

bool ShareDeferredResponse::delayResponeHeaders() {
    if (!ready_)
        return true;
    if (!produced_) {
        produced_ = true;
        Context context(context_, weak_from_this());
        // The producer runs at most once, on the first headers query after ready. It is then
        // released, along with whatever it captured.
        inner_ = producer_(context);
        producer_ = nullptr;
    }
    // If the producer returned null, the answer is a 404 with no headers and no body.
    return inner_ && inner_->delayResponeHeaders();
}

ResponseData ShareDeferredResponse::readDataOfLength(std::uint32_t length) {
    return inner_ ? inner_->readDataOfLength(length) : std::make_shared<const Bytes>();
}

std::map<std::string, std::string> ShareDeferredResponse::httpHeaders() {
    return inner_ ? inner_->httpHeaders() : std::map<std::string, std::string>{};
}

void ShareDeferredResponse::connectionDidClose() {
    if (inner_)
        inner_->connectionDidClose();
}

void ShareDeferredResponse::responseHasAvailableData(HTTPResponse*) {
    if (auto connection = connection_.lock())
        connection->responseHasAvailableData(this);
}

void ShareDeferredResponse::responseDidAbort(HTTPResponse*) {
    if (auto connection = connection_.lock())
        connection->responseDidAbort(this);
}

} // namespace vx
