#pragma once

#include "common/FileKindTable.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vx::browser {

// Order kinds of a folder listing, as stored under the order setting.
enum DisplayType : std::int32_t {
    DisplayByName = 0,
    DisplayByDate = 1,
    DisplayByType = 2,
    DisplayBySize = 3
};

// A listing: sections of full item paths in display order, with one title per section (also the
// table's index), or no titles at all for the date and size orders.
struct Listing {
    std::vector<std::vector<std::string>> sections;
    std::optional<std::vector<std::string>> collation;

    std::size_t itemCount() const;
    bool operator==(const Listing&) const = default;
};

// The extension tables of the type order: lower-case extensions, only the keys count.
struct KindTables {
    FileKindTable imageTypes;
    FileKindTable mediaTypes;
    FileKindTable docsTypes;

    static KindTables initTypes();
};

// Every order is total: items whose keys are equal keep the order of their full paths (plain
// byte comparison, ascending), so a listing never jumps between reloads.
class ListingOrder {
public:
    // "A".."Z" then "#"; items filed by the first letter of their name (a Chinese ideograph by its
    // reading's initial), sorted by the full path text, case-sensitive. Empty sections are dropped.
    static Listing loadNameOrderSection(std::vector<std::string> paths, bool ascending);
    // One untitled section by creation date; an item whose date cannot be read counts as the oldest.
    static Listing loadDateSection(std::vector<std::string> paths, bool ascending);
    // One untitled section by size.
    static Listing loadFileSizeSection(std::vector<std::string> paths, bool ascending);
    // Folders, documents, media, images, the rest, titled with the localised "Dir", "Docs",
    // "Media", "Img" and "#"; inside a section by extension, then by name, both ignoring case.
    static Listing loadTypeSection(std::vector<std::string> paths, bool ascending, const KindTables& kinds);

    // The order of `displayType`: 3 size, 2 type, 1 date, anything else name.
    static Listing order(std::int32_t displayType, std::vector<std::string> paths, bool ascending,
                         const KindTables& kinds);

    // The type section of one item (0 folder .. 4 other); folders by lstat, never through a link.
    static int typeSection(const std::string& path, const KindTables& kinds);
};

} // namespace vx::browser
