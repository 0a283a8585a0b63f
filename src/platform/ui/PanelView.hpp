#pragma once

#include "platform/ui/View.hpp"

#include <memory>
#include <string>

namespace vx::platform::ui {

class BarButtonItem;
class Button;
class Window;
enum class WindowLayer : int;

// The rounded panel an alert, a sheet or a popover shows its content in; it carries the platform
// class of what it shows ("UIAlertView", "UIActionSheet", "UIPopoverView").
class PanelView : public View {
public:
    PanelView(std::string className, Rect frame = {});
    std::string className() const override { return className_; }

    // A button of a panel: the title alone in its colour.
    static std::shared_ptr<Button> button(const std::string& title, Color color, bool bold, Rect frame);
    // The view of the tree showing the bar item (its bar button or custom view), else null.
    static View* viewShowingItem(View& root, const BarButtonItem* item);
    // Where a panel anchored at a view or a bar item points, in window points; empty when unknown.
    static Rect anchorInWindow(Window& window, View* view, Rect rect, const BarButtonItem* item);
    // The window layer for a panel shown from `anchor`: over the passcode lock when the lock shows it.
    static WindowLayer layerFor(const View* anchor, WindowLayer normal);
    // A separating line between a panel's rows.
    static std::shared_ptr<View> hairline(Rect frame);

    // A touch that nothing in the panel took (its words, its title, the room between its rows) ends
    // here: it is no tap on the shade behind the panel, which would close a popover or a tablet's
    // sheet as a tap outside does.
    void touchesBegan(const std::vector<Touch*>&, const Event&) override {}
    void touchesMoved(const std::vector<Touch*>&, const Event&) override {}
    void touchesEnded(const std::vector<Touch*>&, const Event&) override {}
    void touchesCancelled(const std::vector<Touch*>&, const Event&) override {}

    // Where a panel floating by an anchor lies (window points, kept inside `area` below `top`):
    // below the anchor when it fits there, else above, with an arrow in the panel's `fill` pointing
    // from the panel at the anchor (add it after the panel); when it fits on neither side, or there
    // is no anchor, over the anchor's (the area's) middle without an arrow.
    struct Floating {
        Rect frame;
        std::shared_ptr<View> arrow;
    };
    static Floating floatBy(Rect anchor, Size size, Rect area, double top, Color fill);
    static constexpr double arrowHeight = 13;

private:
    std::string className_;
};

} // namespace vx::platform::ui
