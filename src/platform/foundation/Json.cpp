/*
 * Parses JSON text into Value trees and writes Value trees back as JSON text. Reader and Writer
 * each hold a cursor or an output buffer, plus a nesting counter capped by the configured limit or
 * the hard limit. Reader descends recursively, and each array or object member reports into its
 * own Error. On failure that Error is wrapped into the parent's, so the chain can be unpacked
 * level by level with underlyingError. The Json entry points reject trailing text and, unless
 * asked, top-level scalars, and they copy a failure out only when the caller passes an Error
 * pointer.
 */
#include "platform/foundation/Json.hpp"

#include "platform/foundation/AsciiText.hpp"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <limits>

namespace vx::platform::foundation {

namespace {

Error makeError(std::string_view domain, std::int64_t code, std::string message) {
    return Error::make(std::string(domain), code, std::move(message));
}

// Moves, never copies: a chain as deep as the nesting limit must stay linear to build.
Error wrap(std::string_view domain, std::int64_t code, std::string message, Error&& inner) {
    // The inner error becomes a dictionary of domain, code and userInfo stored under
    // underlyingErrorKey. Its userInfo may already hold its own underlying error, so the chain
    // grows one level per enclosing array or object.
    Value::Dictionary d;
    d["domain"] = Value(std::move(inner.domain));
    d["code"] = Value(inner.code);
    d["userInfo"] = Value(std::move(inner.userInfo));
    Error e = makeError(domain, code, std::move(message));
    e.userInfo[std::string(Json::underlyingErrorKey)] = Value(std::move(d));
    return e;
}

// Formats a byte as hex text, e.g. 31 gives "0x1f"; 16 bytes hold any unsigned value in this form.
std::string hexText(unsigned value) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%x", value);
    return buf;
}

// Length of the well-formed UTF-8 sequence at p (no overlongs, no surrogates, at most U+10FFFF), or 0.
std::size_t utf8SequenceLength(const unsigned char* p, const unsigned char* end) {
    const unsigned char b = p[0];
    if (b < 0x80) {
        return 1;
    }
    std::size_t n;
    // lo and hi bound only the second byte. After E0 it must be A0..BF, which excludes overlong
    // forms, and after ED it must be 80..9F, which excludes surrogates. After F0 it must be
    // 90..BF, again excluding overlong forms, and after F4 it must be 80..8F, which keeps the
    // value at or below U+10FFFF.
    unsigned char lo = 0x80, hi = 0xBF;
    // C0 and C1 could only start overlong two-byte forms, so two-byte leads begin at C2.
    if (b >= 0xC2 && b <= 0xDF) {
        n = 2;
    } else if (b >= 0xE0 && b <= 0xEF) {
        n = 3;
        if (b == 0xE0) {
            lo = 0xA0;
        } else if (b == 0xED) {
            hi = 0x9F;
        }
    } else if (b >= 0xF0 && b <= 0xF4) {
        n = 4;
        if (b == 0xF0) {
            lo = 0x90;
        } else if (b == 0xF4) {
            hi = 0x8F;
        }
    } else {
        // Continuation bytes 80..BF used as a lead, and F5..FF, never start a valid sequence.
        return 0;
    }
    // For example, E2 82 AC yields 3, because 82 lies in 80..BF and AC is a continuation byte. ED
    // A0 80 yields 0, because A0 is above 9F.
    if (static_cast<std::size_t>(end - p) < n || p[1] < lo || p[1] > hi) {
        return 0;
    }
    for (std::size_t i = 2; i < n; ++i) {
        if (p[i] < 0x80 || p[i] > 0xBF) {
            return 0;
        }
    }
    return n;
}

// Accepts vertical tab and form feed, in addition to space, tab, newline and carriage return.
bool isSpace(unsigned char ch) {
    return ch == ' ' || ch == '\t' || ch == '\n' || ch == '\v' || ch == '\f' || ch == '\r';
}

bool isDigit(unsigned char ch) {
    return ch >= '0' && ch <= '9';
}

class Reader {
public:
    // A depth of 0, or anything above hardDepthLimit, becomes hardDepthLimit; a depth of 10 stays
    // 10.
    Reader(std::string_view domain, std::string_view text, std::uint32_t maxDepth)
        : domain_(domain), c_(reinterpret_cast<const unsigned char*>(text.data())), end_(c_ + text.size()),
          maxDepth_(maxDepth == 0 || maxDepth > Json::hardDepthLimit ? Json::hardDepthLimit : maxDepth) {}

