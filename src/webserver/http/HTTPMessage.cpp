#include "webserver/http/HTTPMessage.hpp"

#include "platform/foundation/AsciiText.hpp"
#include "webserver/http/HTTPText.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <iterator>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace vx {

namespace {

// Every method and field name of every request is checked against this.
constexpr auto kTokenChars = platform::foundation::asciiAlnumAnd("!#$%&'*+-.^_`|~");

bool isTokenChar(unsigned char c) {
    return kTokenChars[c];
}

bool isToken(std::string_view text) {
    return !text.empty() && std::all_of(text.begin(), text.end(),
                                        [](char c) { return isTokenChar(static_cast<unsigned char>(c)); });
}

std::string_view trimBlanks(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
        text.remove_suffix(1);
    return text;
}

// Names that answers carry, spelled as they send them: see Field. Picked by length first, so that
// most names are compared with one candidate, in loads of fixed size.
std::string_view sharedFieldName(std::string_view name) {
    using Name = HTTPMessage::Name;
    const auto is = [name](std::string_view shared) {
        return std::memcmp(name.data(), shared.data(), shared.size()) == 0 ? shared : std::string_view();
    };
    switch (name.size()) {
    case 4:
        return is(Name::date);
    case 7:
        return is(Name::upgrade);
    case 10:
        return is(Name::connection);
    case 12:
        return is(Name::contentType);
    case 13:
        if (const auto shared = is(Name::acceptRanges); !shared.empty())
            return shared;
        return is(Name::contentRange);
    case 14:
        return is(Name::contentLength);
    case 16:
        return is(Name::wwwAuthenticate);
    case 17:
        return is(Name::transferEncoding);
    case 19:
        return is(Name::contentDisposition);
    case 22:
        return is(Name::contentTypeOptions);
    case 23:
        return is(Name::contentSecurityPolicy);
    default:
        return {};
    }
}

// Head lines and answer values are checked by words or vectors: the bytes looked for are rare, and
// a word that may hold one is looked at byte by byte.
constexpr std::uint64_t kEachByte = 0x0101010101010101;
constexpr std::uint64_t kHighBits = 0x8080808080808080;

// Nonzero when a byte of `word` is below `bound` (at most 0x80).
constexpr std::uint64_t byteBelow(std::uint64_t word, std::uint8_t bound) {
    return (word - kEachByte * bound) & ~word & kHighBits;
}

constexpr std::uint64_t byteEquals(std::uint64_t word, std::uint8_t value) {
    return byteBelow(word ^ (kEachByte * value), 1);
}

template <typename Word> Word load(const char* bytes) {
    Word word;
    std::memcpy(&word, bytes, sizeof word);
    return word;
}

// One to seven bytes in a word, some of them more than once, the rest blanks (which no check looks
// for): loads of fixed size, not a copy of variable length.
std::uint64_t shortWord(const char* bytes, std::size_t count) {
    if (count >= 4)
        return load<std::uint32_t>(bytes) | std::uint64_t(load<std::uint32_t>(bytes + count - 4)) << 32;
    const auto byte = [&](std::size_t at) { return std::uint64_t(static_cast<unsigned char>(bytes[at])); };
    return (kEachByte * ' ' & ~std::uint64_t(0xffffff)) | byte(0) | byte(count / 2) << 8 |
           byte(count - 1) << 16;
}

// The offset from which a byte `Check` flags may stand, or the size when none does. Sixteen bytes at
// a time where the processor compares that many at once.
template <typename Check> std::size_t firstSuspect(std::string_view text) {
    const std::size_t size = text.size();
    if (size < 8)
        return size == 0 || !Check::in(shortWord(text.data(), size)) ? size : 0;
#if defined(__SSE2__)
    if (size >= 16) {
        const auto vector = [&](std::size_t at) {
            return _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + at));
        };
        std::size_t at = 0;
        for (; at + 16 <= size; at += 16)
            if (Check::in(vector(at)))
                return at;
        // The last bytes in a vector that overlaps the one before.
        return at < size && Check::in(vector(size - 16)) ? size - 16 : size;
    }
