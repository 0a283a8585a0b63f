/*
 * Turns raw request text into the pieces a connection acts on: percent-decoded UTF-8, form fields,
 * the path and query of a request target, and the file that target names below a document root.
 * Target paths are checked in two stages. First, targetPathBelowRoot reduces a target to decoded
 * segments with no "..". Then either openFileBelowRoot opens those segments through openat2
 * beneath an open root descriptor, or filePathBelowRoot resolves links itself and compares the
 * resolved path with the resolved root. The file also formats HTTP dates and chunk size lines, and
 * parses Range fields and incoming chunk size lines.
 */
#include "webserver/core/HTTPConnectionSupport.hpp"

#include "platform/foundation/PercentCoding.hpp"
#include "webserver/core/HSNumber.hpp"
#include "webserver/http/HTTPText.hpp"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace vx {

namespace fs = std::filesystem;

namespace {

std::string_view trim(std::string_view text) {
    // Narrows the view from both ends past characters isspace accepts; the result still points
    // into the caller's text, e.g. " bytes " becomes "bytes".
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front())))
        text.remove_prefix(1);
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back())))
        text.remove_suffix(1);
    return text;
}

// The root's own path with every link resolved, or the lexical root when it does not exist.
fs::path resolvedExisting(const fs::path& path) {
    // Requests mostly name what exists, and then realpath alone answers; the walk below costs a
    // status call per level, and canonical() another before it resolves.
    if (char* real = ::realpath(path.c_str(), nullptr)) {
        fs::path resolved(real);
        // realpath given a null buffer allocates its answer with malloc, so it is freed here once
        // copied into a path.
        std::free(real);
        return resolved;
    }
    // Errors are collected rather than thrown; a symlink_status that fails counts as not existing,
    // and the walk goes on upwards.
    std::error_code error;
    fs::path probe = path;
    fs::path rest;
    // Walk up to the nearest existing ancestor; links can only be followed where something exists.
    while (!probe.empty() && !fs::exists(fs::symlink_status(probe, error))) {
        // Example: for /srv/www/a/b with only /srv/www present, the walk stops at /srv/www with a
        // and b kept in rest; if /srv/www is a link to /data/www, the answer is /data/www followed
        // by a/b.
        rest = probe.filename() / rest;
        // Stops at a path that is its own parent, such as "/", so the walk always ends.
        if (probe == probe.parent_path())
            break;
        probe = probe.parent_path();
    }
    // For a relative path with no existing ancestor the probe ends empty, canonical fails, and the
    // empty result makes the caller refuse.
    fs::path resolved = fs::canonical(probe, error);
    if (error)
        return {};
    return rest.empty() ? resolved : (resolved / rest).lexically_normal();
}

bool isInside(const fs::path& candidate, const fs::path& root) {
    // Compares strings, not path elements, with "/" appended to the root so that a sibling sharing
    // its prefix fails: root /srv/www admits /srv/www and /srv/www/x but not /srv/www2/x; root "/"
    // admits every absolute path.
    const std::string c = candidate.string(), r = root.string();
    if (c == r)
        return true;
    const std::string prefix = r.ends_with('/') ? r : r + "/";
    return c.compare(0, prefix.size(), prefix) == 0;
}

} // namespace

bool percentDecodeUtf8Into(std::string_view text, std::string& out) {
    // Validation runs on the decoded bytes, so an escape such as %FF that yields a lone non-UTF-8
    // byte fails here even when decoding itself succeeds.
    return percentDecodeInto(text, out) && isValidUtf8(out);
}

std::optional<std::string> percentDecodeUtf8(std::string_view text) {
    // One named result, decoded in place and returned without a move.
    std::optional<std::string> out(std::in_place);
    // A failed decode empties the optional, so the caller sees null rather than partly decoded
    // text.
    if (!percentDecodeUtf8Into(text, *out))
        out.reset();
    return out;
}

FormParams parseFormParams(std::string_view text) {
    FormParams params;
    parseFormParamsInto(text, params);
    return params;
}