    // Dispatches on the first byte that is not whitespace. Each branch leaves c_ just past the
    // value it consumed, which the callers rely on when they look for a comma, a closing bracket
    // or the end of input.
    std::optional<Value> value(Error& error) {
        skipSpace();
        if (c_ == end_) {
            error = makeError(domain_, Json::EEOF, "Unexpected end of string");
            return std::nullopt;
        }
        switch (*c_) {
        case '"': {
            auto s = string(error);
            return s ? std::optional<Value>(Value(std::move(*s))) : std::nullopt;
        }
        case '[':
            return array(error);
        case '{':
            return object(error);
        // A leading '+' gets its own number error rather than the generic one for an unrecognised
        // character.
        case '+':
            error = makeError(domain_, Json::EPARSENUM, "Leading + disallowed in number");
            return std::nullopt;
        case 't':
            return literal("true", Value(true), "Expected 'true'", error);
        case 'f':
            return literal("false", Value(false), "Expected 'false'", error);
        case 'n':
            return literal("null", Value(), "Expected 'null'", error);
        default:
            if (*c_ == '-' || isDigit(*c_)) {
                return number(error);
            }
            error = makeError(domain_, Json::EPARSE, "Unrecognised leading character");
            return std::nullopt;
        }
    }

    bool atEndAfterSpace() {
        skipSpace();
        return c_ == end_;
    }

private:
    void skipSpace() {
        while (c_ != end_ && isSpace(*c_)) {
            ++c_;
        }
    }

    // The length check comes first, so "tru" at the end of input fails without reading past end_.
    std::optional<Value> literal(std::string_view word, Value result, const char* message, Error& error) {
        if (static_cast<std::size_t>(end_ - c_) < word.size() ||
            !std::equal(word.begin(), word.end(), reinterpret_cast<const char*>(c_))) {
            error = makeError(domain_, Json::EPARSE, message);
            return std::nullopt;
        }
        c_ += word.size();
        return result;
    }

    // Scans the JSON number grammar first and converts the scanned span afterwards; c_ ends just
    // after the last digit.
    std::optional<Value> number(Error& error) {
        const unsigned char* start = c_;
        if (*c_ == '-') {
            ++c_;
            if (c_ == end_ || !isDigit(*c_)) {
                error = makeError(domain_, Json::EPARSENUM, "No digits after initial minus");
                return std::nullopt;
            }
        }
        // "0" and "0.5" pass, while "01" is refused. The check runs after the minus sign, so "-01"
        // is refused too.
        if (*c_ == '0' && c_ + 1 != end_ && isDigit(c_[1])) {
            error = makeError(domain_, Json::EPARSENUM, "Leading 0 disallowed in number");
            return std::nullopt;
        }
        while (c_ != end_ && isDigit(*c_)) {
            ++c_;
        }
        bool integral = true;
        if (c_ != end_ && *c_ == '.') {
            integral = false;
            ++c_;
            if (c_ == end_ || !isDigit(*c_)) {
                error = makeError(domain_, Json::EPARSENUM, "No digits after decimal point");
                return std::nullopt;
            }
            while (c_ != end_ && isDigit(*c_)) {
                ++c_;
            }
        }
        if (c_ != end_ && (*c_ == 'e' || *c_ == 'E')) {
            integral = false;
            ++c_;
            if (c_ != end_ && (*c_ == '+' || *c_ == '-')) {
                ++c_;
            }
            if (c_ == end_ || !isDigit(*c_)) {
                error = makeError(domain_, Json::EPARSENUM, "No digits after exponent");
                return std::nullopt;
            }
            while (c_ != end_ && isDigit(*c_)) {
                ++c_;
            }
        }
        const char* first = reinterpret_cast<const char*>(start);
        const char* last = reinterpret_cast<const char*>(c_);
        // A value that fits becomes an integer. "9223372036854775807" stays an integer, while
        // "9223372036854775808" is out of range for from_chars and falls through to a real.
        if (integral) {
            std::int64_t i = 0;
            const auto r = std::from_chars(first, last, i);
            if (r.ec == std::errc() && r.ptr == last) {
                return Value(i);
            }
        }
        // Too large for 64 bits or not whole: a real, unless it over- or underflows a double.
        double d = 0;
        const auto r = std::from_chars(first, last, d);
        // "1e400" is out of range for a double and is refused rather than becoming infinity.
        if (r.ec != std::errc() || r.ptr != last || !std::isfinite(d)) {
            error = makeError(domain_, Json::EPARSENUM, "Failed creating decimal instance");
            return std::nullopt;
        }
        return Value(d);
    }

