#pragma once

#include "platform/foundation/Error.hpp"
#include "platform/net/URLRequest.hpp"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace vx::platform::net {

class URLConnection;

// What a running connection reports, each call on the connection's delivery thread, in order:
// willSendRequest for each redirect, then one response, data pieces, and finish or failure.
class URLConnectionDelegate {
public:
    virtual ~URLConnectionDelegate() = default;
    virtual void didReceiveResponse(URLConnection&, const URLResponse&) {}
    virtual void didReceiveData(URLConnection&, const std::vector<std::uint8_t>&) {}
    virtual void didFailWithError(URLConnection&, const foundation::Error&) {}
    virtual void didFinishLoading(URLConnection&) {}
    // The request to follow a redirect with, or none to stop there: the redirect answer itself is
    // then delivered as the response. A new request that is not http(s) fails the load.
    virtual std::optional<URLRequest> willSendRequest(URLConnection&, const URLRequest& request,
                                                      const URLResponse& /*redirectResponse*/) {
        return request;
    }
};

// An asynchronous load over libcurl. The transfer runs on a thread of its own; the delegate's calls
// are handed to `deliver` (by default posted to the main loop) and made only while the connection
// has not been cancelled, so a delegate that calls cancel() on the delivery thread hears nothing
// more. The delegate is not owned: it must outlive the load or cancel it first.
class URLConnection : public std::enable_shared_from_this<URLConnection> {
public:
    using Task = std::function<void()>;
    using Deliver = std::function<void(Task)>;

    static constexpr int kMaximumRedirects = 10;

    // Starts the load; none when the request's URL is not an http(s) URL.
    static std::shared_ptr<URLConnection>
    connectionWithRequest(const URLRequest& request, URLConnectionDelegate* delegate, Deliver deliver = {});

    // Stops the load; no delegate call follows once this returns on the delivery thread.
    void cancel();
    bool isCancelled() const { return cancelled_; }
    const URLRequest& originalRequest() const { return original_; }
    const URLRequest& currentRequest() const { return current_; }

    // The load on the calling thread, following up to 10 redirects on http(s); stops when the
    // calling worker thread is cancelled. Keeps at most `maximumBytes` of body: a larger answer
    // fails. Answers the body (also for HTTP error statuses, whose code is in the response), or
    // none with `error` filled.
    static constexpr std::size_t kDefaultMaximumBytes = 64u << 20;
    static std::optional<std::vector<std::uint8_t>>
    sendSynchronousRequest(const URLRequest& request, URLResponse* response, foundation::Error* error,
                           std::size_t maximumBytes = kDefaultMaximumBytes);

private:
    URLConnection(const URLRequest& request, URLConnectionDelegate* delegate, Deliver deliver)
        : original_(request), current_(request), delegate_(delegate), deliver_(std::move(deliver)) {}
    void startTransfer();
    void post(std::function<void(URLConnection&, URLConnectionDelegate&)> call);
    void redirected(URLResponse redirectResponse, std::string target, std::vector<std::uint8_t> body);

    URLRequest original_;
    URLRequest current_; // touched on the delivery thread only, once started
    URLConnectionDelegate* delegate_;
    Deliver deliver_;
    std::atomic<bool> cancelled_{false};
    int redirects_ = 0;
};

} // namespace vx::platform::net