#endif
    std::size_t at = 0;
    for (; at + 8 <= size; at += 8)
        if (Check::in(load<std::uint64_t>(text.data() + at)))
            return at;
    // The last bytes in a word that overlaps the one before.
    return at < size && Check::in(load<std::uint64_t>(text.data() + size - 8)) ? size - 8 : size;
}

#if defined(__SSE2__)
// Bytes of at most `bound`, unsigned.
__m128i bytesAtMost(__m128i bytes, char bound) {
    return _mm_cmpeq_epi8(_mm_min_epu8(bytes, _mm_set1_epi8(bound)), bytes);
}
#endif

// Control bytes other than the tab, and DEL, may appear nowhere in a head line.
struct ControlByte {
    static std::uint64_t in(std::uint64_t word) { return byteBelow(word, 0x20) | byteEquals(word, 0x7f); }
#if defined(__SSE2__)
    static int in(__m128i bytes) {
        return _mm_movemask_epi8(
            _mm_or_si128(bytesAtMost(bytes, 0x1f), _mm_cmpeq_epi8(bytes, _mm_set1_epi8(0x7f))));
    }
#endif
    static bool is(char c) {
        const auto u = static_cast<unsigned char>(c);
        return (u < 0x20 && c != '\t') || u == 0x7f;
    }
};

// A blank or a tab, which a request target may not hold.
struct Blank {
    static std::uint64_t in(std::uint64_t word) { return byteEquals(word, ' ') | byteEquals(word, '\t'); }
#if defined(__SSE2__)
    static int in(__m128i bytes) {
        return _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(bytes, _mm_set1_epi8(' ')),
                                              _mm_cmpeq_epi8(bytes, _mm_set1_epi8('\t'))));
    }
#endif
    static bool is(char c) {
        return c == ' ' || c == '\t';
    }
};

// What a set value may not hold: rare in a value, and none at all in almost every one; flagged with
// the other bytes below CR, which are rarer still.
struct LineBreakOrNul {
    static std::uint64_t in(std::uint64_t word) { return byteBelow(word, '\r' + 1); }
#if defined(__SSE2__)
    static int in(__m128i bytes) {
        return _mm_movemask_epi8(bytesAtMost(bytes, '\r'));
    }
#endif
    static bool is(char c) {
        return c == '\r' || c == '\n' || c == '\0';
    }
};

template <typename Check> bool holdsAny(std::string_view text) {
    return std::any_of(text.begin() + static_cast<std::ptrdiff_t>(firstSuspect<Check>(text)), text.end(),
                       Check::is);
}

// Names and values of a head are short: copied in a few fixed-size steps, not by a call each.
void copyShort(std::uint8_t* out, const char* in, std::size_t count) {
    const auto copy = [&]<typename Word>(Word, std::size_t from) {
        const Word word = load<Word>(in + from);
        std::memcpy(out + from, &word, sizeof word);
    };
    if (count > 32)
        std::memcpy(out, in, count);
    else if (count >= 16)
        copy(std::uint64_t(), 0), copy(std::uint64_t(), 8), copy(std::uint64_t(), count - 16),
            copy(std::uint64_t(), count - 8);
    else if (count >= 8)
        copy(std::uint64_t(), 0), copy(std::uint64_t(), count - 8);
    else if (count >= 4)
        copy(std::uint32_t(), 0), copy(std::uint32_t(), count - 4);
    else if (count >= 2)
        copy(std::uint16_t(), 0), copy(std::uint16_t(), count - 2);
    else if (count == 1)
        *out = static_cast<std::uint8_t>(*in);
}

// "HTTP/" digit "." digit: anything else cannot be answered, not even with 505.
bool isVersion(std::string_view text) {
    return text.size() == 8 && text.substr(0, 5) == "HTTP/" && text[5] >= '0' && text[5] <= '9' &&
           text[6] == '.' && text[7] >= '0' && text[7] <= '9';
}

} // namespace