    // Four hex digits after "\u".
    std::optional<std::uint32_t> quad(Error& error) {
        if (end_ - c_ < 4) {
            error = makeError(domain_, Json::EUNICODE, "Missing hex quad");
            return std::nullopt;
        }
        std::uint32_t v = 0;
        for (int i = 0; i < 4; ++i, ++c_) {
            const unsigned char h = *c_;
            // Builds the value one nibble at a time, e.g. "00e9" gives 0xE9.
            v <<= 4;
            if (isDigit(h)) {
                v |= h - '0';
            } else if (h >= 'a' && h <= 'f') {
                v |= h - 'a' + 10;
            } else if (h >= 'A' && h <= 'F') {
                v |= h - 'A' + 10;
            } else {
                error = makeError(domain_, Json::EUNICODE, "Missing hex digit in quad");
                return std::nullopt;
            }
        }
        return v;
    }

    bool unicodeEscape(std::string& out, Error& error) {
        auto hi = quad(error);
        if (!hi) {
            return false;
        }
        std::uint32_t cp = *hi;
        // A low surrogate cannot come first; one appearing alone is refused.
        if (cp >= 0xDC00 && cp <= 0xDFFF) {
            error = makeError(domain_, Json::EUNICODE, "Invalid high character in surrogate pair");
            return false;
        }
        if (cp >= 0xD800 && cp <= 0xDBFF) {
            if (end_ - c_ < 2 || c_[0] != '\\' || c_[1] != 'u') {
                error = makeError(domain_, Json::EUNICODE, "Missing low character in surrogate pair");
                return false;
            }
            c_ += 2;
            auto lo = quad(error);
            if (!lo) {
                return false;
            }
            if (*lo < 0xDC00 || *lo > 0xDFFF) {
                error = makeError(domain_, Json::EUNICODE, "Invalid low surrogate char");
                return false;
            }
            cp = 0x10000 + ((cp - 0xD800) << 10) + (*lo - 0xDC00);
        }
        appendUtf8(out, cp);
        return true;
    }

