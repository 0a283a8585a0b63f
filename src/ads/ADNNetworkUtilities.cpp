/*
 * Provides the ad layer's URL text helpers, its own URL parser, the policy on which hosts ads may
 * reach, an in-memory cookie jar and the network-kind watcher. AdURL::parse feeds the policy, the
 * cookie jar and the query helpers, so they all agree on scheme, host and port. The policy
 * compares a local host's "host:port" against the authorities parsed from the shell's ad settings.
 * The cookie jar and the checker are process-wide singletons, and the checker keeps its kind only
 * while a reachability handle is held.
 */
#include "ads/ADNNetworkUtilities.hpp"
#include "platform/foundation/MainLoop.hpp"

#include "shell/AdSettings.hpp"

#include <arpa/inet.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstring>

namespace vx {

namespace {

// Lower-cases byte by byte; the cast to unsigned char keeps bytes above 127 out of tolower's
// negative range.
std::string lower(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

bool isConfigured(const AdURL& url) {
    auto all = AdURLPolicy::configuredAuthorities();
    return std::find(all.begin(), all.end(), url.authority()) != all.end();
}

} // namespace

// The function-local static is the single storage that setUserAgentString writes through.
const std::string& ADNNetworkUtilities::userAgentString() {
    static std::string agent;
    return agent;
}

void ADNNetworkUtilities::setUserAgentString(const std::string& agent) {
    // An empty agent or an unchanged one leaves the stored text as it is.
    if (!agent.empty() && agent != userAgentString())
        const_cast<std::string&>(userAgentString()) = agent;
}

// Unreserved characters pass through and every other byte becomes "%" plus two upper-case hex
// digits, e.g. a space (0x20) becomes "%20".
std::string ADNNetworkUtilities::encodeURL(std::string_view text) {
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : text) {
        if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
            out.push_back(static_cast<char>(c));
        } else {
            out.push_back('%');
            out.push_back(hex[c >> 4]);
            out.push_back(hex[c & 15]);
        }
    }
    return out;
}

std::string ADNNetworkUtilities::decodeURL(std::string_view text) {
    std::string out;
    auto digit = [](char c) -> int {
        if (c >= '0' && c <= '9')
            return c - '0';
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
    };
    for (std::size_t i = 0; i < text.size(); ++i) {
        // A "%" decodes only when two hex digits follow; "%4" or "%zz" are copied as written.
        if (text[i] == '%' && i + 2 < text.size() && digit(text[i + 1]) >= 0 && digit(text[i + 2]) >= 0) {
            out.push_back(static_cast<char>(digit(text[i + 1]) * 16 + digit(text[i + 2])));
            i += 2;
        } else {
            out.push_back(text[i]);
        }
    }
    return out;
}

std::string ADNNetworkUtilities::appendQueryKey(const std::string& key, const std::string& value,
                                                const std::string& url) {
    return appendQueryParameters({{key, value}}, url);
}

std::string ADNNetworkUtilities::appendQueryParameters(const Parameters& parameters, const std::string& url) {
    std::string out = url;
    const AdURL parsed = AdURL::parse(url);
    bool first = parsed.query.empty();
    for (const auto& [key, value] : parameters) {
        out += first ? "?" : "&";
        first = false;
        out += key;
        std::string encoded = encodeURL(value);
        // An empty value appends the bare key with no "=".
        if (!encoded.empty())
            out += "=" + encoded;
    }
    return out;
}

std::map<std::string, std::string> ADNNetworkUtilities::dictionaryFromQueryString(std::string_view query) {
    std::map<std::string, std::string> out;
    std::size_t i = 0;
    while (i < query.size()) {
        // Skips runs of separators, so "a=1&&;b=2" yields two pieces.
        while (i < query.size() && (query[i] == '&' || query[i] == ';'))
            ++i;
        std::size_t end = i;
        while (end < query.size() && query[end] != '&' && query[end] != ';')
            ++end;
        std::string_view piece = query.substr(i, end - i);
        i = end;
        auto eq = piece.find('=');
        // Pieces with no "=" or with more than one "=" are dropped; a repeated key keeps its last
        // value.
        if (eq == std::string_view::npos || piece.find('=', eq + 1) != std::string_view::npos)
            continue;
        out[lower(decodeURL(piece.substr(0, eq)))] = decodeURL(piece.substr(eq + 1));
    }
    return out;
}

std::string ADNNetworkUtilities::urlStringWithoutHashFragment(const std::string& url) {
    // The last "#" is cut, together with everything after it.
    auto hash = url.rfind('#');
    return hash == std::string::npos ? url : url.substr(0, hash);
}

