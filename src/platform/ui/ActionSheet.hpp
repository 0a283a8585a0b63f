#pragma once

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
class ActionSheet : public std::enable_shared_from_this<ActionSheet> {
public:
    static std::shared_ptr<ActionSheet> create(std::string title, ActionSheetDelegate* delegate,
                                               std::string cancelButtonTitle,
                                               std::string destructiveButtonTitle,
                                               std::vector<std::string> otherButtonTitles = {});

    const std::string& title() const { return title_; }
    ActionSheetDelegate* delegate() const { return delegate_; }
    void setDelegate(ActionSheetDelegate* delegate) { delegate_ = delegate; }
    int tag() const { return tag_; }
    void setTag(int tag) { tag_ = tag; }

    int addButtonWithTitle(std::string title);
    int numberOfButtons() const { return static_cast<int>(buttons_.size()); }
    std::string buttonTitleAtIndex(int index) const;
    int cancelButtonIndex() const { return cancelIndex_; }
    void setCancelButtonIndex(int index) { cancelIndex_ = index; }
    int destructiveButtonIndex() const { return destructiveIndex_; }
    void setDestructiveButtonIndex(int index) { destructiveIndex_ = index; }
    int firstOtherButtonIndex() const;

    void showInView(View* view);
    void showFromBarButtonItem(BarButtonItem* item, bool animated);
    bool isVisible() const { return visible_; }
    View* shownInView() const { return view_; }
    BarButtonItem* shownFromItem() const { return item_; }

    void tapButton(int index);
    void dismissWithClickedButtonIndex(int index, bool animated);

    static std::vector<std::shared_ptr<ActionSheet>> visibleSheets();
    static std::shared_ptr<ActionSheet> frontSheet();
    static void dismissAll();

private:
    ActionSheet() = default;
    void show();

    std::string title_;
    ActionSheetDelegate* delegate_ = nullptr;
    std::vector<std::string> buttons_;
    int cancelIndex_ = -1;
    int destructiveIndex_ = -1;
    int tag_ = 0;
    bool visible_ = false;
    View* view_ = nullptr;
    BarButtonItem* item_ = nullptr;
};

} // namespace vx::platform::ui
