#pragma once

#include "platform/ui/ButtonPanel.hpp"

#include <memory>
#include <string>
#include <vector>

namespace vx::platform::ui {

class ActionSheet;
class BarButtonItem;
class View;

class ActionSheetDelegate {
public:
    virtual ~ActionSheetDelegate() = default;
    virtual void clickedButtonAtIndex(ActionSheet&, int /*index*/) {}
    virtual void willDismissWithButtonIndex(ActionSheet&, int /*index*/) {}
    virtual void didDismissWithButtonIndex(ActionSheet&, int /*index*/) {}
    virtual void actionSheetCancel(ActionSheet&) {}
};

// A list of choices sliding up from the bottom (phone) or in a popover (tablet). Buttons are
// numbered in the order added: the destructive button first when given, then the others, then the
// cancel button.
class ActionSheet : public ButtonPanel<ActionSheet, ActionSheetDelegate> {
public:
    static std::shared_ptr<ActionSheet> create(std::string title, ActionSheetDelegate* delegate,
                                               std::string cancelButtonTitle,
                                               std::string destructiveButtonTitle,
                                               std::vector<std::string> otherButtonTitles = {});

    const std::string& title() const { return title_; }

    void setCancelButtonIndex(int index) { cancelIndex_ = index; }
    int destructiveButtonIndex() const { return destructiveIndex_; }
    void setDestructiveButtonIndex(int index) { destructiveIndex_ = index; }
    int firstOtherButtonIndex() const;

    void showInView(View* view);
    void showFromBarButtonItem(BarButtonItem* item, bool animated);
    View* shownInView() const { return view_; }
    BarButtonItem* shownFromItem() const { return item_; }

    static std::vector<std::shared_ptr<ActionSheet>> visibleSheets();
    static std::shared_ptr<ActionSheet> frontSheet();

private:
    friend class ButtonPanel<ActionSheet, ActionSheetDelegate>;
    ActionSheet() = default;
    void show();
    void addPanelView();

    std::string title_;
    int destructiveIndex_ = -1;
    View* view_ = nullptr;
    BarButtonItem* item_ = nullptr;
};

} // namespace vx::platform::ui