std::optional<std::string> ADNNetworkUtilities::parameterValueForKey(const std::string& key,
                                                                     const std::string& url) {
    const std::string query = AdURL::parse(url).query;
    std::size_t i = 0;
    // The "<=" lets an empty query or a trailing "&" still be scanned as an empty final piece.
    while (i <= query.size()) {
        std::size_t end = query.find('&', i);
        if (end == std::string::npos)
            end = query.size();
        std::string piece = query.substr(i, end - i);
        auto eq = piece.find('=');
        // Keys are compared as written, with no decoding or case folding.
        if (eq != std::string::npos && piece.substr(0, eq) == key)
            return piece.substr(eq + 1);
        i = end + 1;
    }
    return std::nullopt;
}

AdURL AdURL::parse(std::string_view url) {
    AdURL out;
    auto colon = url.find(':');
    // A missing or empty scheme leaves the result invalid.
    if (colon == std::string_view::npos || colon == 0)
        return out;
    out.scheme = lower(url.substr(0, colon));
    for (char c : out.scheme)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.')
            return out;
    std::string_view rest = url.substr(colon + 1);
    // The fragment is cut before the query, so a "?" after "#" stays in the fragment.
    if (auto hash = rest.find('#'); hash != std::string_view::npos) {
        out.fragment = std::string(rest.substr(hash + 1));
        rest = rest.substr(0, hash);
    }
    if (auto q = rest.find('?'); q != std::string_view::npos) {
        out.query = std::string(rest.substr(q + 1));
        rest = rest.substr(0, q);
    }
    // Only "//" introduces an authority; "mailto:x" gives an empty host and the path "x".
    if (rest.substr(0, 2) == "//") {
        rest = rest.substr(2);
        auto slash = rest.find('/');
        std::string_view authority = rest.substr(0, slash);
        out.path = slash == std::string_view::npos ? "" : std::string(rest.substr(slash));
        // User info is dropped at the last "@" before the host.
        if (auto at = authority.rfind('@'); at != std::string_view::npos)
            authority = authority.substr(at + 1);
        // A bracketed IPv6 host loses its brackets; any port follows "]:".
        if (!authority.empty() && authority.front() == '[') {
            auto close = authority.find(']');
            if (close == std::string_view::npos)
                return out;
            out.host = lower(authority.substr(1, close - 1));
            if (close + 1 < authority.size() && authority[close + 1] == ':')
                out.port = std::string(authority.substr(close + 2));
        } else {
            // The port follows the last colon, e.g. "Ex.com:8443" gives host "ex.com" and port
            // "8443".
            auto portColon = authority.rfind(':');
            out.host = lower(authority.substr(0, portColon));
            if (portColon != std::string_view::npos)
                out.port = std::string(authority.substr(portColon + 1));
        }
    } else {
        out.path = std::string(rest);
    }
    out.valid = true;
    return out;
}

std::string AdURL::authority() const {
    std::string p = port;
    // Only http and https get a default port; other schemes give "host:".
    if (p.empty())
        p = scheme == "https" ? "443" : scheme == "http" ? "80" : "";
    return host + ":" + p;
}

std::vector<std::string> AdURLPolicy::configuredAuthorities() {
    std::vector<std::string> out;
    for (const auto* endpoint :
         {&shell::AdSettings::ScriptURL, &shell::AdSettings::AdBaseURL, &shell::AdSettings::ReportBaseURL}) {
        AdURL url = AdURL::parse(shell::AdSettings::value(*endpoint));
        // Settings that do not parse are left out, so they allow nothing.
        if (url.valid)
            out.push_back(url.authority());
    }
    return out;
}

bool AdURLPolicy::isLocalHost(const std::string& host) {
    std::string h = lower(host);
    // An empty host counts as local, as do "localhost" and names under ".localhost" or ".local".
    if (h.empty() || h == "localhost" || h.ends_with(".localhost") || h.ends_with(".local"))
        return true;
    in_addr v4{};
    if (::inet_pton(AF_INET, h.c_str(), &v4) == 1) {
        const std::uint32_t a = ntohl(v4.s_addr);
        const auto in = [a](std::uint32_t net, int bits) {
            return (a >> (32 - bits)) == (net >> (32 - bits));
        };
        // Loopback, the three private ranges, link-local, 0/8 and the shared 100.64/10 range.
        return in(0x7F000000u, 8) || in(0x0A000000u, 8) || in(0xAC100000u, 12) || in(0xC0A80000u, 16) ||
               in(0xA9FE0000u, 16) || in(0x00000000u, 8) || in(0x64400000u, 10);
    }
    in6_addr v6{};
    if (::inet_pton(AF_INET6, h.c_str(), &v6) == 1) {
        const unsigned char* b = v6.s6_addr;
        static const unsigned char zero[16] = {};
        // The unspecified address "::" and loopback "::1".
        if (std::memcmp(b, zero, 15) == 0 && (b[15] == 0 || b[15] == 1))
            return true;
        // Unique-local fc00::/7 and link-local fe80::/10.
        if ((b[0] & 0xFE) == 0xFC || (b[0] == 0xFE && (b[1] & 0xC0) == 0x80))
            return true;
        // IPv4-mapped addresses are judged as IPv4.
        static const unsigned char mapped[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF};
        if (std::memcmp(b, mapped, 12) == 0) {
            char text[INET_ADDRSTRLEN];
            if (::inet_ntop(AF_INET, b + 12, text, sizeof text))
                return isLocalHost(text);
        }
    }
    return false;
}

