/*
 * Handles the browser list's keyboard: choosing rows with keys, leaving the search, going up a
 * folder, and mapping shortcuts to the controller's actions. keyCommand is the entry point. The
 * row-choosing helpers switch the list into edit mode and fill selectedRows_, and chooseForKeys
 * prepares that selection for copy, cut, delete and rename. While a search is running the
 * selection keys do nothing.
 */
#include "browser/FileManagerController.hpp"

#include "common/CommonUtil.hpp"
#include "platform/ui/InputEvents.hpp"
#include "platform/ui/NavigationController.hpp"
#include "platform/ui/TextField.hpp"

#include <algorithm>

namespace vx::browser {

namespace ui = platform::ui;

// ---- Keyboard: the list's keys and the browser's shortcuts ------------------------------------------

void FileManagerController::selectAllItems() {
    // Every row of every section is selected in list order, and the select-all tool switches to
    // its deselect image if it does not show it already.
    if (isCurrentSearching())
        return;
    if (!editing_)
        setEditing(true, true);
    selectedRows_.clear();
    for (const auto& section : sectionsArray())
        selectedRows_.insert(selectedRows_.end(), section.begin(), section.end());
    if (toolImageName(kAllSelectItem) != kDeselectAllImage)
        setToolImage(kAllSelectItem, kDeselectAllImage);
    markChosenRows();
    setToolbarItems();
}

// Returns true even when ignored during a search, so the key still counts as handled.
bool FileManagerController::toggleRow(ui::TableView& table, const IndexPath& indexPath) {
    if (isCurrentSearching())
        return true;
    if (!editing_)
        setEditing(true, true);
    // In edit mode a tap toggles the row (willSelectRow).
    table.tapRow(indexPath);
    return true;
}

bool FileManagerController::extendChoice(ui::TableView& table, const IndexPath& from, const IndexPath& to) {
    if (isCurrentSearching())
        return true;
    if (!editing_)
        setEditing(true, true);
    // minmax orders the two paths, so the range is walked top to bottom whichever end the key
    // started from. From (0,3) to (1,1) it picks section 0 from row 3 to its end, then rows 0 and
    // 1 of section 1. Rows already chosen are not added twice.
    const auto [first, last] = std::minmax(from, to);
    for (int section = first.section; section <= last.section; ++section)
        for (int row = section == first.section ? first.row : 0;
             row < table.numberOfRows(section) && (section < last.section || row <= last.row); ++row)
            if (const auto item = getItem({section, row});
                item && std::find(selectedRows_.begin(), selectedRows_.end(), *item) == selectedRows_.end())
                selectedRows_.push_back(*item);
    markChosenRows();
    setToolbarItems();
    return true;
}

// In edit mode the existing selection is used. Otherwise the focused row becomes the only selected
// item. false means there is nothing to act on.
bool FileManagerController::chooseForKeys() {
    if (isCurrentSearching())
        return false;
    if (editing_)
        return !selectedRows_.empty();
    const auto& table = defaultTable();
    const auto focused = table ? table->focusedRow() : std::nullopt;
    const auto item = focused ? getItem(*focused) : std::nullopt;
    if (!item)
        return false;
    selectedRows_ = {*item};
    return true;
}

void FileManagerController::leaveSearch() {
    const auto& header = searchSegmentView();
    if (!header || !header->searchBar())
        return;
    // Cancelling stops the running search; the empty search after it brings the whole folder back.
    searchBarCancelButtonClicked();
    header->searchBar()->setText({});
    searchBarTextDidChange({});
}

// Pops only when this controller is on top and has at least one controller under it.
bool FileManagerController::goToParentFolder() {
    auto* nav = navigationController();
    if (!nav || nav->viewControllers().size() < 2 || nav->topViewController() != this)
        return false;
    nav->popViewControllerAnimated(true);
    return true;
}

bool FileManagerController::keyCommand(const ui::KeyEvent& key) {
    const auto& header = searchSegmentView();
    ui::TextField* search = header && header->searchBar() && !header->searchBar()->isHidden()
                                ? header->searchBar().get()
                                : nullptr;
    // Escape first leaves a focused or filled search, then edit mode, and otherwise stays
    // unhandled.
    if (key.key == ui::Key::Escape) {
        if (search && (search->isFirstResponder() || !search->text().empty())) {
            leaveSearch();
            return true;
        }
        // Edit mode is left as its Done does, before anything closes.
        if (editing_) {
            setEditing(false, true);
            return true;
        }
        return false;
    }
    if (key.isShortcut('f')) {
        if (!search)
            return false;
        // The field rides on the list's top: bring it into sight first.
        if (const auto& table = defaultTable())
            table->setContentOffset({0, 0});
        search->becomeFirstResponder();
        return true;
    }
    if (key.isShortcut('n')) {
        addFolder();
        return true;
    }
    if (key.isShortcut('v')) {
        clipboard_.pasteFile();
        return true;
    }
    if (key.isShortcut('a')) {
        selectAllItems();
        return true;
    }
    // Copy and cut return true even when nothing is chosen, so the shortcut is always consumed.
    if (key.isShortcut('c') || key.isShortcut('x')) {
        if (chooseForKeys())
            key.isShortcut('c') ? clipboard_.copy() : clipboard_.cut();
        return true;
    }
    // The plain keys below are not taken while Control is held.
    if (key.control())
        return false;
    switch (key.key) {
    case ui::Key::Delete:
        if (chooseForKeys())
            deletion_.showSheet();
        return true;
    case ui::Key::F2:
        if (chooseForKeys())
            edits_.renameFiles();
        return true;
    case ui::Key::Backspace:
        return goToParentFolder();
    // Up goes to the parent folder only together with Alt.
    case ui::Key::Up:
        return key.alt() && goToParentFolder();
    default:
        return false;
    }
}

} // namespace vx::browser
