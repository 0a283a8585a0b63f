#include "platform/ui/ActionSheet.hpp"

#include <algorithm>

namespace vx::platform::ui {

namespace {

std::vector<std::shared_ptr<ActionSheet>>& shown() {
    static std::vector<std::shared_ptr<ActionSheet>> list;
    return list;
}

} // namespace

std::shared_ptr<ActionSheet> ActionSheet::create(std::string title, ActionSheetDelegate* delegate,
                                                 std::string cancelButtonTitle,
                                                 std::string destructiveButtonTitle,
                                                 std::vector<std::string> otherButtonTitles) {
    std::shared_ptr<ActionSheet> s(new ActionSheet);
    s->title_ = std::move(title);
    s->delegate_ = delegate;
    if (!destructiveButtonTitle.empty())
        s->destructiveIndex_ = s->addButtonWithTitle(std::move(destructiveButtonTitle));
    for (auto& t : otherButtonTitles)
        s->addButtonWithTitle(std::move(t));
    if (!cancelButtonTitle.empty())
        s->cancelIndex_ = s->addButtonWithTitle(std::move(cancelButtonTitle));
    return s;
}

int ActionSheet::addButtonWithTitle(std::string title) {
    buttons_.push_back(std::move(title));
    return static_cast<int>(buttons_.size()) - 1;
}

std::string ActionSheet::buttonTitleAtIndex(int index) const {
    return index >= 0 && index < numberOfButtons() ? buttons_[static_cast<std::size_t>(index)]
                                                   : std::string();
}

int ActionSheet::firstOtherButtonIndex() const {
    for (int i = 0; i < numberOfButtons(); ++i)
        if (i != cancelIndex_ && i != destructiveIndex_)
            return i;
    return -1;
}

void ActionSheet::show() {
    if (visible_)
        return;
    visible_ = true;
    shown().push_back(shared_from_this());
}

void ActionSheet::showInView(View* view) {
    view_ = view;
    item_ = nullptr;
    show();
}

void ActionSheet::showFromBarButtonItem(BarButtonItem* item, bool) {
    item_ = item;
    view_ = nullptr;
    show();
}

void ActionSheet::tapButton(int index) {
    if (!visible_ || index < 0 || index >= numberOfButtons())
        return;
    const auto keep = shared_from_this();
    if (delegate_)
        delegate_->clickedButtonAtIndex(*this, index);
    dismissWithClickedButtonIndex(index, true);
}

void ActionSheet::dismissWithClickedButtonIndex(int index, bool) {
    if (!visible_)
        return;
    const auto keep = shared_from_this();
    if (delegate_)
        delegate_->willDismissWithButtonIndex(*this, index);
    visible_ = false;
    auto& list = shown();
    list.erase(std::remove(list.begin(), list.end(), keep), list.end());
    if (delegate_)
        delegate_->didDismissWithButtonIndex(*this, index);
}

std::vector<std::shared_ptr<ActionSheet>> ActionSheet::visibleSheets() {
    return shown();
}

std::shared_ptr<ActionSheet> ActionSheet::frontSheet() {
    return shown().empty() ? nullptr : shown().back();
}

void ActionSheet::dismissAll() {
    for (auto& s : shown())
        s->visible_ = false;
    shown().clear();
}

} // namespace vx::platform::ui
