#pragma once

#include "platform/dispatch/JobRunner.hpp"
#include "platform/foundation/Error.hpp"
#include "platform/net/URLConnection.hpp"

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vx {

class ADNCachedFile;

class ADNCachedFileDelegate {
public:
    virtual ~ADNCachedFileDelegate() = default;
    virtual void cachedFileDownloadDidEnd(ADNCachedFile& file) = 0;
    // `error` is none for an HTTP status other than 200 or 304.
    virtual void cachedFileDownloadDidFail(ADNCachedFile& file,
                                           const std::optional<platform::foundation::Error>& error) = 0;
    // None follows the redirect; an error stops the fetch with it.
    virtual std::optional<platform::foundation::Error>
    cachedFileShouldRedirectToURL(ADNCachedFile& file, const std::string& url) = 0;
};

// Fetches one URL into a file of the caches folder, revalidating with "If-Modified-Since", and keeps
// the last response's status and headers. Nothing is fetched without the user's consent to ads, and
// only URLs that AdURLPolicy allows (each redirect is checked again). Cache files are named by the
// SHA-256 of the URL and never opened through a symbolic link.
class ADNCachedFile : private platform::net::URLConnectionDelegate {
public:
    enum class Kind { Page, Script };

    ADNCachedFile(ADNCachedFileDelegate* delegate, std::string url, Kind kind = Kind::Page);
    ~ADNCachedFile() override;
    ADNCachedFile(const ADNCachedFile&) = delete;
    ADNCachedFile& operator=(const ADNCachedFile&) = delete;

    // Starts a fetch unless one runs.
    void validate();
    void cancel() { cleanUpConnection(); }
    // Cancels and deletes the cache file.
    void invalidate();

    bool hasContent() const;
    std::optional<std::string> content() const;
    const std::filesystem::path& filePath() const { return filePath_; }
    std::optional<std::string> fileModificationDate() const;
    const platform::net::HeaderFields& httpHeaders() const { return httpHeaders_; }
    int httpStatusCode() const { return httpStatusCode_; }
    const std::string& httpDestinationURL() const { return httpDestinationURL_; }
    const std::string& sourceURL() const { return sourceURL_; }
    ADNCachedFileDelegate* delegate() const { return delegate_; }
    void setDelegate(ADNCachedFileDelegate* delegate) { delegate_ = delegate; }
    // A fetch is under way, or its body is being written.
    bool isFetching() const { return connection_ || saving_; }

    // The folder of every ad cache file (removed when the user turns ads off).
    static std::filesystem::path cacheFolder();
    static void removeAllCachedFiles();
    static std::string formatHTTPDate(std::time_t time);
    static std::optional<std::time_t> parseHTTPDate(const std::string& text);

private:
    void didReceiveResponse(platform::net::URLConnection&, const platform::net::URLResponse&) override;
    void didReceiveData(platform::net::URLConnection&, const std::vector<std::uint8_t>&) override;
    void didFailWithError(platform::net::URLConnection&, const platform::foundation::Error&) override;
    void didFinishLoading(platform::net::URLConnection&) override;
    std::optional<platform::net::URLRequest>
    willSendRequest(platform::net::URLConnection&, const platform::net::URLRequest& request,
                    const platform::net::URLResponse& redirect) override;
    bool allowed(const std::string& url) const;
    void fail(std::optional<platform::foundation::Error> error);
    void saveDataToFile();
    static bool writeCacheFile(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes,
                               const std::string& modified, const platform::dispatch::JobContext<>& job);
    void cleanUpConnection();
    void keepCookies(const platform::net::URLResponse& response, const std::string& url);

    ADNCachedFileDelegate* delegate_;
    std::string sourceURL_;
    Kind kind_;
    std::filesystem::path filePath_;
    std::shared_ptr<platform::net::URLConnection> connection_;
    std::vector<std::uint8_t> receivedData_;
    std::string receivedModificationDate_;
    std::string httpDestinationURL_;
    int httpStatusCode_ = 0;
    platform::net::HeaderFields httpHeaders_;
    platform::dispatch::Job saving_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

std::string sha256Hex(std::string_view bytes);
std::string md5HexUpper(std::string_view bytes);

} // namespace vx