void parseFormParamsInto(std::string_view text, FormParams& params) {
    // Emptied first, so fields from an earlier query parsed into the same object do not carry
    // over.
    params.clear();
    // Most queries are ASCII without an escape: every piece is its own decoding, and needs no check.
    const bool plain = std::all_of(text.begin(), text.end(),
                                   [](char c) { return static_cast<unsigned char>(c) < 0x80 && c != '%'; });
    // Reused for every key so its storage is allocated once per call; a key viewing it is only
    // valid until the next piece is decoded, which is why slot(key) is reached within the same
    // turn.
    std::string decodedKey;
    while (!text.empty()) {
        const auto amp = text.find('&');
        const auto piece = text.substr(0, amp);
        // Example "a=1&b&=2&a=3": "b" has no "=" and "=2" has an empty key, so both are skipped,
        // and a ends as "3".
        text = amp == std::string_view::npos ? std::string_view() : text.substr(amp + 1);
        const auto equals = piece.find('=');
        if (equals == std::string_view::npos)
            continue;
        std::string_view key = piece.substr(0, equals);
        // In the plain case the key stays a view into text, since decoding would leave it
        // unchanged.
        if (!plain) {
            if (!percentDecodeUtf8Into(key, decodedKey))
                continue;
            key = decodedKey;
        }
        if (key.empty())
            continue;
        // The value is decoded straight into its field; a later piece of the same key replaces it.
        std::optional<std::string>& value = params.slot(key);
        // Plain values are copied as sent; otherwise a value that fails to decode leaves its key
        // present with a null value, whereas a key that fails drops the whole piece.
        if (plain)
            value.emplace(piece.substr(equals + 1));
        else if (!percentDecodeUtf8Into(piece.substr(equals + 1), value.emplace()))
            value.reset();
    }
}

RequestTargetView splitRequestTargetView(std::string_view target) {
    // The fragment is cut first, so a "?" or "://" after "#" plays no part.
    if (const auto hash = target.find('#'); hash != std::string_view::npos)
        target = target.substr(0, hash);
    // Absolute form: scheme "://" authority path. A target that begins with "/" has none (nearly
    // every request): its "://" would stand after a "/", and that is never searched for.
    if (const auto scheme = target.starts_with('/') ? std::string_view::npos : target.find("://");
        scheme != std::string_view::npos && target.find_first_of("/?") > scheme) {
        const auto pathStart = target.find_first_of("/?", scheme + 3);
        target = pathStart == std::string_view::npos ? std::string_view("/") : target.substr(pathStart);
    }
    RequestTargetView parts;
    const auto question = target.find('?');
    parts.path = target.substr(0, question);
    if (question != std::string_view::npos)
        parts.query = target.substr(question + 1);
    // An empty path, as in "?q=1", is taken as the root.
    if (parts.path.empty())
        parts.path = "/";
    return parts;
}

std::optional<RequestTarget> splitRequestTarget(std::string_view target) {
    const RequestTargetView view = splitRequestTargetView(target);
    // Filled where it is returned: each move copies short strings.
    std::optional<RequestTarget> parts(std::in_place);
    // The view's pieces are copied into owned strings, so the result outlives target.
    parts->path.append(view.path);
    if (view.query)
        parts->query.emplace(*view.query);
    return parts;
}

std::string loggableURI(std::string_view target) {
    // Example "/login?user=a&pass=b" is logged as "/login"; a target with neither "?" nor "#" is
    // kept whole.
    const auto cut = target.find_first_of("?#");
    return std::string(target.substr(0, cut));
}

