/*
 * Builds a listing from a plain request, so it can run on a worker thread. Search results are used
 * as they are; otherwise each name read from the folder is joined to the folder path. ListingOrder
 * then orders the paths into sections.
 */
#include "browser/FolderListing.hpp"

#include "common/CommonUtil.hpp"
#include "common/FileManagerUtil.hpp"
#include "common/FolderReader.hpp"

#include <algorithm>
#include <limits>

namespace vx::browser {

std::vector<std::string> FolderListing::itemNames(const ListingRequest& request) {
    std::vector<std::string> names;
    // An absent filter is passed as a null pointer, which lists every file.
    CommonUtil::filesnameInCurrentFolder(request.folder, names, true,
                                         request.filter ? &*request.filter : nullptr);
    // Removes only entries named exactly "System", and only at the top level.
    if (request.topLevel)
        std::erase(names, std::string(kSystemFolder));
    FileManagerUtil::ignoreFile(request.folder, names);
    return names;
}

ListingResult FolderListing::build(const ListingRequest& request, const KindTables& kinds) {
    std::vector<std::string> paths;
    // Search results bypass the filter and the System and ignore rules entirely.
    if (request.searchArray) {
        paths = *request.searchArray;
    } else {
        for (const auto& name : itemNames(request))
            paths.push_back(appendPathComponent(request.folder, name));
    }
    ListingResult result;
    // Taken before the paths are moved away, and capped at INT32_MAX - 1 so the narrowing cast
    // cannot overflow; 3 paths give 3.
    result.count = static_cast<std::int32_t>(
        std::min<std::size_t>(paths.size(), std::numeric_limits<std::int32_t>::max() - 1));
    result.listing = ListingOrder::order(request.displayType, std::move(paths), request.ascending, kinds);
    return result;
}

} // namespace vx::browser
