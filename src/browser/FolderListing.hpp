#pragma once

#include "browser/ListingOrder.hpp"
#include "common/FileKindTable.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vx::browser {

// What one listing is made from; a plain value so that a worker thread can build it.
struct ListingRequest {
    std::string folder;                                  // full path of the shown folder
    bool topLevel = false;                               // the documents folder itself
    std::optional<FileKindTable> filter;                 // lower-case extensions of files to show; none: all
    std::optional<std::vector<std::string>> searchArray; // search results shown instead of the folder
    std::int32_t displayType = DisplayByName;
    bool ascending = true;
};

struct ListingResult {
    Listing listing;
    std::int32_t count = 0; // the items listed, for the title
};

class FolderListing {
public:
    // The private working folder, never listed at the top level.
    static constexpr std::string_view kSystemFolder = "System";

    // The names directly inside the folder (folders always, files through the filter), without
    // "System" at the top level and without ".DS_Store" and "__MACOSX"; empty when it cannot be read.
    // Entries are read without following links: a linked folder is an item, never descended into.
    static std::vector<std::string> itemNames(const ListingRequest& request);
    // The full listing: items (or the search results) ordered into sections.
    static ListingResult build(const ListingRequest& request, const KindTables& kinds);
};

} // namespace vx::browser
