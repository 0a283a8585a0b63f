/*
 * Checks typed names and builds their paths: placeIn requires a single segment, joins it with one
 * slash, then refuses results outside the documents folder or in System.
 */
#include "browser/ItemName.hpp"

#include "common/FileOpertion.hpp"
#include "common/PathSafety.hpp"

namespace vx::browser {

bool ItemName::isSingleSegment(std::string_view name) {
    return !name.empty() && name != "." && name != ".." && name.size() <= kMaxBytes &&
           name.find('/') == std::string_view::npos && name.find('\0') == std::string_view::npos;
}

std::string ItemName::placeIn(const std::string& folder, std::string_view name) {
    if (!isSingleSegment(name))
        return {};
    std::string path = folder;
    if (path.empty() || path.back() != '/')
        path += '/';
    path += name;
    const std::string documents = FileOpertion::applicationDocumentsDirectory();
    if (!liesInside(documents, path))
        return {};
    // Both "…/System" and "…/System/x" are refused, but "…/Systems" passes.
    const std::string system = documents + "/System";
    if (path == system || path.starts_with(system + "/"))
        return {};
    return path;
}

} // namespace vx::browser