namespace {

// The path a target names, decoded, as segments below the root joined by "/" ("" for the root
// itself); null when it cannot stay below: ".." segments, encoded separators and NUL bytes.
struct TargetPath {
    // The whole decoded path, empty and "." segments included; filePathBelowRoot tests it against
    // "/" to spot the root.
    std::string decoded;
    // Example: "/a/./b//" gives "a/b".
    std::string relative;
};
std::optional<TargetPath> targetPathBelowRoot(std::string_view target) {
    const auto parts = splitRequestTarget(target);
    if (!parts)
        return std::nullopt;
    // Encoded separators and NUL would let one segment act as several (or cut the path short).
    for (std::string_view banned : {"%2f", "%2F", "%5c", "%5C", "%00"})
        if (parts->path.find(banned) != std::string::npos)
            return std::nullopt;
    auto decoded = percentDecodeUtf8(parts->path);
    if (!decoded)
        return std::nullopt;
    TargetPath path;
    for (std::string_view rest = *decoded; !rest.empty();) {
        const auto slash = rest.find('/');
        const auto segment = rest.substr(0, slash);
        rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
        if (segment.empty() || segment == ".")
            continue;
        // This runs on decoded segments, so "%2e%2e" is refused as well as a literal "..".
        if (segment == "..")
            return std::nullopt;
        if (!path.relative.empty())
            path.relative.push_back('/');
        path.relative.append(segment);
    }
    path.decoded = std::move(*decoded);
    return path;
}

// A regular file's descriptor opened beneath `dirFd`, or one of the kinds of failure above.
int openBeneath(int dirFd, const char* relative) {
    // Zeroed because openat2 wants mode 0 when O_CREAT is absent.
    open_how how{};
    // O_NONBLOCK keeps the open from waiting when the name is a FIFO; fstat afterwards turns away
    // anything that is neither a regular file nor a folder.
    how.flags = O_RDONLY | O_CLOEXEC | O_NONBLOCK;
    // RESOLVE_BENEATH makes the kernel refuse any step that would leave dirFd, whether by ".." or
    // by an absolute link; RESOLVE_NO_MAGICLINKS refuses /proc-style links.
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
    int fd;
    do
        fd = static_cast<int>(::syscall(SYS_openat2, dirFd, relative, &how, sizeof how));
    while (fd < 0 && errno == EINTR);
    // ENOSYS means the kernel has no openat2, and EAGAIN can come from a rename racing the lookup;
    // these and the link refusals leave the answer to filePathBelowRoot, while other errors, such
    // as ENOENT, mean no file.
    if (fd >= 0)
        return fd;
    // EXDEV: a link the kernel will not follow beneath (an absolute one may still lead inside).
    return errno == EXDEV || errno == ENOSYS || errno == ELOOP || errno == EPERM || errno == EAGAIN
               ? kUndecidedBelowRoot
               : kNoFileBelowRoot;
}

} // namespace

int openFileBelowRoot(int rootFd, std::string_view target,
                      const std::vector<std::string>& directoryIndexFileNames, std::uint64_t* size) {
    const auto path = targetPathBelowRoot(target);
    if (!path)
        return kNoFileBelowRoot;
    // The root itself is opened as ".", so the index search below also serves "/".
    const int fd = openBeneath(rootFd, path->relative.empty() ? "." : path->relative.c_str());
    if (fd < 0)
        return fd;
    struct stat info {};
    // If fstat fails, info stays zeroed, counts as neither regular nor folder, and the answer is
    // kNoFileBelowRoot.
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) {
        if (size)
            *size = static_cast<std::uint64_t>(info.st_size);
        return fd;
    }
    const bool folder = S_ISDIR(info.st_mode);
    int index = kNoFileBelowRoot;
    // Index names are tried in order, beneath the folder's own descriptor, so they cannot leave it
    // either; e.g. with index.html missing and index.htm present, the first open yields
    // kNoFileBelowRoot and the loop moves on.
    for (const auto& name : directoryIndexFileNames) {
        if (!folder)
            break;
        index = openBeneath(fd, name.c_str());
        // An undecided index ends the search at once, so the caller falls back to the path check
        // rather than trying a later name.
        if (index == kUndecidedBelowRoot)
            break;
        if (index >= 0) {
            struct stat indexInfo {};
            if (::fstat(index, &indexInfo) == 0 && S_ISREG(indexInfo.st_mode)) {
                if (size)
                    *size = static_cast<std::uint64_t>(indexInfo.st_size);
                break;
            }
            ::close(index);
            // A non-regular index, such as a folder named like one, is closed and the next name
            // tried.
            index = kNoFileBelowRoot;
        }
    }
    ::close(fd);
    return index;
}

