/*
 * Answers a viewer's back and forward questions over a listing's sections of paths, passing over
 * folders. PlayUtil gives the neighbouring row. When that row is a folder, previousFile or
 * nextFile scans on for the nearest file. The current position is an optional index path, and a
 * missing one counts as the first row. The step methods write the new position back, or reset it
 * when no file is left. Index paths are converted between the listing's form and PlayUtil's form
 * on each call.
 */
#include "browser/PreviewNavigator.hpp"

#include "browser/FileManagerBaseController.hpp"
#include "common/CommonUtil.hpp"
#include "common/PlayUtil.hpp"
#include "platform/foundation/AsciiText.hpp"

namespace vx::browser {

namespace {

// The brace order is row then section here and section then row in fromPlay. Negative parts clamp
// to 0 because the play index is unsigned: row -1 in section 2 becomes row 0 of section 2.
vx::IndexPath toPlay(const platform::ui::IndexPath& path) {
    return {static_cast<std::size_t>(std::max(path.row, 0)),
            static_cast<std::size_t>(std::max(path.section, 0))};
}

platform::ui::IndexPath fromPlay(const vx::IndexPath& path) {
    return {static_cast<int>(path.section), static_cast<int>(path.row)};
}

} // namespace

// Both the lowercased-extension test and the folder check are needed, so a folder named like
// "x.jpg" is left out.
std::vector<std::string> PreviewNavigator::fileNames(const FileKindTable& filter) const {
    std::vector<std::string> names;
    for (const auto& section : listing_.sectionsArray())
        for (const auto& item : section)
            if (filter.contains(platform::foundation::lowerAscii(CommonUtil::getFileExtension(item))) &&
                !FileManagerBaseController::isDirectory(item))
                names.push_back(CommonUtil::getFileName(item));
    return names;
}

bool PreviewNavigator::isFolder(const IndexPath& indexPath) const {
    const auto item = listing_.getItem(indexPath);
    return item && FileManagerBaseController::isDirectory(*item);
}

// Steps back one row at a time and returns the first non-folder item. From row 0 it jumps to the
// last row of the nearest non-empty earlier section: from (2,0) with section 1 empty it goes to
// section 0's last row.
std::optional<PreviewNavigator::IndexPath> PreviewNavigator::previousFile(const IndexPath& indexPath) const {
    const auto& sections = listing_.sectionsArray();
    IndexPath at = indexPath;
    // The starting row itself is never tested. The walk ends once (0,0) has been tested, giving
    // nullopt if no file was found.
    while (!(at.section == 0 && at.row == 0)) {
        if (at.row > 0) {
            --at.row;
        } else {
            int section = at.section - 1;
            while (section >= 0 && sections[static_cast<std::size_t>(section)].empty())
                --section;
            if (section < 0)
                return std::nullopt;
            at = {section, static_cast<int>(sections[static_cast<std::size_t>(section)].size()) - 1};
        }
        if (const auto item = listing_.getItem(at); item && !FileManagerBaseController::isDirectory(*item))
            return at;
    }
    return std::nullopt;
}

// The mirror of previousFile. Stepping past the last row of the last non-empty section, or
// starting in a section out of range, gives nullopt.
std::optional<PreviewNavigator::IndexPath> PreviewNavigator::nextFile(const IndexPath& indexPath) const {
    const auto& sections = listing_.sectionsArray();
    IndexPath at = indexPath;
    while (true) {
        if (at.section < 0 || static_cast<std::size_t>(at.section) >= sections.size())
            return std::nullopt;
        const auto rows = static_cast<int>(sections[static_cast<std::size_t>(at.section)].size());
        if (at.row + 1 < rows) {
            ++at.row;
        } else {
            std::size_t section = static_cast<std::size_t>(at.section) + 1;
            while (section < sections.size() && sections[section].empty())
                ++section;
            if (section >= sections.size())
                return std::nullopt;
            at = {static_cast<int>(section), 0};
        }
        if (const auto item = listing_.getItem(at); item && !FileManagerBaseController::isDirectory(*item))
            return at;
    }
}

// The first row and an empty listing cannot go back. A PlayUtil answer equal to the current row,
// or one pointing at no item, means there is no previous row. A previous folder allows going back
// only if some file lies before the current row.
bool PreviewNavigator::isCanGoBack(const std::optional<IndexPath>& current) {
    const auto& sections = listing_.sectionsArray();
    const IndexPath at = current.value_or(IndexPath{0, 0});
    if (sections.empty() || (at.section == 0 && at.row == 0))
        return false;
    const auto previous = PlayUtil::getPrevIndexPath(toPlay(at), sections);
    if (!previous || fromPlay(*previous) == at)
        return false;
    if (!listing_.getItem(fromPlay(*previous)))
        return false;
    return !isFolder(fromPlay(*previous)) || previousFile(at).has_value();
}

bool PreviewNavigator::isCanGoForward(const std::optional<IndexPath>& current) {
    const auto& sections = listing_.sectionsArray();
    const IndexPath at = current.value_or(IndexPath{0, 0});
    if (sections.empty())
        return false;
    const int lastSection = static_cast<int>(sections.size()) - 1;
    // At or past the last row of the last section there is nothing ahead, so PlayUtil is not
    // asked.
    if (at.section >= lastSection && at.row >= static_cast<int>(sections.back().size()) - 1)
        return false;
    const auto next = PlayUtil::getNextIndexPath(toPlay(at), sections);
    if (!next || fromPlay(*next) == at || !listing_.getItem(fromPlay(*next)))
        return false;
    return !isFolder(fromPlay(*next)) || nextFile(at).has_value();
}

// Tracing back from (1,0): if (0,3) is a folder, previousFile gives file (0,2), `current` becomes
// (0,2), and that item's path is returned. When PlayUtil returns the same row, `current` is kept.
// When there is no previous row or no earlier file, it is reset.
std::optional<std::string> PreviewNavigator::webViewPreviewBack(std::optional<IndexPath>& current) {
    const IndexPath at = current.value_or(IndexPath{0, 0});
    const auto previous = PlayUtil::getPrevIndexPath(toPlay(at), listing_.sectionsArray());
    if (!previous) {
        current.reset();
        return std::nullopt;
    }
    std::optional<IndexPath> n = fromPlay(*previous);
    if (*n == at)
        return std::nullopt;
    if (isFolder(*n))
        n = previousFile(at);
    if (!n) {
        current.reset();
        return std::nullopt;
    }
    current = n;
    return listing_.getItem(*n);
}

// Unlike going back, a missing next row from PlayUtil keeps `current` as it is. Only a folder with
// no file after it resets `current`.
std::optional<std::string> PreviewNavigator::webViewPreviewForward(std::optional<IndexPath>& current) {
    const IndexPath at = current.value_or(IndexPath{0, 0});
    const auto next = PlayUtil::getNextIndexPath(toPlay(at), listing_.sectionsArray());
    if (!next)
        return std::nullopt;
    std::optional<IndexPath> n = fromPlay(*next);
    if (isFolder(*n))
        n = nextFile(at);
    if (!n) {
        current.reset();
        return std::nullopt;
    }
    current = n;
    return listing_.getItem(*n);
}

// Linear search for an exact path match. With duplicate paths, the first in listing order wins.
std::optional<PreviewNavigator::IndexPath> PreviewNavigator::indexPathOfItem(const std::string& path) const {
    const auto& sections = listing_.sectionsArray();
    for (std::size_t s = 0; s < sections.size(); ++s)
        for (std::size_t r = 0; r < sections[s].size(); ++r)
            if (sections[s][r] == path)
                return IndexPath{static_cast<int>(s), static_cast<int>(r)};
    return std::nullopt;
}

} // namespace vx::browser
