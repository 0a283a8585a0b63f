#include "browser/jobs/NameSearch.hpp"

#include "common/CommonUtil.hpp"
#include "common/FileManagerUtil.hpp"
#include "common/FolderReader.hpp"
#include "common/PathPrimitives.hpp"
#include "platform/foundation/IcuUtf8.hpp"
#include "platform/foundation/WorkerThread.hpp"

#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <algorithm>

namespace vx::browser {

namespace {

// Case-folded, with every accent taken off, so that "é" and "E" compare as "e".
icu::UnicodeString foldForSearch(const std::string& text) {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfd = icu::Normalizer2::getNFDInstance(status);
    icu::UnicodeString source = icu::UnicodeString::fromUTF8(text);
    // Into a string of ours: the one-argument normalize() builds its result inline (see IcuUtf8.hpp).
    icu::UnicodeString decomposed = platform::foundation::emptyUnicodeString();
    if (U_SUCCESS(status))
        nfd->normalize(source, decomposed, status);
    if (U_FAILURE(status))
        decomposed = source;
    icu::UnicodeString bare = platform::foundation::emptyUnicodeString();
    for (int32_t i = 0; i < decomposed.length();) {
        const UChar32 c = decomposed.char32At(i);
        if (u_charType(c) != U_NON_SPACING_MARK)
            bare.append(c);
        i += U16_LENGTH(c);
    }
    return bare.foldCase();
}

bool isSkippedName(const std::string& name) {
    return equalsIgnoringCase(name, ".DS_Store") || equalsIgnoringCase(name, "__MACOSX");
}

} // namespace

NameSearch::Matcher NameSearch::matcher(const std::string& text) {
    return [needle = foldForSearch(text)](const std::string& name) {
        return foldForSearch(name).indexOf(needle) >= 0;
    };
}

std::vector<std::string> NameSearch::run(platform::foundation::WorkerThread& worker, JobProgress&) const {
    std::vector<std::string> matches;
    std::vector<FolderReader::Entry> entries;
    FolderReader(folder_).entries(entries);
    // Folder reads come in no fixed order; the listing's plain name order keeps results stable.
    std::sort(entries.begin(), entries.end(),
              [](const FolderReader::Entry& a, const FolderReader::Entry& b) { return a.name < b.name; });
    const auto matchesName = matcher(text_);
    for (const auto& entry : entries) {
        if (worker.isCancelled())
            break;
        if ((!hidden_.empty() && entry.name == hidden_) || isSkippedName(entry.name))
            continue;
        const std::string full = appendPathComponent(folder_, entry.name);
        if (matchesName(entry.name))
            matches.push_back(full);
        // Only a folder itself is walked: a link is an item, never followed.
        if (entry.isFolder() && !FileManagerUtil::isPasswordFile(full))
            CommonUtil::filesMatchInFolder(full, matches, true, matchesName, true);
    }
    return matches;
}

} // namespace vx::browser
