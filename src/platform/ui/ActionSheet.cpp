#include "platform/ui/ActionSheet.hpp"

namespace vx::platform::ui {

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

int ActionSheet::firstOtherButtonIndex() const {
    for (int i = 0; i < numberOfButtons(); ++i)
        if (i != cancelIndex_ && i != destructiveIndex_)
            return i;
    return -1;
}

void ActionSheet::show() {
    present();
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

std::vector<std::shared_ptr<ActionSheet>> ActionSheet::visibleSheets() {
    return shown();
}

std::shared_ptr<ActionSheet> ActionSheet::frontSheet() {
    return front();
}

} // namespace vx::platform::ui
