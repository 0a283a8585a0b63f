#pragma once

#include "platform/graphics/Geometry.hpp"

#include <memory>

namespace vx::platform::ui {

class BarButtonItem;
class PopoverController;
class View;
class ViewController;

class PopoverControllerDelegate {
public:
    virtual ~PopoverControllerDelegate() = default;
    virtual bool popoverControllerShouldDismissPopover(PopoverController&) { return true; }
    virtual void popoverControllerDidDismissPopover(PopoverController&) {}
};

// A floating panel of the tablet showing one screen, anchored at a bar item or a rectangle.
class PopoverController {
public:
    explicit PopoverController(std::shared_ptr<ViewController> content);
    ~PopoverController();
    PopoverController(const PopoverController&) = delete;
    PopoverController& operator=(const PopoverController&) = delete;

    const std::shared_ptr<ViewController>& contentViewController() const { return content_; }
    void setContentViewController(std::shared_ptr<ViewController> content) { content_ = std::move(content); }
    Size popoverContentSize() const { return size_; }
    void setPopoverContentSize(Size size) { size_ = size; }
    PopoverControllerDelegate* delegate() const { return delegate_; }
    void setDelegate(PopoverControllerDelegate* delegate) { delegate_ = delegate; }

    void presentFromBarButtonItem(BarButtonItem* item, bool animated);
    void presentFromRect(Rect rect, View* view, bool animated);
    // Dismissal in code: the delegate is not told, as on the platform.
    void dismissPopoverAnimated(bool animated);
    // A tap outside the popover: the delegate may keep it, and hears of the dismissal.
    void tapOutside();

    bool isPopoverVisible() const { return visible_; }
    BarButtonItem* anchorItem() const { return anchorItem_; }
    View* anchorView() const { return anchorView_; }
    Rect anchorRect() const { return anchorRect_; }
    // The views showing the popover in the key window (a clear shade catching taps outside at their
    // root), null when none.
    View* panelView() const { return panelView_.get(); }

private:
    void show();
    void addPanelView();
    void removePanelView();
    // Floats the panel by its anchor in the window as it is now: called as the window or the
    // anchor changes size (a window resized or turned).
    void place();

    std::shared_ptr<ViewController> content_;
    Size size_{320, 480};
    PopoverControllerDelegate* delegate_ = nullptr;
    bool visible_ = false;
    BarButtonItem* anchorItem_ = nullptr;
    View* anchorView_ = nullptr;
    Rect anchorRect_;
    std::shared_ptr<View> panelView_;
    std::weak_ptr<View> box_;
    std::shared_ptr<View> arrow_;
    // What the panel points at while shown: the view (a bar item's button) and the rectangle in it.
    std::weak_ptr<View> anchorShown_;
    Rect anchorShownRect_;
    std::shared_ptr<View> anchorHook_;
};

} // namespace vx::platform::ui
