#include "browser/FileManagerController.hpp"

#include "common/FileManagerUtil.hpp"
#include "common/FolderReader.hpp"
#include "platform/foundation/IcuUtf8.hpp"
#include "platform/foundation/WorkerThread.hpp"
#include "platform/ui/Application.hpp"

#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <algorithm>

namespace vx::browser {

namespace ui = platform::ui;
using platform::foundation::WorkerThread;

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

CommonUtil::NamePredicate FileManagerController::getMatchPredicate(const std::string& text) {
    return [needle = foldForSearch(text)](const std::string& name) {
        return foldForSearch(name).indexOf(needle) >= 0;
    };
}

std::string FileManagerController::searchText() const {
    return searchText_;
}

bool FileManagerController::isCurrentSearchResult() const {
    return !searchText().empty();
}

bool FileManagerController::isCurrentSearching() const {
    const auto& header = searchSegmentView();
    return header && header->segment() && !header->segment()->isUserInteractionEnabled();
}

void FileManagerController::searchBarTextDidChange(const std::string& text) {
    searchChange(text);
}

void FileManagerController::searchBarCancelButtonClicked() {
    cancelThread();
    FileManagerBaseController::searchBarCancelButtonClicked();
}

void FileManagerController::scrollViewDidEndDecelerating(ui::TableView& table) {
    if (const auto& header = searchSegmentView();
        header && header->searchBar() && header->searchBar()->isFirstResponder())
        header->searchBar()->resignFirstResponder();
    FileManagerBaseController::scrollViewDidEndDecelerating(table);
}

void FileManagerController::searchChange(const std::string& text) {
    searchText_ = text;
    onMain([this, text] {
        restoreSearchState(false);
        startThread([this, text](WorkerThread& worker) { searchThread(worker, text); }, false);
    });
}

void FileManagerController::restoreSearchState(bool finished) {
    if (const auto& right = navigationItem().rightBarButtonItem(); right && right->isEnabled() != finished)
        right->setEnabled(finished);
    auto& app = ui::Application::sharedApplication();
    if (app.isNetworkActivityIndicatorVisible() == finished)
        app.setNetworkActivityIndicatorVisible(!finished);
    if (const auto& header = searchSegmentView();
        header && header->segment() && header->segment()->isUserInteractionEnabled() != finished)
        header->segment()->setUserInteractionEnabled(finished);
    if (!finished && isEditing())
        setEditing(false, false);
}

void FileManagerController::searchThread(WorkerThread& worker, const std::string& text) {
    std::vector<std::string> matches;
    const bool isResult = !text.empty();
    if (isResult) {
        const std::string folder = fullFolderPath();
        std::vector<FolderReader::Entry> entries;
        FolderReader(folder).entries(entries);
        // Folder reads come in no fixed order; the listing's plain name order keeps results stable.
        std::sort(entries.begin(), entries.end(),
                  [](const FolderReader::Entry& a, const FolderReader::Entry& b) { return a.name < b.name; });
        const auto matchesName = getMatchPredicate(text);
        for (const auto& entry : entries) {
            if (worker.isCancelled())
                break;
            // The private working folder is never shown, so it is never searched.
            if (isTopLevel() && entry.name == FolderListing::kSystemFolder)
                continue;
            if (isSkippedName(entry.name))
                continue;
            const std::string full = appendPathComponent(folder, entry.name);
            if (matchesName(entry.name))
                matches.push_back(full);
            // Only a folder itself is walked: a link is an item, never followed. Nothing beneath a
            // lock is revealed.
            if (entry.isFolder() && !FileManagerUtil::isPasswordFile(full))
                CommonUtil::filesMatchInFolder(full, matches, true, matchesName, true);
        }
    }
    onMain([this, stop = worker.stopToken(), matches = std::move(matches), isResult]() mutable {
        // Applied only while this search is still the current one: a newer search or the Cancel
        // button may have cancelled it in between.
        if (!stop.stop_requested()) {
            applySearchResult(std::move(matches), isResult);
            restoreSearchState(true);
            return;
        }
        // A newer worker leaves the state to itself; the Cancel button's cancel leaves it here.
        if (!currentThread())
            restoreSearchState(true);
    });
}

void FileManagerController::applySearchResult(std::vector<std::string> matches, bool isResult) {
    setIsSearchResult(isResult);
    setSearchArray(isResult ? std::optional<std::vector<std::string>>(std::move(matches)) : std::nullopt);
    reloadData();
}

void FileManagerController::reloadOnMain() {
    const auto worker = currentThread();
    if (worker && worker->isCancelled())
        return;
    reloadData();
}

void FileManagerController::reloadData() {
    onMain([this] {
        if (isSearching())
            return;
        isReloadData_ = true;
        reloadDataThread();
        startTimer();
        isReloadData_ = false;
    });
}

void FileManagerController::searchOrReload() {
    const std::string text = searchText();
    if (!text.empty())
        searchChange(text);
    else
        reloadData();
}

void FileManagerController::addToSearchResultOrReload(const std::string& path,
                                                      const std::vector<std::string>& removed) {
    addToSearchResultOrReload(path.empty() ? std::vector<std::string>{} : std::vector<std::string>{path},
                              removed);
}

void FileManagerController::addToSearchResultOrReload(const std::vector<std::string>& added,
                                                      const std::vector<std::string>& removed) {
    onMain([this, added, removed] {
        const std::string text = searchText();
        if (!text.empty()) {
            // The running search will find the items itself.
            if (isCurrentSearching())
                return;
            auto results = searchArray().value_or(std::vector<std::string>{});
            bool changed = !removed.empty();
            for (const auto& path : removed)
                std::erase(results, path);
            const auto matchesName = getMatchPredicate(text);
            for (const auto& path : added) {
                if (matchesName(CommonUtil::getFileName(path))) {
                    results.push_back(path);
                    changed = true;
                }
            }
            if (!changed)
                return;
            setSearchArray(std::move(results));
        }
        reloadData();
    });
}

} // namespace vx::browser
