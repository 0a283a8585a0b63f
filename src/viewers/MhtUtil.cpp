/*
 * Reads a saved web archive file whole at construction, decodes it to text and picks out the
 * multipart boundary, then, from the first body part, the charset, transfer encoding, content
 * location and page title. Each value is found as the text between an opening and a closing marker
 * by small case-insensitive search helpers. The first marker that is missing ends the search, so
 * the fields after it stay empty. A separate static helper turns hexadecimal text into bytes.
 */
#include "viewers/MhtUtil.hpp"

#include "common/EncodingUtil.hpp"
#include "common/StringUtil.hpp"
#include "platform/foundation/FileStream.hpp"

#include <algorithm>
#include <cctype>
#include <iterator>
#include <optional>

namespace vx {

namespace {

constexpr std::size_t npos = std::string_view::npos;

// Case-insensitive search starting at `from`, comparing bytes through tolower on unsigned char. An
// empty needle, a start past the end or no match gives npos.
std::size_t findIgnoringCase(std::string_view text, std::string_view needle, std::size_t from = 0) {
    if (needle.empty() || from > text.size())
        return npos;
    auto same = [](char a, char b) {
        return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
    };
    auto at = std::search(text.begin() + from, text.end(), needle.begin(), needle.end(), same);
    return at == text.end() ? npos : static_cast<std::size_t>(at - text.begin());
}

// A half-open range [begin, end) in the searched text; begin set to npos means the markers were
// not found.
struct Span {
    std::size_t begin = npos;
    std::size_t end = npos;
    bool found() const { return begin != npos; }
};

// The text between the first `prev` and the next `end` after it, letter case ignored.
Span between(std::string_view text, std::string_view prev, std::string_view end) {
    const std::size_t start = findIgnoringCase(text, prev);
    if (start == npos)
        return {};
    const std::size_t begin = start + prev.size();
    const std::size_t stop = findIgnoringCase(text, end, begin);
    if (stop == npos)
        return {};
    return {begin, stop};
}

std::string betweenText(std::string_view text, std::string_view prev, std::string_view end) {
    const Span span = between(text, prev, end);
    return span.found() ? std::string(text.substr(span.begin, span.end - span.begin)) : std::string();
}

// Cuts at every occurrence of `separator`, so n separators give n + 1 pieces, empty ones kept:
// "aXbX" split on "X" gives "a", "b", "". The separator must not be empty; decodeData splits only
// after checking that the boundary has text.
std::vector<std::string_view> split(std::string_view text, std::string_view separator) {
    std::vector<std::string_view> pieces;
    std::size_t from = 0;
    for (std::size_t at = text.find(separator); at != npos; at = text.find(separator, from)) {
        pieces.push_back(text.substr(from, at - from));
        from = at + separator.size();
    }
    pieces.push_back(text.substr(from));
    return pieces;
}

} // namespace

MhtUtil::MhtUtil(const std::string& url) : url_(url) {
    // A file that does not open leaves data_ empty; decoding still runs and then finds nothing.
    platform::foundation::InputFile in(url_, std::ios::binary);
    if (in)
        data_.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    decodeData();
}

bool MhtUtil::decodeData() {
    // When the bytes cannot be decoded, nothing is looked for.
    const std::optional<std::string> decoded =
        EncodingUtil::decodeBytes(data_, EncodingUtil::getEncodingPath(url_));
    if (!decoded)
        return true;
    const std::string_view text = *decoded;

    boundary_ = betweenText(text, "boundary=\"", "\"");
    if (boundary_.empty())
        return true;
    // The boundary's own declaration is the first cut, so the first body part is the third piece.
    const std::vector<std::string_view> pieces = split(text, boundary_);
    if (pieces.size() <= 2)
        return true;
    const std::string_view part = pieces[2];

    charset_ = betweenText(part, "charset=\"", "\"");
    transferEncoding_ = getCodeMethodString(part);

    const Span location = between(part, "Content-Location:", "\n");
    if (!location.found())
        return true;
    location_ = StringUtil::trim(part.substr(location.begin, location.end - location.begin));
    // The rest begins two characters past the index of the line's newline; a part that ends sooner
    // stops the search here.
    const std::size_t restStart = location.end + 2;
    if (restStart > part.size())
        return true;
    const std::string_view rest = part.substr(restStart);

    // The title is looked for only after an encoded word delimited by =? and ?=. The body is
    // whatever follows that ?=, trimmed.
    const Span encodedWord = between(rest, "=?", "?=");
    if (!encodedWord.found())
        return true;
    const std::size_t afterWord = encodedWord.end + 2;
    const std::string body = StringUtil::trim(rest.substr(std::min(afterWord, rest.size())));
    std::string title = betweenText(body, "<title>", "</title>");
    title.erase(std::remove(title.begin(), title.end(), '='), title.end());
    title_ = title;
    return true;
}

std::string MhtUtil::getCodeMethodString(std::string_view part) {
    return StringUtil::trim(betweenText(part, "Content-Transfer-Encoding:", "\n"));
}

MhtUtil::Bytes MhtUtil::dataFromHexString(std::string_view hex) {
    Bytes bytes;
    // "0aFF" gives 0x0a, 0xff, and "0a1" gives only 0x0a. In "1g" the g ends the number at 1, and
    // "g1" stops at once, giving 0.
    for (std::size_t at = 0; at + 2 <= hex.size(); at += 2) {
        unsigned value = 0;
        for (char c : hex.substr(at, 2)) {
            const int digit = std::isdigit(static_cast<unsigned char>(c))
                                  ? c - '0'
                                  : (std::isxdigit(static_cast<unsigned char>(c))
                                         ? std::tolower(static_cast<unsigned char>(c)) - 'a' + 10
                                         : -1);
            if (digit < 0)
                break; // the number ends at the first character that is not a digit
            value = value * 16 + static_cast<unsigned>(digit);
        }
        bytes.push_back(static_cast<std::uint8_t>(value & 0xff));
    }
    return bytes;
}

} // namespace vx