    std::optional<std::string> string(Error& error) {
        // The caller has already checked that c_ is at the quote.
        ++c_; // the opening quote
        std::string out;
        for (;;) {
            if (c_ == end_) {
                error = makeError(domain_, Json::ECTRL, "Unescaped control character '" + hexText(0) + "'");
                return std::nullopt;
            }
            const unsigned char ch = *c_;
            if (ch == '"') {
                ++c_;
                return out;
            }
            // Raw bytes below 0x20 must be escaped inside a JSON string, so a literal tab between
            // quotes is refused.
            if (ch < 0x20) {
                error = makeError(domain_, Json::ECTRL, "Unescaped control character '" + hexText(ch) + "'");
                return std::nullopt;
            }
            if (ch == '\\') {
                ++c_;
                if (c_ == end_) {
                    error =
                        makeError(domain_, Json::ECTRL, "Unescaped control character '" + hexText(0) + "'");
                    return std::nullopt;
                }
                const unsigned char e = *c_++;
                switch (e) {
                case '"':
                case '\\':
                case '/':
                    out += static_cast<char>(e);
                    break;
                case 'b':
                    out += '\b';
                    break;
                case 'f':
                    out += '\f';
                    break;
                case 'n':
                    out += '\n';
                    break;
                case 'r':
                    out += '\r';
                    break;
                case 't':
                    out += '\t';
                    break;
                case 'u':
                    if (!unicodeEscape(out, error)) {
                        return std::nullopt;
                    }
                    break;
                default:
                    error = makeError(domain_, Json::EESCAPE, "Illegal escape sequence '" + hexText(e) + "'");
                    return std::nullopt;
                }
                continue;
            }
            // Every other byte must start a complete, well-formed UTF-8 sequence, which is copied
            // unchanged.
            const std::size_t n = utf8SequenceLength(c_, end_);
            if (n == 0) {
                error = makeError(domain_, Json::EUNICODE, "Broken unicode character");
                return std::nullopt;
            }
            out.append(reinterpret_cast<const char*>(c_), n);
            c_ += n;
        }
    }

    // depth_ rises with each opened array or object and falls when it closes. It is not restored
    // on error, because parsing stops at that point.
    bool enter(Error& error) {
        if (++depth_ > maxDepth_) {
            error = makeError(domain_, Json::EDEPTH, "Nested too deep");
            return false;
        }
        return true;
    }

    // After a comma: a closing bracket right away is the trailing comma.
    bool trailingComma(unsigned char close, const char* message, Error& error) {
        // Answers true, with the error set, when the next byte closes the container, as in "[1,]".
        // Otherwise it leaves c_ at the next value.
        skipSpace();
        if (c_ != end_ && *c_ == close) {
            error = makeError(domain_, Json::ETRAILCOMMA, message);
            return true;
        }
        return false;
    }

    std::optional<Value> array(Error& error) {
        ++c_;
        if (!enter(error)) {
            return std::nullopt;
        }
        Value::Array items;
        for (;;) {
            skipSpace();
            if (c_ == end_) {
                error = makeError(domain_, Json::EEOF, "End of input while parsing array");
                return std::nullopt;
            }
            if (*c_ == ']') {
                ++c_;
                --depth_;
                return Value(std::move(items));
            }
            // Each item gets its own Error, so a failure deep inside is wrapped under this array's
            // message.
            Error inner;
            auto item = value(inner);
            if (!item) {
                error = wrap(domain_, Json::EPARSE, "Expected value while parsing array", std::move(inner));
                return std::nullopt;
            }
            items.push_back(std::move(*item));
            skipSpace();
            if (c_ != end_ && *c_ == ',') {
                ++c_;
                if (trailingComma(']', "Trailing comma disallowed in array", error)) {
                    return std::nullopt;
                }
            }
        }
    }

