/*
 * Runs action sheets whose buttons map to closures. build turns the entries into a fresh sheet and
 * fills actions_ in the sheet's button order, and the sheet's click callback looks the index up
 * there.
 */
#include "browser/SheetMenu.hpp"

namespace vx::browser {

namespace ui = platform::ui;

void SheetMenu::showInView(std::string title, std::vector<Entry> entries, ui::View* view) {
    build(std::move(title), std::move(entries));
    sheet_->showInView(view);
}

void SheetMenu::showFromItem(std::string title, std::vector<Entry> entries, ui::BarButtonItem* item) {
    build(std::move(title), std::move(entries));
    sheet_->showFromBarButtonItem(item, true);
}

void SheetMenu::build(std::string title, std::vector<Entry> entries) {
    dismiss();
    std::string cancel;
    std::string destructive;
    std::function<void()> cancelAction;
    std::vector<std::string> others;
    actions_.clear();
    for (auto& entry : entries) {
        switch (entry.style) {
        case Style::Destructive:
            destructive = std::move(entry.title);
            // The sheet numbers the destructive button first.
            actions_.insert(actions_.begin(), std::move(entry.run));
            break;
        case Style::Cancel:
            cancel = std::move(entry.title);
            cancelAction = std::move(entry.run);
            break;
        case Style::Plain:
            others.push_back(std::move(entry.title));
            actions_.push_back(std::move(entry.run));
            break;
        }
    }
    // For example, Copy (plain), Delete (destructive) and Cancel give actions_ = delete, copy,
    // cancel. The cancel closure is added only when a cancel title was given.
    if (!cancel.empty())
        actions_.push_back(std::move(cancelAction));
    sheet_ = ui::ActionSheet::create(std::move(title), this, std::move(cancel), std::move(destructive),
                                     std::move(others));
}

void SheetMenu::dismiss() {
    if (sheet_ && sheet_->isVisible())
        sheet_->dismissWithClickedButtonIndex(sheet_->cancelButtonIndex(), true);
    // Reset even when the sheet is already hidden, so a late click from it no longer matches
    // sheet_.
    sheet_.reset();
}

void SheetMenu::clickedButtonAtIndex(ui::ActionSheet& sheet, int index) {
    // Clicks from any sheet other than the current one, or on an index without a closure, are
    // ignored.
    if (&sheet != sheet_.get() || index < 0 || static_cast<std::size_t>(index) >= actions_.size())
        return;
    // Held apart: the action may show the next sheet, which replaces these.
    const auto action = actions_[static_cast<std::size_t>(index)];
    if (action)
        action();
}

} // namespace vx::browser
