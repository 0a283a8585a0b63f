#include "platform/foundation/StringTable.hpp"

#include "platform/foundation/ApplicationHome.hpp"
#include "platform/foundation/AsciiText.hpp"
#include "platform/foundation/FileStream.hpp"
#include "platform/foundation/Log.hpp"

#include <cstdint>
#include <mutex>
#include <vector>

namespace vx::platform::foundation {
namespace {

std::string utf16ToUtf8(std::string_view bytes, bool bigEndian) {
    std::string out;
    out.reserve(bytes.size() / 2);
    auto unit = [&](size_t i) -> char16_t {
        auto b0 = static_cast<std::uint8_t>(bytes[i]), b1 = static_cast<std::uint8_t>(bytes[i + 1]);
        return static_cast<char16_t>(bigEndian ? (b0 << 8 | b1) : (b1 << 8 | b0));
    };
    // A trailing odd byte is ignored.
    size_t n = bytes.size() / 2;
    for (size_t i = 0; i < n; ++i) {
        char32_t c = unit(i * 2);
        // A high surrogate followed by a low one combines: D83D DE00 gives 0x10000 + (0x3D << 10)
        // + 0x200 = 0x1F600. An unpaired half is passed to appendUtf8 as it is.
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < n) {
            char32_t low = unit((i + 1) * 2);
            if (low >= 0xDC00 && low <= 0xDFFF) {
                c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
                ++i;
            }
        }
        appendUtf8(out, c);
    }
    return out;
}

// The table's text as UTF-8, decided by the byte-order mark; without one, UTF-16 is recognised by
// the zero bytes of ASCII text, as tables saved by some editors carry no mark.
std::string decode(std::string_view bytes) {
    auto starts = [&](std::string_view mark) { return bytes.substr(0, mark.size()) == mark; };
    if (starts("\xEF\xBB\xBF"))
        return std::string(bytes.substr(3));
    if (starts("\xFF\xFE"))
        return utf16ToUtf8(bytes.substr(2), false);
    if (starts("\xFE\xFF"))
        return utf16ToUtf8(bytes.substr(2), true);
    // An even-length text whose first character is ASCII gives itself away: "a" as 61 00 reads as
    // little-endian, as 00 61 as big-endian. A text whose first two bytes are both nonzero falls
    // through unchanged.
    if (bytes.size() >= 2 && bytes.size() % 2 == 0) {
        if (bytes[0] != 0 && bytes[1] == 0)
            return utf16ToUtf8(bytes, false);
        if (bytes[0] == 0 && bytes[1] != 0)
            return utf16ToUtf8(bytes, true);
    }
    return std::string(bytes);
}

class Parser {
public:
    explicit Parser(std::string_view text) : text_(text) {}

    // Reads entries until only white space and comments remain. Any error ends the whole parse,
    // and entries already read stay in out.
    bool parse(std::map<std::string, std::string, std::less<>>& out) {
        for (;;) {
            if (!skipSpaceAndComments())
                return false;
            if (pos_ >= text_.size())
                return true;
            std::string key, value;
            if (!token(key))
                return false;
            if (!skipSpaceAndComments())
                return false;
            if (peek() == ';') {
                ++pos_;
                // "key;" alone maps the key to itself.
                out[key] = key;
                continue;
            }
            if (peek() != '=')
                return fail("expected '=' or ';' after a key");
            ++pos_;
            if (!skipSpaceAndComments() || !token(value) || !skipSpaceAndComments())
                return false;
            if (peek() != ';')
                return fail("expected ';' after a value");
            ++pos_;
            // A repeated key keeps its last value.
            out[key] = std::move(value);
        }
    }

    std::string error() const { return error_ + " at line " + std::to_string(line()); }

private:
    char peek() const { return pos_ < text_.size() ? text_[pos_] : '\0'; }

    // Counted on demand, only for the error message, from the newlines before pos_.
    int line() const {
        int n = 1;
        for (size_t i = 0; i < pos_ && i < text_.size(); ++i)
            n += text_[i] == '\n';
        return n;
    }

    bool fail(std::string why) {
        error_ = std::move(why);
        return false;
    }

    bool skipSpaceAndComments() {
        while (pos_ < text_.size()) {
            char c = text_[pos_];
            if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v') {
                ++pos_;
            } else if (text_.substr(pos_, 2) == "//") {
                // A line comment with no newline after it runs to the end of the text.
                size_t end = text_.find('\n', pos_);
                pos_ = end == std::string_view::npos ? text_.size() : end + 1;
            } else if (text_.substr(pos_, 2) == "/*") {
                size_t end = text_.find("*/", pos_ + 2);
                if (end == std::string_view::npos)
                    return fail("unterminated comment");
                pos_ = end + 2;
            } else {
                break;
            }
        }
        return true;
    }

    // The characters allowed in an unquoted token; anything else, such as "=" or ";", ends it.
    static bool isBare(char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
               std::string_view("_$+/:.-").find(c) != std::string_view::npos;
    }

    bool token(std::string& out) {
        if (peek() == '"')
            return quoted(out);
        size_t start = pos_;
        while (pos_ < text_.size() && isBare(text_[pos_]))
            ++pos_;
        if (pos_ == start)
            return fail(pos_ < text_.size() ? "unexpected character" : "unexpected end of file");
        out = std::string(text_.substr(start, pos_ - start));
        return true;
    }