    std::optional<Value> object(Error& error) {
        ++c_;
        if (!enter(error)) {
            return std::nullopt;
        }
        Value::Dictionary entries;
        for (;;) {
            skipSpace();
            if (c_ == end_) {
                error = makeError(domain_, Json::EEOF, "End of input while parsing object");
                return std::nullopt;
            }
            if (*c_ == '}') {
                ++c_;
                --depth_;
                return Value(std::move(entries));
            }
            // Keys must be quoted strings, so "{a:1}" fails here.
            if (*c_ != '"') {
                error = makeError(domain_, Json::EPARSE, "Object key string expected");
                return std::nullopt;
            }
            Error inner;
            auto key = string(inner);
            if (!key) {
                error = wrap(domain_, Json::EPARSE, "Object key string expected", std::move(inner));
                return std::nullopt;
            }
            skipSpace();
            if (c_ == end_ || *c_ != ':') {
                error = makeError(domain_, Json::EPARSE, "Expected ':' separating key and value");
                return std::nullopt;
            }
            ++c_;
            auto item = value(inner);
            if (!item) {
                error =
                    wrap(domain_, Json::EPARSE, "Object value expected for key: " + *key, std::move(inner));
                return std::nullopt;
            }
            // A repeated key keeps its last value: {"a":1,"a":2} yields a = 2.
            entries.insert_or_assign(std::move(*key), std::move(*item));
            skipSpace();
            if (c_ != end_ && *c_ == ',') {
                ++c_;
                if (trailingComma('}', "Trailing comma disallowed in object", error)) {
                    return std::nullopt;
                }
            }
        }
    }

    std::string_view domain_;
    const unsigned char* c_;
    const unsigned char* end_;
    std::uint32_t maxDepth_;
    std::uint32_t depth_ = 0;
};

// Writes the date as UTC text in the form "YYYY-MM-DD HH:MM:SS +0000"; to_time_t drops any
// fraction of a second.
std::string dateDescription(const Value::Date& date) {
    const std::time_t t = std::chrono::system_clock::to_time_t(date);
    std::tm tm{};
    gmtime_r(&t, &tm);
    char buf[64];
    std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S +0000", &tm);
    return buf;
}

// Writes lowercase hex in angle brackets, with a space after every four bytes. For example, bytes
// 01 02 03 04 05 give "<01020304 05>".
std::string dataDescription(const Value::Data& data) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string out = "<";
    for (std::size_t i = 0; i < data.size(); ++i) {
        if (i != 0 && i % 4 == 0) {
            out += ' ';
        }
        out += digits[data[i] >> 4];
        out += digits[data[i] & 0xF];
    }
    return out + ">";
}

// Applies the same sequence rules the reader uses, to the whole string.
bool validUtf8(std::string_view s) {
    const auto* p = reinterpret_cast<const unsigned char*>(s.data());
    const auto* end = p + s.size();
    while (p != end) {
        const std::size_t n = utf8SequenceLength(p, end);
        if (n == 0) {
            return false;
        }
        p += n;
    }
    return true;
}

class Writer {
public:
    // The depth clamp is the same as Reader's: 0, or anything above hardDepthLimit, becomes
    // hardDepthLimit.
    Writer(std::string_view domain, bool humanReadable, std::uint32_t maxDepth)
        : domain_(domain), humanReadable_(humanReadable),
          maxDepth_(maxDepth == 0 || maxDepth > Json::hardDepthLimit ? Json::hardDepthLimit : maxDepth) {}

    // Dates and data have no JSON form and are written as their description strings, so they read
    // back as strings.
    bool value(const Value& v, Error& error) {
        switch (v.kind()) {
        case Value::Kind::Null:
            out += "null";
            return true;
        case Value::Kind::Boolean:
            out += v.asBool() ? "true" : "false";
            return true;
        case Value::Kind::Integer:
            out += std::to_string(v.asInteger());
            return true;
        case Value::Kind::Real:
            return real(v.asReal(), error);
        case Value::Kind::String:
            return string(v.asString(), error);
        case Value::Kind::Date:
            return string(dateDescription(v.asDate()), error);
        case Value::Kind::Data:
            return string(dataDescription(v.asData()), error);
        case Value::Kind::Array:
            return array(v.asArray(), error);
        case Value::Kind::Dictionary:
            return dictionary(v.asDictionary(), error);
        }
        return false;
    }