HTTPMessage::HTTPMessage() : isRequest_(true), parsing_(true) {}

HTTPMessage::HTTPMessage(std::string method, std::string url, std::string version)
    : isRequest_(true), headerComplete_(true), method_(std::move(method)), url_(std::move(url)),
      version_(std::move(version)) {}

HTTPMessage::HTTPMessage(int statusCode, std::optional<std::string> description, std::string version)
    : isRequest_(false), headerComplete_(true), version_(std::move(version)), statusCode_(statusCode),
      reason_(description ? std::move(*description) : std::string(standardReason(statusCode))),
      standardReason_(!description) {
    // Every answer carries about this many fields; grown one by one they cost four allocations.
    fields_.reserve(8);
}

bool HTTPMessage::appendData(std::string_view bytes) {
    return appendData(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

bool HTTPMessage::appendData(std::span<const std::uint8_t> bytes) {
    if (malformed_)
        return false;
    std::size_t at = 0;
    while (!headerComplete_ && at < bytes.size()) {
        const auto* begin = bytes.data() + at;
        const auto* end = bytes.data() + bytes.size();
        const auto* found = std::memchr(begin, '\n', static_cast<std::size_t>(end - begin));
        const auto* lf = found ? static_cast<const std::uint8_t*>(found) : end;
        const std::size_t take = static_cast<std::size_t>(lf - begin) + (lf == end ? 0 : 1);
        if (pendingLine_.size() + take > headLineLimit_ || (lf != end && linesRead_ >= headLinesLimit_)) {
            headTooLarge_ = true;
            malformed_ = true;
            return false;
        }
        if (pendingLine_.size() + take > maxHeadLineLength) {
            malformed_ = true;
            return false;
        }
        at += take;
        std::string_view line(reinterpret_cast<const char*>(begin), take);
        if (lf == end) {
            pendingLine_.append(line);
            break;
        }
        // A line that arrived whole is read where it lies; only one split across reads is gathered.
        if (!pendingLine_.empty()) {
            pendingLine_.append(line);
            line = pendingLine_;
        }
        // Only CR LF ends a line: a bare LF is refused rather than guessed at.
        const bool accepted =
            line.size() >= 2 && line[line.size() - 2] == '\r' && acceptLine(line.substr(0, line.size() - 2));
        pendingLine_.clear();
        if (!accepted) {
            malformed_ = true;
            return false;
        }
    }
    if (at < bytes.size())
        body_.insert(body_.end(), bytes.begin() + static_cast<std::ptrdiff_t>(at), bytes.end());
    return true;
}

bool HTTPMessage::acceptLine(std::string_view line) {
    if (++linesRead_ > maxHeadLines)
        return false;
    if (holdsAny<ControlByte>(line))
        return false;
    if (!sawRequestLine_) {
        // Stray empty lines before a request (left by clients after a body) are skipped.
        if (line.empty())
            return true;
        sawRequestLine_ = true;
        return acceptRequestLine(line);
    }
    if (line.empty()) {
        headerComplete_ = true;
        parsing_ = false;
        return true;
    }
    return acceptFieldLine(line);
}

bool HTTPMessage::acceptRequestLine(std::string_view line) {
    const auto first = line.find(' ');
    const auto last = line.rfind(' ');
    if (first == std::string_view::npos || first == last)
        return false;
    const auto method = line.substr(0, first);
    const auto target = line.substr(first + 1, last - first - 1);
    const auto version = line.substr(last + 1);
    if (!isToken(method) || target.empty() || !isVersion(version))
        return false;
    if (holdsAny<Blank>(target))
        return false;
    method_ = method;
    url_ = target;
    version_ = version;
    return true;
}

bool HTTPMessage::acceptFieldLine(std::string_view line) {
    // A folded continuation line could hide a field from one reader and not another: refused.
    if (line.front() == ' ' || line.front() == '\t')
        return false;
    const auto colon = line.find(':');
    if (colon == std::string_view::npos)
        return false;
    const auto name = line.substr(0, colon);
    if (!isToken(name))
        return false;
    const auto value = trimBlanks(line.substr(colon + 1));
    if (Field* field = findField(name)) {
        field->value.append(", ").append(value);
        ++field->count;
    } else {
        fields_.emplace_back(name, value);
        nameSizes_ |= sizeBit(name);
    }
    return true;
}

HTTPMessage::Field* HTTPMessage::scanFields(std::string_view name) {
    const auto end = fields_.begin() + (fieldsEnd() - fields_.cbegin());
    auto it = std::find_if(fields_.begin(), end,
                           [&](const Field& f) { return equalsIgnoringCase(f.name(), name); });
    return it == end ? nullptr : &*it;
}

std::map<std::string, std::string> HTTPMessage::allHeaderFields() const {
    std::map<std::string, std::string> all;
    for (auto field = fields_.cbegin(); field != fieldsEnd(); ++field)
        all.emplace(field->name(), field->value);
    return all;
}

std::optional<std::string> HTTPMessage::headerField(std::string_view name) const {
    if (const Field* field = findField(name))
        return field->value;
    return std::nullopt;
}

void HTTPMessage::setHeaderField(std::string_view name, std::string value) {
    // Most values are left as they are after one pass by words.
    std::replace_if(value.begin() + static_cast<std::ptrdiff_t>(firstSuspect<LineBreakOrNul>(value)),
                    value.end(), LineBreakOrNul::is, ' ');
    if (Field* field = findField(name)) {
        field->value = std::move(value);
        field->count = 1;
    } else {
        addField(name).value = std::move(value);
    }
}

std::string& HTTPMessage::lookUpCleanFieldValue(std::string_view name) {
    Field* field = findField(name);
    if (field)
        field->count = 1;
    else
        field = &addField(name);
    field->value.clear();
    return field->value;
}

HTTPMessage::Field& HTTPMessage::addField(std::string_view name) {
    const std::string_view shared = sharedFieldName(name);
    nameSizes_ |= sizeBit(name);
    if (staleFields_ == 0)
        return fields_.emplace_back(shared, shared.empty() ? name : std::string_view(), std::string());
    Field& field = fields_[fields_.size() - staleFields_--];
    field.sharedName = shared;
    if (shared.empty())
        field.ownName.assign(name);
    field.count = 1;
    return field;
}

void HTTPMessage::clearParts() {
    malformed_ = false;
    sawRequestLine_ = false;
    headTooLarge_ = false;
    linesRead_ = 0;
    pendingLine_.clear();
    method_.clear();
    url_.clear();
    nameSizes_ = 0;
    body_.clear();
}

void HTTPMessage::resetResponse(int statusCode, std::string_view version) {
    isRequest_ = false;
    parsing_ = false;
    headerComplete_ = true;
    clearParts();
    // Most answers have the version and status of the one before.
    if (std::string_view(version_) != version) {
        version_.clear();
        version_.append(version);
    }
    if (!standardReason_ || statusCode_ != statusCode) {
        reason_.clear();
        reason_.append(standardReason(statusCode));
        standardReason_ = true;
    }
    statusCode_ = statusCode;
    staleFields_ = fields_.size();
}

void HTTPMessage::clearRequest() {
    isRequest_ = true;
    parsing_ = true;
    headerComplete_ = false;
    clearParts();
    version_.clear();
    statusCode_ = 0;
    reason_.clear();
    standardReason_ = false;
    fields_.clear();
    staleFields_ = 0;
}

Bytes HTTPMessage::messageData(std::size_t spare) const {
    Bytes data;
    appendMessageData(data, spare);
    return data;
}

void HTTPMessage::appendMessageData(Bytes& data, std::size_t spare) const {
    const std::size_t size = messageSize();
    const std::size_t start = data.size();
    data.reserve(start + size + spare);
    data.resize(start + size);
    writeMessage(data.data() + start);
}

namespace {

struct StatusDigits {
    char digits[16];
    std::size_t size;
    explicit StatusDigits(int statusCode)
        : size(static_cast<std::size_t>(std::to_chars(digits, std::end(digits), statusCode).ptr - digits)) {}
};

} // namespace

std::size_t HTTPMessage::messageSize() const {
    std::size_t size = isRequest_ ? method_.size() + url_.size() + version_.size() + 4
                                  : version_.size() + StatusDigits(statusCode_).size + reason_.size() + 4;
    for (auto field = fields_.cbegin(); field != fieldsEnd(); ++field)
        size += field->name().size() + field->value.size() + 4;
    return size + 2 + body_.size();
}

void HTTPMessage::writeMessage(std::uint8_t* out) const {
    // Every answer passes here: short pieces copied in fixed-size steps, straight to where they go.
    const auto append = [&out](std::string_view text) {
        copyShort(out, text.data(), text.size());
        out += text.size();
    };
    if (isRequest_) {
        append(method_), append(" "), append(url_), append(" "), append(version_);
    } else {
        const StatusDigits status(statusCode_);
        append(version_), append(" ");
        for (std::size_t at = 0; at < status.size; ++at)
            *out++ = static_cast<std::uint8_t>(status.digits[at]);
        append(" "), append(reason_);
    }
    append("\r\n");
    for (auto field = fields_.cbegin(); field != fieldsEnd(); ++field)
        append(field->name()), append(": "), append(field->value), append("\r\n");
    append("\r\n");
    if (!body_.empty())
        std::memcpy(out, body_.data(), body_.size());
}

std::string_view HTTPMessage::standardReason(int statusCode) {
    switch (statusCode) {
    case 100:
        return "Continue";
    case 101:
        return "Switching Protocols";
    case 200:
        return "OK";
    case 201:
        return "Created";
    case 202:
        return "Accepted";
    case 203:
        return "Non-Authoritative Information";
    case 204:
        return "No Content";
    case 205:
        return "Reset Content";
    case 206:
        return "Partial Content";
    case 300:
        return "Multiple Choices";
    case 301:
        return "Moved Permanently";
    case 302:
        return "Found";
    case 303:
        return "See Other";
    case 304:
        return "Not Modified";
    case 305:
        return "Use Proxy";
    case 307:
        return "Temporary Redirect";
    case 308:
        return "Permanent Redirect";
    case 400:
        return "Bad Request";
    case 401:
        return "Unauthorized";
    case 402:
        return "Payment Required";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    case 405:
        return "Method Not Allowed";
    case 406:
        return "Not Acceptable";
    case 407:
        return "Proxy Authentication Required";
    case 408:
        return "Request Timeout";
    case 409:
        return "Conflict";
    case 410:
        return "Gone";
    case 411:
        return "Length Required";
    case 412:
        return "Precondition Failed";
    case 413:
        return "Payload Too Large";
    case 414:
        return "URI Too Long";
    case 415:
        return "Unsupported Media Type";
    case 416:
        return "Range Not Satisfiable";
    case 417:
        return "Expectation Failed";
    case 426:
        return "Upgrade Required";
    case 429:
        return "Too Many Requests";
    case 431:
        return "Request Header Fields Too Large";
    case 500:
        return "Internal Server Error";
    case 501:
        return "Not Implemented";
    case 502:
        return "Bad Gateway";
    case 503:
        return "Service Unavailable";
    case 504:
        return "Gateway Timeout";
    case 505:
        return "HTTP Version Not Supported";
    default:
        break;
    }
    if (statusCode >= 100 && statusCode < 200)
        return "Informational";
    if (statusCode >= 200 && statusCode < 300)
        return "Success";
    if (statusCode >= 300 && statusCode < 400)
        return "Redirection";
    if (statusCode >= 400 && statusCode < 500)
        return "Client Error";
    return "Server Error";
}

} // namespace vx
