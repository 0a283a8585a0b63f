#pragma once

#include "platform/net/NetworkReachability.hpp"

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vx {

// URL text helpers of the ad layer, and the process-wide user-agent text.
class ADNNetworkUtilities {
public:
    using Parameters = std::vector<std::pair<std::string, std::string>>;

    static const std::string& userAgentString();
    static void setUserAgentString(const std::string& agent);

    static std::string appendQueryKey(const std::string& key, const std::string& value,
                                      const std::string& url);
    // Keys as they are, values percent-encoded; "?" first unless the URL has a non-empty query.
    static std::string appendQueryParameters(const Parameters& parameters, const std::string& url);
    // Pieces split at runs of "&" and ";"; keys decoded and lower-cased, values decoded.
    static std::map<std::string, std::string> dictionaryFromQueryString(std::string_view query);
    static std::string urlStringWithoutHashFragment(const std::string& url);
    // The raw value of the first "key=value" piece of the query, not decoded.
    static std::optional<std::string> parameterValueForKey(const std::string& key, const std::string& url);
    static std::string encodeURL(std::string_view text);
    static std::string decodeURL(std::string_view text);
};

// The parts of a URL the ad layer looks at.
struct AdURL {
    std::string scheme; // lower case
    std::string host;   // lower case, without brackets
    std::string port;   // empty when none is written
    std::string path;
    std::string query;
    std::string fragment;
    bool valid = false;

    static AdURL parse(std::string_view url);
    // "host:port" with the scheme's default port filled in.
    std::string authority() const;
};

// Where ads may send the program: http(s) only, and never to this machine or a private network
// (the Wi-Fi share listens here) unless the address is one of the configured ad endpoints.
class AdURLPolicy {
public:
    static bool isAllowedWebURL(const std::string& url);
    // The script may come over https only; a configured loopback script host over http too.
    static bool isAllowedScriptURL(const std::string& url);
    // Literal loopback, link-local, private or unspecified addresses and "localhost" names.
    static bool isLocalHost(const std::string& host);
    // "host:port" of each configured ad endpoint: the only local addresses ads may reach.
    static std::vector<std::string> configuredAuthorities();
};

// The ad layer's cookies: in memory only, by host, cleared when the user withdraws consent.
class AdCookieJar {
public:
    static AdCookieJar& shared();
    // The "Cookie" header value for the URL; empty when none.
    std::string cookieHeaderForURL(const std::string& url);
    void storeSetCookieHeader(const std::string& url, const std::string& header);
    void clear();

private:
    std::map<std::string, std::map<std::string, std::string>> byHost_;
};

// The kind of network each ad request names: 0 unknown, 1 unreachable, 2 reachable, 3 over a
// mobile network. Reading it sends nothing; it starts only once the user has agreed to ads.
class ADNNetworkChecker {
public:
    static ADNNetworkChecker& shared();
    // Watches the reachability host's route; the kind stays unknown until the first report.
    void startNetworkChecking(const std::string& host);
    void stopNetworkChecking();
    // Watches a source of flags the caller supplies.
    void startNetworkChecking(std::shared_ptr<platform::net::NetworkReachability> handle);
    void setNetworkTypeFromFlags(std::uint32_t flags);
    int networkType() const { return type_; }
    int changeCount() const { return changeCount_; }
    bool isChecking() const { return static_cast<bool>(handle_); }
    // "wi" or "ed"; none while unknown or unreachable.
    std::optional<std::string> networkTypeString() const;

private:
    std::shared_ptr<platform::net::NetworkReachability> handle_;
    int type_ = 0;
    int changeCount_ = 0;
};

} // namespace vx