std::optional<std::string> filePathBelowRoot(const std::string& documentRoot, std::string_view target,
                                             bool allowDirectory,
                                             const std::vector<std::string>& directoryIndexFileNames) {
    // With no root there is nothing to stay below, so nothing is answered.
    if (documentRoot.empty())
        return std::nullopt;
    const auto named = targetPathBelowRoot(target);
    if (!named)
        return std::nullopt;
    const std::string& decoded = named->decoded;

    // lexically_normal keeps a trailing slash as an empty filename, so "/srv/www/" becomes
    // "/srv/www" here while "/" stays "/".
    fs::path root = fs::path(documentRoot).lexically_normal();
    if (root.has_filename() == false && root.string().size() > 1)
        root = root.parent_path();
    const fs::path result = named->relative.empty() ? root : root / named->relative;

    // Links are followed only as far as they stay below the root's own resolved path.
    const fs::path realRoot = resolvedExisting(root);
    // Both sides are resolved since the root may itself be a link: with /srv/www linking to
    // /data/www, target /a resolves to /data/www/a, inside /data/www; result itself stays the
    // lexical join and is what is returned.
    const fs::path realResult = resolvedExisting(result);
    if (realRoot.empty() || realResult.empty() || !isInside(realResult, realRoot))
        return std::nullopt;

    std::string path = result.string();
    // The root target comes back with one trailing "/", e.g. "/srv/www/".
    if (decoded == "/" || decoded.empty())
        path = root.string() == "/" ? "/" : root.string() + "/";
    // With folders allowed, no status is asked: the joined path is returned as it stands.
    if (allowDirectory)
        return path;
    std::error_code error;
    // A folder is answered by its first index name that exists, is not a folder and resolves
    // inside the root; a status error counts as false, and no match gives null.
    if (fs::is_directory(result, error)) {
        for (const auto& name : directoryIndexFileNames) {
            const fs::path index = result / name;
            if (fs::exists(index, error) && !fs::is_directory(index, error) &&
                isInside(resolvedExisting(index), realRoot))
                return index.string();
        }
        return std::nullopt;
    }
    return path;
}

