#pragma once

#include "common/EncodingUtil.hpp"
#include "platform/foundation/Error.hpp"
#include "platform/net/URLConnection.hpp"

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vx {

// Fetches a page as text with a fixed browser identity. A fetch answers true only for a success
// (2xx) answer whose bytes read as text in `encoding`; an error status fails with code -1011.
class HttpRequest {
public:
    static constexpr std::string_view kUserAgent =
        "Mozilla/5.0 (Macintosh; U; Intel Mac OS X 10_6_4; en-US) AppleWebKit/534.3 (KHTML, like Gecko) "
        "Chrome/6.0.472.55 Safari/534.3";
    // Pages and lyrics are small; anything larger is refused rather than kept in memory.
    static constexpr std::size_t kMaximumBytes = 16u << 20;

    HttpRequest() = default;

    // Starts a load reporting to `delegate` on the main loop; none when the URL cannot be loaded.
    std::shared_ptr<platform::net::URLConnection>
    webRequestAsync(const std::string& url, platform::net::URLConnectionDelegate* delegate);
    bool webRequest(const std::string& url, platform::foundation::Error* error,
                    const std::optional<std::string>& referer);
    bool webRequestSearch(const std::string& url, platform::foundation::Error* error,
                          const std::optional<std::string>& referer);
    bool webRequestLrc(const std::string& url, platform::foundation::Error* error,
                       const std::optional<std::string>& referer);

    // The 8-bit default encoding of the original platform.
    EncodingUtil::StringEncoding encoding = "macintosh";
    std::string contentType = "text/html";
    std::string documentContent;
    std::optional<std::vector<std::uint8_t>> receivedData;

private:
    bool fetch(const std::string& url, platform::foundation::Error* error,
               const std::optional<std::string>& referer, platform::net::URLRequestCachePolicy policy);
};

} // namespace vx
