/*
 * Reads the folder's entries once, sorts them by name, and tests each against a matcher built once
 * from the search text. Real, unlocked folders are then walked recursively with that matcher into
 * the same list. Cancellation is checked before each top-level entry, and progress is never
 * reported.
 */
#include "browser/jobs/NameSearch.hpp"

#include "common/CommonUtil.hpp"
#include "common/FileManagerUtil.hpp"
#include "common/FolderReader.hpp"
#include "common/PathPrimitives.hpp"
#include "common/StagingFile.hpp"
#include "platform/foundation/SearchFold.hpp"
#include "platform/foundation/WorkerThread.hpp"

#include <algorithm>

namespace vx::browser {

namespace {

// Both names match in any letter case, and staging entries are recognised through the open
// folder's descriptor.
bool isSkipped(const FolderReader& folder, const std::string& name) {
    return equalsIgnoringCase(name, ".DS_Store") || equalsIgnoringCase(name, "__MACOSX") ||
           StagingFile::isOwn(folder.fd(), name);
}

} // namespace

NameSearch::Matcher NameSearch::matcher(const std::string& text) {
    return [needle = platform::foundation::searchFolded(text)](const std::string& name) {
        return platform::foundation::searchFolded(name).indexOf(needle) >= 0;
    };
}

std::vector<std::string> NameSearch::run(platform::foundation::WorkerThread& worker, JobProgress&) const {
    std::vector<std::string> matches;
    std::vector<FolderReader::Entry> entries;
    const FolderReader folder(folder_);
    folder.entries(entries);
    // Folder reads come in no fixed order; the listing's plain name order keeps results stable.
    std::sort(entries.begin(), entries.end(),
              [](const FolderReader::Entry& a, const FolderReader::Entry& b) { return a.name < b.name; });
    const auto matchesName = matcher(text_);
    for (const auto& entry : entries) {
        if (worker.isCancelled())
            break;
        // An empty hidden name hides nothing rather than matching an empty entry name.
        if ((!hidden_.empty() && entry.name == hidden_) || isSkipped(folder, entry.name))
            continue;
        const std::string full = appendPathComponent(folder_, entry.name);
        // A matching folder is listed before anything matching inside it, and a locked folder may
        // be listed but is not entered.
        if (matchesName(entry.name))
            matches.push_back(full);
        // Only a folder itself is walked: a link is an item, never followed.
        if (entry.isFolder() && !FileManagerUtil::isPasswordFile(full))
            CommonUtil::filesMatchInFolder(full, matches, true, matchesName, true);
    }
    return matches;
}

} // namespace vx::browser