    bool hexDigits(size_t count, char32_t& value) {
        value = 0;
        for (size_t i = 0; i < count; ++i, ++pos_) {
            char c = peek();
            int digit = c >= '0' && c <= '9'   ? c - '0'
                        : c >= 'a' && c <= 'f' ? c - 'a' + 10
                        : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                               : -1;
            if (digit < 0)
                return fail("bad \\U escape");
            value = value * 16 + static_cast<char32_t>(digit);
        }
        return true;
    }

    bool quoted(std::string& out) {
        ++pos_; // opening quote
        out.clear();
        // A high-surrogate escape waiting for its low half. Any other character, the closing
        // quote, or a second high half first writes U+FFFD for it.
        char32_t pendingHigh = 0;
        auto flushHigh = [&] {
            if (pendingHigh)
                appendUtf8(out, 0xFFFD);
            pendingHigh = 0;
        };
        while (pos_ < text_.size()) {
            char c = text_[pos_++];
            if (c == '"') {
                flushHigh();
                return true;
            }
            if (c != '\\') {
                flushHigh();
                out += c;
                continue;
            }
            // A backslash as the last byte ends in the unterminated-string failure.
            if (pos_ >= text_.size())
                break;
            char e = text_[pos_++];
            if (e == 'U' || e == 'u') {
                char32_t unit = 0;
                if (!hexDigits(4, unit))
                    return false;
                // Characters beyond the basic plane arrive as two escaped UTF-16 halves.
                if (unit >= 0xD800 && unit <= 0xDBFF) {
                    flushHigh();
                    pendingHigh = unit;
                } else if (unit >= 0xDC00 && unit <= 0xDFFF && pendingHigh) {
                    appendUtf8(out, 0x10000 + ((pendingHigh - 0xD800) << 10) + (unit - 0xDC00));
                    pendingHigh = 0;
                } else {
                    flushHigh();
                    appendUtf8(out, unit);
                }
                continue;
            }
            flushHigh();
            switch (e) {
            case 'n':
                out += '\n';
                break;
            case 't':
                out += '\t';
                break;
            case 'r':
                out += '\r';
                break;
            case '0':
                out += '\0';
                break;
            default: // \" \\ \' and any other escaped character stand for themselves
                out += e;
                break;
            }
        }
        return fail("unterminated string");
    }

    std::string_view text_;
    size_t pos_ = 0;
    std::string error_;
};

// gCache maps a table's path to its parsed table, or to nullopt when loading failed. A missing
// file is therefore tried, and warned about, once until clearCache.
std::mutex gCacheMutex;
std::map<std::string, std::optional<StringTable>, std::less<>> gCache;
// Every key that localized() answered with the key itself; clearCache leaves this set alone.
std::set<std::string> gMissed;
} // namespace

std::optional<StringTable> StringTable::parse(std::string_view bytes, std::string* error) {
    // The parser only views text, so text must outlive the parse.
    std::string text = decode(bytes);
    StringTable table;
    Parser parser(text);
    if (!parser.parse(table.entries_)) {
        if (error)
            *error = parser.error();
        return std::nullopt;
    }
    return table;
}

std::optional<StringTable> StringTable::load(const std::filesystem::path& path, std::string* error) {
    InputFile in(path, std::ios::binary);
    if (!in) {
        if (error)
            *error = "cannot open " + path.string();
        return std::nullopt;
    }
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::string why;
    auto table = parse(bytes, &why);
    // A parse error is prefixed with the path; the parser's message already names the line.
    if (!table && error)
        *error = path.string() + ": " + why;
    return table;
}

std::optional<std::string> StringTable::lookup(std::string_view key) const {
    auto it = entries_.find(key);
    if (it == entries_.end())
        return std::nullopt;
    return it->second;
}

std::string StringTable::localized(std::string_view key, std::string_view table) {
    std::filesystem::path path =
        ApplicationHome::resources() / "en.lproj" / (std::string(table) + ".strings");
    // The lock is held across the load, so two threads asking for the same table never both read
    // it, and the cache and gMissed change together.
    std::lock_guard lock(gCacheMutex);
    auto it = gCache.find(path.string());
    if (it == gCache.end()) {
        std::string error;
        auto loaded = load(path, &error);
        if (!loaded)
            log(LogLevel::Warning, "string table unavailable: " + error);
        it = gCache.emplace(path.string(), std::move(loaded)).first;
    }
    // A table that failed to load and a key that is absent both answer the key itself and add it
    // to gMissed.
    if (it->second) {
        if (auto text = it->second->lookup(key))
            return *text;
    }
    gMissed.emplace(key);
    return std::string(key);
}

std::set<std::string> StringTable::missedKeys() {
    std::lock_guard lock(gCacheMutex);
    return gMissed;
}

void StringTable::clearCache() {
    std::lock_guard lock(gCacheMutex);
    // Only the tables are dropped: the next localized() reloads them from disk, while gMissed
    // keeps its keys.
    gCache.clear();
}

} // namespace vx::platform::foundation
