/*
 * Deletes the chosen rows: a sheet asks first, then the gate handles locks. A DeleteJob then runs
 * with the watcher paused, and afterwards the screen is brought up to date.
 */
#include "browser/DeleteFlow.hpp"

#include "browser/FileManagerController.hpp"
#include "browser/NamedItems.hpp"
#include "browser/jobs/DeleteJob.hpp"
#include "platform/foundation/StringTable.hpp"

namespace vx::browser {

using platform::foundation::localizedString;
using Style = SheetMenu::Style;

void DeleteFlow::showSheet() {
    std::vector<SheetMenu::Entry> entries{
        {localizedString("Delete"), Style::Destructive, [this] { confirmed(); }},
        // A plain button: the sheet has no cancel of its own.
        {localizedString("Cancel"), Style::Plain},
    };
    auto& menu = screen_.sheets().menu();
    const auto question = NamedItems::deleteQuestion(screen_.selectedRows());
    // In edit mode the sheet hangs from the toolbar's delete item, otherwise from the table.
    if (screen_.isEditing())
        menu.showFromItem(question, std::move(entries),
                          screen_.toolItem(FileManagerController::kDeleteItem).get());
    else
        menu.showInView(question, std::move(entries), screen_.defaultTable().get());
}

void DeleteFlow::confirmed() {
    // The chosen rows go through the gate before deleteNow().
    screen_.gate().lockGate(screen_.selectedRows(), [this] { deleteNow(); });
}

void DeleteFlow::deleteNow() {
    screen_.clearWatcher();
    screen_.startJob("Deleting", DeleteJob(screen_.selectedRows()), [this](const DeleteJob::Result& result) {
        // Download icons are removed only for paths the job removed; search results are pruned of
        // what no longer exists.
        for (const auto& path : result.removed)
            screen_.removeDownloadIcon(path);
        screen_.selectedRows().clear();
        if (screen_.isSearchResult() && screen_.searchArray()) {
            auto kept = *screen_.searchArray();
            FileManagerBaseController::checkFilesExistsAndRemove(kept);
            screen_.setSearchArray(std::move(kept));
        }
        screen_.setEditingObject(false);
        screen_.stopAnimating();
        screen_.reloadData();
        // The timer restarts only when the job was not cancelled.
        if (!result.cancelled)
            screen_.startTimer();
        screen_.loadWatcher();
    });
}

} // namespace vx::browser
