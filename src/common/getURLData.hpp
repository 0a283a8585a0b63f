#pragma once

#include "common/IGetURLData.hpp"
#include "platform/net/URLConnection.hpp"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vx {

namespace detail {
class CallbackQueue;
}

// Loads one URL into memory on the calling thread: startLoading blocks, handling the connection's
// reports on that thread, until the load has ended either way. Redirects are not followed, and an
// answer that is not a success (2xx) counts as a failed load. Use one object on one worker thread;
// other threads stop a load by cancelling that worker. On the main thread nothing may block, so
// there startLoading loads nothing: it fails at once with kRefusedOnMainThread.
class getURLData : public platform::net::URLConnectionDelegate {
public:
    using Bytes = std::vector<std::uint8_t>;

    // Larger answers fail instead of filling memory.
    static constexpr std::size_t kMaximumBytes = 32u << 20;
    static constexpr std::string_view kErrorDomain = "getURLData";
    static constexpr std::int64_t kRefusedOnMainThread = 1;
    static constexpr std::string_view kRefusedText =
        "a blocking load cannot run on the main thread; start it on a worker thread";

    getURLData();
    ~getURLData() override;
    getURLData(const getURLData&) = delete;
    getURLData& operator=(const getURLData&) = delete;

    std::string urlString;
    std::shared_ptr<IGetURLData> delegate;
    bool finished = false;

    void startLoading(const std::string& url);
    void stop();
    void cancel();
    // Stops the load when the calling worker thread has been cancelled; answers whether it was.
    bool cancelCurrent();
    bool isReceiving() const { return _connection != nullptr; }
    const std::optional<Bytes>& receivedData() const { return receivedData_; }

    void didReceiveResponse(platform::net::URLConnection&,
                            const platform::net::URLResponse& response) override;
    void didReceiveData(platform::net::URLConnection&, const Bytes& data) override;
    void didFailWithError(platform::net::URLConnection&, const platform::foundation::Error& error) override;
    void didFinishLoading(platform::net::URLConnection&) override;
    std::optional<platform::net::URLRequest>
    willSendRequest(platform::net::URLConnection&, const platform::net::URLRequest& request,
                    const platform::net::URLResponse& redirect) override;

private:
    void failed(const platform::foundation::Error* error);

    std::shared_ptr<platform::net::URLConnection> _connection;
    std::optional<Bytes> receivedData_;
    std::shared_ptr<detail::CallbackQueue> queue_;
};

} // namespace vx
