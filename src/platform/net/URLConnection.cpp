/*
 * Runs asynchronous HTTP(S) loads on detached threads and synchronous ones on the calling thread,
 * both through detail::runTransfer with hooks for stopping, the response head and body pieces. An
 * asynchronous load hands each delegate call to deliver_, where the atomic cancelled_ flag is
 * checked again, so a cancel made on the delivery thread silences every later call. Redirect
 * answers are not delivered. Their status, target and capped body go to redirected on the delivery
 * thread, which rewrites the method, consults the delegate, and either starts a new transfer for
 * current_ or delivers the redirect as the final answer.
 */
#include "platform/net/URLConnection.hpp"

#include "platform/foundation/MainLoop.hpp"
#include "platform/foundation/WorkerThread.hpp"
#include "platform/net/CurlTransfer.hpp"

#include <thread>

namespace vx::platform::net {

namespace {

// A redirect answer's own body is kept only to deliver it when the redirect is refused.
constexpr std::size_t kRedirectBodyLimit = 256u << 10;

} // namespace

std::shared_ptr<URLConnection> URLConnection::connectionWithRequest(const URLRequest& request,
                                                                    URLConnectionDelegate* delegate,
                                                                    Deliver deliver) {
    if (!isWebURL(request.url))
        return nullptr;
    if (!deliver)
        deliver = [](Task task) { foundation::MainLoop::main().post(std::move(task)); };
    // The constructor is private, so make_shared cannot reach it. The shared_ptr must exist before
    // startTransfer, because startTransfer calls shared_from_this.
    std::shared_ptr<URLConnection> connection(new URLConnection(request, delegate, std::move(deliver)));
    connection->startTransfer();
    return connection;
}

void URLConnection::cancel() {
    // This only raises the flag. The transfer thread sees it through hooks.stop, and queued tasks
    // see it when they run.
    cancelled_ = true;
}

void URLConnection::post(std::function<void(URLConnection&, URLConnectionDelegate&)> call) {
    // The task holds a strong reference, so the connection lives until every queued delegate call
    // has run or been skipped.
    deliver_([self = shared_from_this(), call = std::move(call)] {
        if (!self->cancelled_ && self->delegate_)
            call(*self, *self->delegate_);
    });
}

void URLConnection::startTransfer() {
    // The thread keeps the connection alive until its transfer ends; a cancel ends it within the
    // transfer's next progress report.
    std::thread([self = shared_from_this(), request = current_] {
        // These locals live on the transfer thread's stack. The hooks capture them by reference,
        // which is valid because runTransfer returns before the lambda ends.
        bool redirecting = false;
        std::vector<std::uint8_t> redirectBody;
        detail::TransferHooks hooks;
        hooks.stop = [&] { return self->cancelled_.load(); };
        hooks.response = [&](const URLResponse& response) {
            // A 3xx status with a Location header is a redirect. Its head is withheld here, and
            // redirected delivers it only if the delegate refuses to follow.
            redirecting = response.statusCode / 100 == 3 && !response.valueForHeader("Location").empty();
            if (!redirecting)
                self->post([response](URLConnection& c, URLConnectionDelegate& d) {
                    d.didReceiveResponse(c, response);
                });
        };
        hooks.data = [&](std::span<const std::uint8_t> bytes) {
            if (redirecting) {
                // A piece that would push the kept body past 256 KiB is dropped whole. For
                // example, with 262,000 bytes kept, a 1,000-byte piece is skipped. Returning true
                // lets the transfer finish anyway.
                if (redirectBody.size() + bytes.size() <= kRedirectBodyLimit)
                    redirectBody.insert(redirectBody.end(), bytes.begin(), bytes.end());
                return true;
            }
            self->post([piece = std::vector<std::uint8_t>(bytes.begin(), bytes.end())](
                           URLConnection& c, URLConnectionDelegate& d) { d.didReceiveData(c, piece); });
            return true;
        };
        const detail::TransferOutcome outcome = detail::runTransfer(request, false, hooks);
        // After a cancel, neither failure nor finish is posted.
        if (self->cancelled_)
            return;
        if (outcome.code != 0) {
            const foundation::Error error = detail::errorForOutcome(outcome, request.url);
            self->post([error](URLConnection& c, URLConnectionDelegate& d) { d.didFailWithError(c, error); });
        } else if (redirecting && !outcome.redirectURL.empty()) {
            // This goes through deliver_ directly rather than post, because redirected itself
            // checks cancelled_ and the delegate, and then calls the delegate synchronously.
            self->deliver_([self, response = outcome.response, target = outcome.redirectURL,
                            body = std::move(redirectBody)]() mutable {
                self->redirected(std::move(response), std::move(target), std::move(body));
            });
        } else {
            self->post([](URLConnection& c, URLConnectionDelegate& d) { d.didFinishLoading(c); });
        }
    }).detach();
}

void URLConnection::redirected(URLResponse redirectResponse, std::string target,
                               std::vector<std::uint8_t> body) {
    // Runs on the delivery thread, which is the only thread that touches current_ and redirects_
    // once the load has started.
    if (cancelled_ || !delegate_)
        return;
    URLRequest next = current_;
    next.url = std::move(target);
    // A 303 always becomes a body-less GET; a 301 or 302 does so only for POST. A 302 after POST
    // /form therefore asks for GET with an empty body, while 307 and 308 keep the method and body.
    if (redirectResponse.statusCode == 303 ||
        ((redirectResponse.statusCode == 301 || redirectResponse.statusCode == 302) &&
         next.method == "POST")) {
        next.method = "GET";
        next.body.clear();
    }
    std::optional<URLRequest> chosen = delegate_->willSendRequest(*this, next, redirectResponse);
    // The delegate may have called cancel inside willSendRequest.
    if (cancelled_)
        return;
    // The delegate refused to follow, so the redirect answer becomes the final response.
    // cancelled_ is rechecked between calls because each callback may cancel.
    if (!chosen) {
        delegate_->didReceiveResponse(*this, redirectResponse);
        if (!cancelled_ && !body.empty())
            delegate_->didReceiveData(*this, body);
        if (!cancelled_)
            delegate_->didFinishLoading(*this);
        return;
    }
    if (!isWebURL(chosen->url)) {
        delegate_->didFailWithError(*this, detail::makeURLError(detail::kErrorUnsupportedURL, chosen->url,
                                                                "redirect to an unsupported URL"));
        return;
    }
    // Only followed redirects count. The eleventh one fails, since the counter reaches 11, which
    // exceeds kMaximumRedirects.
    if (++redirects_ > kMaximumRedirects) {
        delegate_->didFailWithError(*this, detail::makeURLError(detail::kErrorTooManyRedirects, chosen->url,
                                                                "too many HTTP redirects"));
        return;
    }
    current_ = std::move(*chosen);
    // The new transfer thread copies the updated current_, and the old thread is already ending.
    startTransfer();
}

std::optional<std::vector<std::uint8_t>> URLConnection::sendSynchronousRequest(const URLRequest& request,
                                                                               URLResponse* response,
                                                                               foundation::Error* error,
                                                                               std::size_t maximumBytes) {
    if (!isWebURL(request.url)) {
        if (error)
            *error = detail::makeURLError(detail::kErrorUnsupportedURL, request.url, "unsupported URL");
        return std::nullopt;
    }
    std::vector<std::uint8_t> body;
    detail::TransferHooks hooks;
    foundation::WorkerThread* worker = foundation::WorkerThread::current();
    // Off a WorkerThread, current() gives null and the transfer is never stopped from outside.
    hooks.stop = [worker] { return worker && worker->isCancelled(); };
    hooks.data = [&](std::span<const std::uint8_t> bytes) {
        // Returning false refuses the piece, and nothing of it is kept. At the 64 MiB default, an
        // answer one byte over it fails.
        if (body.size() + bytes.size() > maximumBytes)
            return false;
        body.insert(body.end(), bytes.begin(), bytes.end());
        return true;
    };
    const detail::TransferOutcome outcome = detail::runTransfer(request, true, hooks);
    // The response head is filled in even when the load fails, so a caller can still read whatever
    // status arrived.
    if (response)
        *response = outcome.response;
    if (outcome.code != 0) {
        if (error)
            *error = detail::errorForOutcome(outcome, request.url);
        return std::nullopt;
    }
    return body;
}

} // namespace vx::platform::net