    std::string out;

private:
    // NaN and the infinities have no JSON form and are refused.
    bool real(double d, Error& error) {
        if (!std::isfinite(d)) {
            error = makeError(domain_, Json::EUNSUPPORTED,
                              std::string("JSON serialisation not supported for ") +
                                  (std::isnan(d) ? "nan" : "inf"));
            return false;
        }
        char buf[64];
        const auto r = std::to_chars(buf, buf + sizeof buf, d);
        std::string_view text(buf, r.ptr - buf);
        out += text;
        // Keep a whole real a real when it is read back.
        if (text.find_first_of(".e") == std::string_view::npos) {
            // For example, 3.0 comes out of to_chars as "3" and gains ".0", while 1e21 comes out
            // as "1e+21" and is left as it is.
            out += ".0";
        }
        return true;
    }

    bool string(std::string_view s, Error& error) {
        if (!validUtf8(s)) {
            error = makeError(domain_, Json::EUNSUPPORTED,
                              "JSON serialisation not supported for invalid UTF-8 text");
            return false;
        }
        out += '"';
        for (std::size_t i = 0; i < s.size(); ++i) {
            const unsigned char ch = static_cast<unsigned char>(s[i]);
            switch (ch) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\b':
                out += "\\b";
                break;
            case '\t':
                out += "\\t";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\f':
                out += "\\f";
                break;
            case '\r':
                out += "\\r";
                break;
            case '/':
                // "</" would close a script element when the text is embedded in a page.
                out += (i > 0 && s[i - 1] == '<') ? "\\/" : "/";
                break;
            default:
                if (ch < 0x20) {
                    char buf[8];
                    std::snprintf(buf, sizeof buf, "\\u%04x", ch);
                    out += buf;
                } else if (ch == 0xE2 && i + 2 < s.size() && static_cast<unsigned char>(s[i + 1]) == 0x80 &&
                           (static_cast<unsigned char>(s[i + 2]) == 0xA8 ||
                            static_cast<unsigned char>(s[i + 2]) == 0xA9)) {
                    // Line and paragraph separators end a script line.
                    out += static_cast<unsigned char>(s[i + 2]) == 0xA8 ? "\\u2028" : "\\u2029";
                    // E2 80 A8 and E2 80 A9 are the UTF-8 bytes of U+2028 and U+2029. Skipping two
                    // bytes here moves past the escaped trailing bytes.
                    i += 2;
                } else {
                    out += static_cast<char>(ch);
                }
            }
        }
        out += '"';
        return true;
    }

    // Readable output puts each member on its own line, indented two spaces per nesting level;
    // compact output adds nothing.
    void indent() {
        if (humanReadable_) {
            out += '\n';
            out.append(2 * depth_, ' ');
        }
    }

    bool enter(Error& error) {
        if (++depth_ > maxDepth_) {
            error = makeError(domain_, Json::EDEPTH, "Nested too deep");
            return false;
        }
        return true;
    }

    // Depth is raised before the members, so they indent one level deeper. It is lowered before
    // the closing bracket so that "]" lines up with its parent. An empty array prints "[]" with no
    // line break.
    bool array(const Value::Array& items, Error& error) {
        if (!enter(error)) {
            return false;
        }
        out += '[';
        for (std::size_t i = 0; i < items.size(); ++i) {
            if (i != 0) {
                out += ',';
            }
            indent();
            if (!value(items[i], error)) {
                return false;
            }
        }
        --depth_;
        if (!items.empty()) {
            indent();
        }
        out += ']';
        return true;
    }

    // The dictionary keeps its keys in ascending byte order, which is also the sorted-key order.
    bool dictionary(const Value::Dictionary& entries, Error& error) {
        if (!enter(error)) {
            return false;
        }
        out += '{';
        bool first = true;
        for (const auto& [key, item] : entries) {
            if (!first) {
                out += ',';
            }
            first = false;
            indent();
            if (!string(key, error)) {
                // A key that fails UTF-8 validation reports this message in place of the string
                // error.
                error = makeError(domain_, Json::EUNSUPPORTED, "JSON object key must be string");
                return false;
            }
            out += humanReadable_ ? " : " : ":";
            Error inner;
            if (!value(item, inner)) {
                // Depth errors pass through unwrapped, so a value nested too deeply reports EDEPTH
                // at the top instead of as a chain of wrappers.
                error = inner.code == Json::EDEPTH
                            ? std::move(inner)
                            : wrap(domain_, Json::EUNSUPPORTED,
                                   "Unsupported value for key " + key + " in object", std::move(inner));
                return false;
            }
        }
        --depth_;
        if (!entries.empty()) {
            indent();
        }
        out += '}';
        return true;
    }

    std::string_view domain_;
    bool humanReadable_;
    std::uint32_t maxDepth_;
    std::uint32_t depth_ = 0;
};

} // namespace