bool AdURLPolicy::isAllowedWebURL(const std::string& url) {
    const AdURL parsed = AdURL::parse(url);
    if (!parsed.valid || (parsed.scheme != "http" && parsed.scheme != "https") || parsed.host.empty())
        return false;
    // A local host is allowed only when its "host:port" is a configured ad endpoint.
    return !isLocalHost(parsed.host) || isConfigured(parsed);
}

bool AdURLPolicy::isAllowedScriptURL(const std::string& url) {
    const AdURL parsed = AdURL::parse(url);
    if (!parsed.valid || parsed.host.empty())
        return false;
    if (parsed.scheme == "https")
        return !isLocalHost(parsed.host) || isConfigured(parsed);
    // Plain http only for a loopback script host that the settings name (a test's server).
    return parsed.scheme == "http" && isLocalHost(parsed.host) && isConfigured(parsed);
}

AdCookieJar& AdCookieJar::shared() {
    static AdCookieJar jar;
    return jar;
}

std::string AdCookieJar::cookieHeaderForURL(const std::string& url) {
    auto it = byHost_.find(AdURL::parse(url).host);
    if (it == byHost_.end())
        return {};
    std::string out;
    // Every cookie stored for the exact host is joined as "name=value; name=value"; no path,
    // expiry or domain rules apply.
    for (const auto& [name, value] : it->second) {
        if (!out.empty())
            out += "; ";
        out += name + "=" + value;
    }
    return out;
}

void AdCookieJar::storeSetCookieHeader(const std::string& url, const std::string& header) {
    // Only the first "name=value" pair is kept and attributes after ";" are ignored.
    std::string pair = header.substr(0, header.find(';'));
    auto eq = pair.find('=');
    if (eq == std::string::npos || eq == 0)
        return;
    auto trim = [](std::string s) {
        s.erase(0, s.find_first_not_of(" \t"));
        s.erase(s.find_last_not_of(" \t") + 1);
        return s;
    };
    // A cookie with the same name for the same host replaces the earlier one.
    byHost_[AdURL::parse(url).host][trim(pair.substr(0, eq))] = trim(pair.substr(eq + 1));
}

void AdCookieJar::clear() {
    byHost_.clear();
}

ADNNetworkChecker& ADNNetworkChecker::shared() {
    static ADNNetworkChecker checker;
    return checker;
}

void ADNNetworkChecker::startNetworkChecking(const std::string& host) {
    // An existing watch is kept and the new host is ignored.
    if (handle_)
        return;
    startNetworkChecking(platform::net::NetworkReachability::createWithName(host));
}

void ADNNetworkChecker::startNetworkChecking(std::shared_ptr<platform::net::NetworkReachability> handle) {
    // Any earlier handle is detached first and the kind is reset to unknown.
    stopNetworkChecking();
    if (!handle)
        return;
    handle_ = std::move(handle);
    handle_->setCallback([this](std::uint32_t flags) { setNetworkTypeFromFlags(flags); });
    handle_->scheduleWithMainLoop();
    // The first report comes on the next turn, as the platform's first callback came.
    auto weak = std::weak_ptr<platform::net::NetworkReachability>(handle_);
    platform::foundation::MainLoop::main().performAfterDelay(
        this, platform::foundation::Seconds(0), [this, weak] {
            // The weak pointer and the equality test keep a stopped or replaced handle from
            // writing the kind.
            if (auto h = weak.lock(); h && h == handle_)
                setNetworkTypeFromFlags(h->getFlags().value_or(0));
        });
}

void ADNNetworkChecker::stopNetworkChecking() {
    // Cancels the deferred first read still pending for this object.
    platform::foundation::MainLoop::main().cancelPerformRequests(this);
    if (handle_) {
        handle_->setCallback({});
        handle_->unscheduleFromMainLoop();
    }
    handle_.reset();
    type_ = 0;
}

void ADNNetworkChecker::setNetworkTypeFromFlags(std::uint32_t flags) {
    namespace F = platform::net::ReachabilityFlag;
    // Counts every report, even one that leaves the kind unchanged.
    ++changeCount_;
    // E.g. flags with Reachable and IsWWAN give 3; without Reachable they give 1.
    type_ = !(flags & F::Reachable) ? 1 : (flags & F::IsWWAN) ? 3 : 2;
}

std::optional<std::string> ADNNetworkChecker::networkTypeString() const {
    if (type_ == 2)
        return "wi";
    if (type_ == 3)
        return "ed";
    return std::nullopt;
}

} // namespace vx