std::string httpDateString(std::chrono::system_clock::time_point when) {
    // Fixed English tables keep the names independent of the process locale.
    static constexpr const char* days[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static constexpr const char* months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                             "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    const std::time_t seconds = std::chrono::system_clock::to_time_t(when);
    std::tm tm{};
    // gmtime_r fills tm in UTC without shared static storage; the epoch gives tm_wday 4, hence
    // "Thu, 01 Jan 1970 00:00:00 GMT".
    gmtime_r(&seconds, &tm);
    char text[64];
    std::snprintf(text, sizeof text, "%s, %02d %s %d %02d:%02d:%02d GMT", days[tm.tm_wday], tm.tm_mday,
                  months[tm.tm_mon], tm.tm_year + 1900, tm.tm_hour, tm.tm_min, tm.tm_sec);
    return text;
}

RangeRequest parseRangeRequest(std::string_view value, std::uint64_t contentLength) {
    RangeRequest request;
    const auto equals = value.find('=');
    // The unit is matched ignoring case and surrounding blanks; any other unit, or no "=", gives
    // Ignored.
    if (equals == std::string_view::npos || !equalsIgnoringCase(trim(value.substr(0, equals)), "bytes"))
        return request;
    std::string_view set = trim(value.substr(equals + 1));
    bool sawUnsatisfiable = false;
    std::vector<HSRange> ranges;
    // With contentLength 1000: "0-499" gives 500 bytes at 0, "500-" 500 at 500, "-200" 200 at 800,
    // "7" one byte at 7, and "2000-" only marks unsatisfiable; a malformed piece anywhere returns
    // {}, that is Ignored, for the whole field.
    while (true) {
        const auto comma = set.find(',');
        const auto piece = trim(set.substr(0, comma));
        const auto dash = piece.find('-');
        std::uint64_t a = 0, b = 0;
        if (dash == std::string_view::npos) {
            // A lone number names one byte.
            if (!HSNumber::parseDigits(piece, a))
                return {};
            if (a < contentLength)
                ranges.push_back({a, 1});
            else
                sawUnsatisfiable = true;
        } else {
            const auto first = trim(piece.substr(0, dash)), last = trim(piece.substr(dash + 1));
            if (!first.empty() && last.empty()) {
                if (!HSNumber::parseDigits(first, a))
                    return {};
                if (a < contentLength)
                    ranges.push_back({a, contentLength - a});
                else
                    sawUnsatisfiable = true;
            } else if (!first.empty()) {
                if (!HSNumber::parseDigits(first, a) || !HSNumber::parseDigits(last, b) || b < a)
                    return {};
                if (a >= contentLength)
                    sawUnsatisfiable = true;
                else if (b >= contentLength)
                    return {}; // an end past the body: the whole body answers
                else
                    ranges.push_back({a, b - a + 1});
            } else if (!last.empty()) {
                // A suffix longer than the body, e.g. "-1500" for 1000 bytes, is Ignored; "-1000"
                // asks for the whole body from 0.
                if (!HSNumber::parseDigits(last, b) || b > contentLength)
                    return {};
                // "-0" names no byte.
                if (b == 0)
                    sawUnsatisfiable = true;
                else
                    ranges.push_back({contentLength - b, b});
            } else {
                // A piece of only "-" is malformed.
                return {};
            }
        }
        if (comma == std::string_view::npos)
            break;
        set = set.substr(comma + 1);
    }
    if (ranges.empty()) {
        // Unsatisfiable only when some piece was well formed but lay outside the body and none lay
        // inside; "bytes=2000-" for 1000 bytes is one such.
        request.kind = sawUnsatisfiable ? RangeRequest::Kind::Unsatisfiable : RangeRequest::Kind::Ignored;
        return request;
    }
    // Any overlapping pair, e.g. "0-10,5-20", sends the whole body instead of repeated bytes;
    // every pair is compared, n² in all.
    for (std::size_t i = 0; i < ranges.size(); ++i)
        for (std::size_t j = i + 1; j < ranges.size(); ++j)
            if (intersectionOfRanges(ranges[i], ranges[j]).length > 0)
                return {};
    // Sorted only after the overlap test, so the caller gets hsrangeCompare order whatever order
    // was asked.
    std::sort(ranges.begin(), ranges.end(),
              [](const HSRange& x, const HSRange& y) { return hsrangeCompare(x, y) < 0; });
    request.kind = RangeRequest::Kind::Satisfiable;
    request.ranges = std::move(ranges);
    return request;
}

Bytes chunkedTransferSizeLineForLength(std::uint64_t length) {
    // Sixteen hex digits for the largest value, CRLF and NUL fit in 24 bytes; 255 gives "ff\r\n".
    char text[24];
    const int n = std::snprintf(text, sizeof text, "%llx\r\n", static_cast<unsigned long long>(length));
    return Bytes(text, text + n);
}

Bytes chunkedTransferFooter() {
    // The leading CRLF ends the last chunk's data, "0\r\n" is the last chunk, and the final CRLF
    // ends an empty trailer.
    constexpr std::string_view footer = "\r\n0\r\n\r\n";
    return Bytes(footer.begin(), footer.end());
}

std::optional<std::uint64_t> parseChunkSizeLine(std::string_view line) {
    std::uint64_t size = 0;
    std::size_t digits = 0;
    for (char c : line) {
        const int v = hexDigitValue(c);
        if (v < 0)
            break;
        // Checked before the shift, since a value above UINT64_MAX >> 4 would lose its top bits:
        // sixteen "f" digits pass, a seventeenth fails.
        if (size > (UINT64_MAX >> 4))
            return std::nullopt;
        size = (size << 4) | static_cast<std::uint64_t>(v);
        ++digits;
    }
    // A line with no leading digit, such as ";x" or "", has no size.
    if (digits == 0)
        return std::nullopt;
    const auto rest = line.substr(digits);
    // After the digits only blanks, an extension or the line end may follow.
    const auto tail = rest.find_first_not_of(" \t");
    // Only the first non-blank character after the digits is looked at: "1a", "1a;ext" and "1a \r"
    // give 26, "1a x" gives null.
    if (tail != std::string_view::npos && rest[tail] != ';' && rest[tail] != '\r')
        return std::nullopt;
    return size;
}

} // namespace vx
