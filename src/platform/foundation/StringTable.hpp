#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace vx::platform::foundation {

// A ".strings" table: `"key" = "value";` entries (a lone `"key";` maps the key to itself), in
// UTF-8 or in UTF-16 with a byte-order mark, with /* */ and // comments and the escapes \" \\ \n
// \t \r \0 and \UXXXX. Keys and values may also be bare words of letters, digits and _$+/:.-
class StringTable {
public:
    // nullopt, with the reason and line in `error`, when the file cannot be read or parsed.
    static std::optional<StringTable> load(const std::filesystem::path& path, std::string* error = nullptr);
    static std::optional<StringTable> parse(std::string_view bytes, std::string* error = nullptr);

    std::optional<std::string> lookup(std::string_view key) const;
    const std::map<std::string, std::string, std::less<>>& entries() const { return entries_; }

    // The text for `key` in resources/en.lproj/<table>.strings, or the key itself when the table
    // or the key is missing. Tables are read once and kept.
    static std::string localized(std::string_view key, std::string_view table = "Localizable");

    // Forgets the kept tables (after the resources folder changes).
    static void clearCache();
    // The keys `localized` was asked for and answered with the key itself, since it started: a key
    // that reaches the screen this way shows a name meant for the code.
    static std::set<std::string> missedKeys();

private:
    std::map<std::string, std::string, std::less<>> entries_;
};

inline std::string localizedString(std::string_view key) {
    return StringTable::localized(key);
}

} // namespace vx::platform::foundation
