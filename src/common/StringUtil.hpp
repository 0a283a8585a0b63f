#pragma once

#include <cstddef>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vx {

// Search options, bit for bit the platform's: combine with |.
enum StringSearchOption : unsigned {
    CaseInsensitiveSearch = 1,
    LiteralSearch = 2,
    BackwardsSearch = 4,
    AnchoredSearch = 8,
};

// A span of UTF-16 code units; `location` is NotFound when nothing was found.
struct StringRange {
    static constexpr std::size_t NotFound = std::numeric_limits<std::size_t>::max();
    std::size_t location = NotFound;
    std::size_t length = 0;

    bool found() const { return location != NotFound; }
    friend bool operator==(const StringRange&, const StringRange&) = default;
};

// Text helpers shared by every subsystem. Texts are UTF-8; positions, lengths and ranges count
// UTF-16 code units, as the stored formats and callers expect.
class StringUtil {
public:
    // Marker cutting. Absent markers give the empty text.
    static std::string subString(std::string_view text, std::string_view prevStr, unsigned options);
    static std::string subString(std::string_view text, std::string_view prevStr, unsigned options,
                                 StringRange searchRange);
    static std::string subString(std::string_view text, std::string_view prevStr, std::string_view endStr,
                                 unsigned options);
    static std::string subString(std::string_view text, std::string_view prevStr, std::string_view endStr,
                                 unsigned options, StringRange searchRange);
    static StringRange subStringRange(std::string_view text, std::string_view prevStr,
                                      std::string_view endStr, unsigned options);
    // Ends at a freshly made identifier, which in practice never occurs: always not found.
    static StringRange subStringRange(std::string_view text, std::string_view prevStr, unsigned options);
    static std::string subStringPrev(std::string_view text, std::string_view prevStr, unsigned options);
    static std::string getDataBetweenFromString(std::string_view text, std::string_view leftString,
                                                std::string_view rightString);

    // Entity and escape handling.
    static std::string decodeUrl(std::string_view text);
    static std::string encodeUrl(std::string_view text);
    static std::string jsonCharFilter(std::string_view text);
    static std::string trimLine(std::string_view text);
    static std::string specialURL(std::string_view text);
    static std::string urlencode(std::string_view text);
    static std::string trimHtml(std::string_view text);
    static std::string parseUnicode(std::string_view text);
    static std::string parseHexUrl(std::string_view text);
    static std::string parseHexUrl(std::string_view text, std::string_view flag, std::size_t flagLen);

    static std::string isEmptyWhenNull(const std::optional<std::string>& text);
    static std::string isEmptyWhenNull(const char* text);
    static std::string stringWithUUID();

    // Trimming at both ends.
    static std::string trim(std::string_view text);
    static std::string trim(std::string_view text, std::string_view characters);
    static std::string trimNewLine(std::string_view text);
    static std::string trimWhiteAndIllegal(std::string_view text);
    static std::string trimWhiteAndIllegalAll(std::string_view text);

    // Case-insensitive membership in a list of texts.
    static bool containsString(const std::vector<std::string>& array, std::string_view text);
    static std::size_t containsStringIndex(const std::vector<std::string>& array, std::string_view text);
};

} // namespace vx
