/*
 * Runs the list's name search in the background and keeps the listing and the search results in
 * step with file changes. searchChange stores the text, locks the search controls through
 * restoreSearchState(false) and starts a NameSearch job; the job's answer fills the search array
 * and unlocks the controls. The disabled segment control doubles as the flag that a search is
 * running, and isCurrentSearching reads it. Reloads and result updates are posted to the main
 * thread.
 */
#include "browser/FileManagerController.hpp"

#include "browser/jobs/NameSearch.hpp"
#include "platform/ui/Application.hpp"

#include <algorithm>

namespace vx::browser {

namespace ui = platform::ui;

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

// The running search thread is cancelled before the base class handles Cancel.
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
    restoreSearchState(false);
    // The private working folder is never shown, so it is never searched.
    NameSearch search(fullFolderPath(), text, isTopLevel() ? std::string(FolderListing::kSystemFolder) : "");
    searchJob_.start(
        "browser-search",
        [search, isResult = !text.empty()](platform::foundation::WorkerThread& worker,
                                           JobProgress& progress) {
            return isResult ? search.run(worker, progress) : std::vector<std::string>{};
        },
        [this, isResult = !text.empty()](std::vector<std::string> matches) {
            // Applied only while this search is still the current one: a newer search or the Cancel
            // button may have cancelled it in between.
            if (!searchJob_.answerIsCancelled()) {
                applySearchResult(std::move(matches), isResult);
                restoreSearchState(true);
                return;
            }
            // A newer search leaves the state to itself; the Cancel button's cancel leaves it here.
            if (!searchJob_.isRunning())
                restoreSearchState(true);
        });
}

void FileManagerController::restoreSearchState(bool finished) {
    // Each control is changed only when its state differs. false disables the right button and the
    // segment, shows the network indicator and leaves edit mode; true reverses the first three.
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

void FileManagerController::applySearchResult(std::vector<std::string> matches, bool isResult) {
    setIsSearchResult(isResult);
    setSearchArray(isResult ? std::optional<std::vector<std::string>>(std::move(matches)) : std::nullopt);
    reloadData();
}

void FileManagerController::reloadData() {
    // Skipped while isSearching(). isReloadData_ is true only during reloadDataThread and the
    // timer start.
    postToMainThread([this] {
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
    // An empty path adds nothing, so only removals are applied.
    addToSearchResultOrReload(path.empty() ? std::vector<std::string>{} : std::vector<std::string>{path},
                              removed);
}

void FileManagerController::addToSearchResultOrReload(const std::vector<std::string>& added,
                                                      const std::vector<std::string>& removed) {
    postToMainThread([this, added, removed] {
        const std::string text = searchText();
        // While a search is shown, the results are patched instead of running the search again:
        // removed paths drop out, and added ones join when matcher accepts their file name. One
        // removal with no matching addition still reloads; no removals and no matches skip the
        // reload. Outside a search it always reloads.
        if (!text.empty()) {
            // The running search will find the items itself.
            if (isCurrentSearching())
                return;
            auto results = searchArray().value_or(std::vector<std::string>{});
            bool changed = !removed.empty();
            for (const auto& path : removed)
                std::erase(results, path);
            const auto matchesName = NameSearch::matcher(text);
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
