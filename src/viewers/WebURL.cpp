/*
 * Builds file URLs from paths byte by byte and reads them back, finds a URL's scheme, and escapes
 * text for markup. fileURL escapes every byte except letters, digits and "-._~/". pathOfFileURL
 * accepts only file URLs on the local host, drops the query and fragment, and decodes each valid
 * %XX.
 */
#include "viewers/WebURL.hpp"

#include "platform/foundation/PercentCoding.hpp"

#include <cctype>

namespace vx {

namespace {

bool unreserved(unsigned char c) {
    return std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~' || c == '/';
}

} // namespace

std::string WebURL::fileURL(std::string_view path) {
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string url = "file://";
    for (const char ch : path) {
        const auto c = static_cast<unsigned char>(ch);
        if (unreserved(c)) {
            url += ch;
        } else {
            url += '%';
            url += digits[c >> 4];
            url += digits[c & 15];
        }
    }
    return url;
}

std::string WebURL::pathOfFileURL(std::string_view url) {
    if (scheme(url) != "file")
        return {};
    // scheme returned "file", so the colon sits at index 4 and the rest starts after it; "file:/x"
    // keeps "/x" as its path.
    std::string_view rest = url.substr(5);
    if (rest.starts_with("//")) {
        rest.remove_prefix(2);
        // Only the local host: "file:///path" or "file://localhost/path".
        const auto slash = rest.find('/');
        if (slash == std::string_view::npos)
            return {};
        const auto host = rest.substr(0, slash);
        if (!host.empty() && host != "localhost")
            return {};
        rest.remove_prefix(slash);
    }
    rest = rest.substr(0, rest.find_first_of("?#"));
    std::string path;
    for (std::size_t i = 0; i < rest.size(); ++i) {
        // A '%' not followed by two hex digits, or too near the end, is kept as written.
        if (rest[i] == '%' && i + 2 < rest.size()) {
            const int high = hexDigitValue(rest[i + 1]);
            const int low = hexDigitValue(rest[i + 2]);
            if (high >= 0 && low >= 0) {
                path += static_cast<char>(high * 16 + low);
                i += 2;
                continue;
            }
        }
        path += rest[i];
    }
    return path;
}

std::string WebURL::scheme(std::string_view url) {
    const auto colon = url.find(':');
    // A colon in first place, as in ":x", gives no scheme.
    if (colon == std::string_view::npos || colon == 0)
        return {};
    std::string result;
    for (std::size_t i = 0; i < colon; ++i) {
        const auto c = static_cast<unsigned char>(url[i]);
        // Any byte before the colon other than letters, digits and "+-." means there is no scheme.
        if (!std::isalnum(c) && c != '+' && c != '-' && c != '.')
            return {};
        result += static_cast<char>(std::tolower(c));
    }
    return result;
}

std::string WebURL::escapeMarkup(std::string_view text) {
    std::string out;
    for (const char c : text) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        case '\'':
            out += "&#39;";
            break;
        default:
            out += c;
        }
    }
    return out;
}

} // namespace vx
