#pragma once

#include <functional>
#include <memory>
#include <string>

namespace vx::platform::ui {

class View;

// The platform's system item numbers.
enum SystemItem : int {
    SystemItemNone = -1,
    SystemItemDone = 0,
    SystemItemCancel = 1,
    SystemItemEdit = 2,
    SystemItemSave = 3,
    SystemItemAdd = 4,
    SystemItemFlexibleSpace = 5,
    SystemItemFixedSpace = 6,
    SystemItemCompose = 7,
    SystemItemReply = 8,
    SystemItemAction = 9,
    SystemItemOrganize = 10,
    SystemItemBookmarks = 11,
    SystemItemSearch = 12,
    SystemItemRefresh = 13,
    SystemItemStop = 14,
    SystemItemCamera = 15,
    SystemItemTrash = 16,
    SystemItemPlay = 17,
    SystemItemPause = 18,
    SystemItemRewind = 19,
    SystemItemFastForward = 20,
};

enum class BarButtonItemStyle { Plain = 0, Bordered = 1, Done = 2 };

// A button of a navigation bar or toolbar. The action is bound to its target; `target` is kept only
// so that callers can tell whose item it is.
class BarButtonItem {
public:
    using Action = std::function<void(BarButtonItem&)>;

    static std::shared_ptr<BarButtonItem> withSystemItem(int item, Action action = {},
                                                         const void* target = nullptr);
    static std::shared_ptr<BarButtonItem> withTitle(std::string title, BarButtonItemStyle style,
                                                    Action action = {}, const void* target = nullptr);
    static std::shared_ptr<BarButtonItem> withCustomView(std::shared_ptr<View> view);

    int systemItem() const { return systemItem_; }
    const std::string& title() const { return title_; }
    void setTitle(std::string title) {
        title_ = std::move(title);
        changed();
    }
    BarButtonItemStyle style() const { return style_; }
    void setStyle(BarButtonItemStyle style) {
        style_ = style;
        changed();
    }
    const std::shared_ptr<View>& customView() const { return customView_; }
    bool isEnabled() const { return enabled_; }
    void setEnabled(bool enabled) {
        enabled_ = enabled;
        changed();
    }
    int tag() const { return tag_; }
    void setTag(int tag) { tag_ = tag; }
    double width() const { return width_; }
    void setWidth(double width) {
        width_ = width;
        changed();
    }
    const void* target() const { return target_; }
    void setAction(Action action, const void* target = nullptr) {
        action_ = std::move(action);
        target_ = target;
    }
    bool hasAction() const { return static_cast<bool>(action_); }

    // The view showing the item hears of changes to what it shows; `owner` names that view.
    void setObserver(const void* owner, std::function<void()> observer) {
        observerOwner_ = owner;
        observer_ = std::move(observer);
    }
    void clearObserver(const void* owner) {
        if (observerOwner_ == owner) {
            observerOwner_ = nullptr;
            observer_ = nullptr;
        }
    }

    // A tap on the item: its action runs when it is enabled; a custom view's button gets the tap.
    void tap();

private:
    void changed() {
        if (observer_)
            observer_();
    }

    int systemItem_ = SystemItemNone;
    std::string title_;
    BarButtonItemStyle style_ = BarButtonItemStyle::Plain;
    std::shared_ptr<View> customView_;
    bool enabled_ = true;
    int tag_ = 0;
    double width_ = 0;
    Action action_;
    const void* target_ = nullptr;
    const void* observerOwner_ = nullptr;
    std::function<void()> observer_;
};

} // namespace vx::platform::ui
