/*
 * Runs the name search and keeps the screen's shown result in step with it. start stores the text
 * and enters the running-search state. It then runs a NameSearch in a JobSlot and applies the
 * matches on the answer, unless that answer was cancelled. searchOrReload and addOrReload reuse
 * the stored text after items change, patching a shown result in place when they can.
 */
#include "browser/FolderSearch.hpp"

#include "browser/FileManagerController.hpp"
#include "browser/jobs/NameSearch.hpp"
#include "platform/ui/Application.hpp"

#include <algorithm>

namespace vx::browser {

namespace ui = platform::ui;

void FolderSearch::start(const std::string& text) {
    text_ = text;
    // Entering the state disables the right button and the segment, shows the activity indicator
    // and ends editing before the job starts.
    restoreSearchState(false);
    // The private working folder is never shown, so it is never searched.
    NameSearch search(screen_.fullFolderPath(), text,
                      screen_.isTopLevel() ? std::string(FolderListing::kSystemFolder) : "");
    // The search is copied into the worker. An empty text returns no matches, and apply then
    // clears the search array so that the whole folder is listed again.
    job_.start(
        "browser-search",
        [search, isResult = !text.empty()](platform::foundation::WorkerThread& worker,
                                           JobProgress& progress) {
            return isResult ? search.run(worker, progress) : std::vector<std::string>{};
        },
        [this, isResult = !text.empty()](std::vector<std::string> matches) {
            // Applied only while this search is still the current one: a newer search or the Cancel
            // button may have cancelled it in between.
            if (!job_.answerIsCancelled()) {
                apply(std::move(matches), isResult);
                restoreSearchState(true);
                return;
            }
            // A newer search leaves the state to itself; the Cancel button's cancel leaves it here.
            if (!job_.isRunning())
                restoreSearchState(true);
        });
}

void FolderSearch::restoreSearchState(bool finished) {
    // Each control is touched only when it differs from the wanted state; false disables the
    // controls and shows the indicator, true does the opposite.
    if (const auto& right = screen_.navigationItem().rightBarButtonItem();
        right && right->isEnabled() != finished)
        right->setEnabled(finished);
    auto& app = ui::Application::sharedApplication();
    if (app.isNetworkActivityIndicatorVisible() == finished)
        app.setNetworkActivityIndicatorVisible(!finished);
    if (const auto& header = screen_.searchSegmentView();
        header && header->segment() && header->segment()->isUserInteractionEnabled() != finished)
        header->segment()->setUserInteractionEnabled(finished);
    if (!finished && screen_.isEditing())
        screen_.setEditing(false, false);
}

void FolderSearch::apply(std::vector<std::string> matches, bool isResult) {
    // When isResult is false the search array becomes empty, so the next listing reads the folder
    // again.
    screen_.setIsSearchResult(isResult);
    screen_.setSearchArray(isResult ? std::optional<std::vector<std::string>>(std::move(matches))
                                    : std::nullopt);
    screen_.reloadData();
}

void FolderSearch::searchOrReload() {
    if (!text_.empty())
        start(text_);
    else
        screen_.reloadData();
}

// With a stored text, removed paths leave the results and added paths join them when their names
// match. For "cat", "/D/cat.png" is added and "/D/dog.png" is not. If nothing changed, there is no
// reload; without a text, the listing simply reloads.
void FolderSearch::addOrReload(const std::vector<std::string>& added,
                               const std::vector<std::string>& removed) {
    if (!text_.empty()) {
        // The running search will find the items itself.
        if (screen_.isCurrentSearching())
            return;
        // No shown result starts from an empty list.
        auto results = screen_.searchArray().value_or(std::vector<std::string>{});
        // Any removal counts as a change, even for a path that was not among the results.
        bool changed = !removed.empty();
        for (const auto& path : removed)
            std::erase(results, path);
        const auto matchesName = NameSearch::matcher(text_);
        for (const auto& path : added) {
            if (matchesName(CommonUtil::getFileName(path))) {
                results.push_back(path);
                changed = true;
            }
        }
        if (!changed)
            return;
        screen_.setSearchArray(std::move(results));
    }
    screen_.reloadData();
}

} // namespace vx::browser