// The strict form: the top level must be an array or an object.
std::optional<Value> Json::objectWithString(std::string_view text, Error* error) {
    return objectWithString(std::optional<std::string_view>(text), false, error);
}

std::optional<Value> Json::fragmentWithString(std::string_view text, Error* error) {
    return objectWithString(std::optional<std::string_view>(text), true, error);
}

std::optional<Value> Json::objectWithString(std::optional<std::string_view> text, bool allowScalar,
                                            Error* error) {
    Error failure;
    std::optional<Value> result;
    // An empty optional stands for missing input and gets its own error code.
    if (!text) {
        failure = makeError(domain_, EINPUT, "Input was 'nil'");
    } else {
        Reader reader(domain_, *text, maxDepth_);
        result = reader.value(failure);
        // Whitespace may follow the value, but anything else, as in "{} x", is an error even
        // though the value parsed.
        if (result && !reader.atEndAfterSpace()) {
            result.reset();
            failure = makeError(domain_, ETRAILGARBAGE, "Garbage after JSON");
        } else if (result && !allowScalar && !result->isDictionary() && !result->isArray()) {
            result.reset();
            failure = makeError(domain_, EFRAGMENT, "Valid fragment, but not JSON");
        }
    }
    // On success, *error is left untouched.
    if (!result && error) {
        *error = std::move(failure);
    }
    return result;
}

std::optional<std::string> Json::stringWithObject(const Value& value, Error* error) {
    return stringWithObject(value, false, error);
}

std::optional<std::string> Json::stringWithFragment(const Value& value, Error* error) {
    return stringWithObject(value, true, error);
}

std::optional<std::string> Json::stringWithObject(const Value& value, bool allowScalar, Error* error) {
    Error failure;
    // Without allowScalar, a bare number or string is refused before anything is written.
    if (!allowScalar && !value.isDictionary() && !value.isArray()) {
        failure = makeError(domain_, EFRAGMENT, "Not valid type for JSON");
    } else {
        Writer writer(domain_, humanReadable_, maxDepth_);
        if (writer.value(value, failure)) {
            // Moves the finished text out. On failure, the partial output is discarded with the
            // writer.
            return std::move(writer.out);
        }
    }
    if (error) {
        *error = std::move(failure);
    }
    return std::nullopt;
}

// Undoes one level of wrap by reading domain, code and userInfo back from the dictionary under
// underlyingErrorKey. Calling it again on the result walks further down the chain. Fields that are
// absent keep Error's defaults.
std::optional<Error> Json::underlyingError(const Error& error) {
    const auto it = error.userInfo.find(std::string(underlyingErrorKey));
    if (it == error.userInfo.end() || !it->second.isDictionary()) {
        return std::nullopt;
    }
    const Value& v = it->second;
    Error inner;
    if (const Value* d = v.find("domain")) {
        inner.domain = d->asString();
    }
    if (const Value* c = v.find("code")) {
        inner.code = c->asInteger();
    }
    if (const Value* u = v.find("userInfo")) {
        inner.userInfo = u->asDictionary();
    }
    return inner;
}

} // namespace vx::platform::foundation
