#pragma once

#include "webserver/core/FormParams.hpp"
#include "webserver/core/HSRange.hpp"
#include "webserver/http/HTTPMessage.hpp"

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The connection's request-independent rules, kept apart so that they can be tested and fuzzed
// without a socket.
namespace vx {

// Percent-decodes every escape ("+" stays); null for a broken escape or text that is not UTF-8.
std::optional<std::string> percentDecodeUtf8(std::string_view text);
// The same into `out` (its storage kept); false where percentDecodeUtf8 has no result.
bool percentDecodeUtf8Into(std::string_view text, std::string& out);

// Form text to fields: pieces split at "&", key and value at the first "="; a value that cannot be
// decoded is kept as null, a piece whose key is empty or cannot be decoded is skipped.
FormParams parseFormParams(std::string_view text);
// The same into `params`, emptied first.
void parseFormParamsInto(std::string_view text, FormParams& params);

// The path and query of a request target, still encoded; absolute targets lose scheme and host.
struct RequestTarget {
    std::string path;
    std::optional<std::string> query;
};
std::optional<RequestTarget> splitRequestTarget(std::string_view target);
// The same as views of `target` (the path may be a static "/"); the query is null without "?".
struct RequestTargetView {
    std::string_view path;
    std::optional<std::string_view> query;
};
RequestTargetView splitRequestTargetView(std::string_view target);

// The request target without its query, for log lines: passwords travel in queries.
std::string loggableURI(std::string_view target);

// The file a request target names below root, or null when it would leave the root: ".." segments,
// encoded slashes, NUL bytes and links that resolve outside are all refused. A folder is answered
// as it is when folders are allowed, else by its first index file, else null.
// The same file opened in one step from an open root folder, every link resolved by the kernel
// beneath the root (no path is resolved, no link read, no status asked here). Its descriptor
// (O_RDONLY, non-blocking), or kNoFileBelowRoot when the target names no regular file there, or
// kUndecidedBelowRoot when the kernel cannot tell (an absolute link, or no such call): the
// caller then asks filePathBelowRoot.
constexpr int kNoFileBelowRoot = -1;
constexpr int kUndecidedBelowRoot = -2;
// `size` receives the file's length.
int openFileBelowRoot(int rootFd, std::string_view target,
                      const std::vector<std::string>& directoryIndexFileNames, std::uint64_t* size = nullptr);

std::optional<std::string> filePathBelowRoot(const std::string& documentRoot, std::string_view target,
                                             bool allowDirectory,
                                             const std::vector<std::string>& directoryIndexFileNames);

// "EEE, dd MMM y HH:mm:ss 'GMT'" in English whatever the process locale.
std::string httpDateString(std::chrono::system_clock::time_point when);

// A "Range" field against a body length.
struct RangeRequest {
    enum class Kind {
        Ignored,       // not a usable byte-range set: the whole body is sent
        Satisfiable,   // ranges holds the ranges, sorted
        Unsatisfiable, // well formed, but no range lies within the body: 416
    };
    Kind kind = Kind::Ignored;
    std::vector<HSRange> ranges;
};
RangeRequest parseRangeRequest(std::string_view value, std::uint64_t contentLength);

// "%lx\r\n" and the closing "\r\n0\r\n\r\n" of chunked output.
Bytes chunkedTransferSizeLineForLength(std::uint64_t length);
Bytes chunkedTransferFooter();

// A chunk-size line of a request body: leading hexadecimal digits (extensions after ";" ignored).
// Null for a line that does not start with a digit or overflows.
std::optional<std::uint64_t> parseChunkSizeLine(std::string_view line);

} // namespace vx
