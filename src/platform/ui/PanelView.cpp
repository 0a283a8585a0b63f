/*
 * Builds the rounded panel that alerts, sheets and popovers show their content in, and holds
 * static helpers those presenters share: title-only buttons, hairlines, finding the view that
 * shows a bar item, turning an anchor into window points, picking a window layer, and placing a
 * floating panel. floatBy returns a frame and, only when the panel sits beside its anchor, a
 * PanelArrow. The caller adds that arrow after the panel so the arrow draws over the panel's
 * border. The panel and the arrow both end every touch that reaches them with empty handlers.
 */
#include "platform/ui/PanelView.hpp"

#include "platform/ui/BarButton.hpp"
#include "platform/ui/Button.hpp"
#include "platform/ui/Painter.hpp"
#include "platform/ui/Style.hpp"
#include "platform/ui/Window.hpp"

#include <algorithm>

namespace vx::platform::ui {

namespace {

// The arrow of a floating panel: a triangle in the panel's colour whose base overlaps the panel's
// edge by a point (hiding the border there) and whose tip touches the anchor.
class PanelArrow : public View {
public:
    // Not opaque because only the triangle is filled; the frame's corners beside it stay
    // see-through.
    PanelArrow(Rect frame, bool up, Color fill, Color border)
        : View(frame), up_(up), fill_(fill), border_(border) {
        setOpaque(false);
    }
    std::string className() const override { return "UIPopoverArrow"; }
    bool pointsUp() const { return up_; }

    void draw(Painter& painter, Rect) override {
        const Rect b = bounds();
        // The base is the side toward the panel. An arrow pointing up belongs to a panel below the
        // anchor, so its base is the frame's bottom edge and its tip the top edge.
        const double base = up_ ? b.maxY() : b.minY(), tip = up_ ? b.minY() : b.maxY();
        const Point shape[] = {{b.minX(), base}, {b.midX(), tip}, {b.maxX(), base}};
        painter.fillPolygon(shape, 3, fill_);
        // The slanted edges carry the panel's border up to where it meets the panel.
        const double inset = up_ ? -1 : 1;
        // The strokes stop one point short of the base, inside the point that overlaps the panel.
        // This leaves the panel's edge under the base without a border line. For an up arrow the
        // stroke ends at maxY - 1.
        painter.strokeLine({b.minX(), base + inset}, {b.midX(), tip}, 0.5, border_);
        painter.strokeLine({b.midX(), tip}, {b.maxX(), base + inset}, 0.5, border_);
    }

    // Part of the panel: a touch on it is not a tap outside.
    void touchesBegan(const std::vector<Touch*>&, const Event&) override {}
    void touchesMoved(const std::vector<Touch*>&, const Event&) override {}
    void touchesEnded(const std::vector<Touch*>&, const Event&) override {}
    void touchesCancelled(const std::vector<Touch*>&, const Event&) override {}

private:
    bool up_;
    Color fill_, border_;
};

} // namespace

// The radius of 13 matches `corner` in floatBy, which keeps the arrow's tip clear of these rounded
// corners.
PanelView::PanelView(std::string className, Rect frame) : View(frame), className_(std::move(className)) {
    setBackgroundColor(style::panelBackground());
    setCornerRadius(13);
    setOpaque(false);
}

std::shared_ptr<Button> PanelView::button(const std::string& title, Color color, bool bold, Rect frame) {
    auto button = std::make_shared<Button>(ButtonType::Custom, frame);
    button->setTitle(title);
    button->setTitleColor(color);
    button->setTitleFont(bold ? Font::boldSystemFont(17) : Font::systemFont(17));
    return button;
}

// Searches depth first and checks root before its subviews. A match is a BarButton whose item
// pointer equals `item`, or the item's custom view itself. The first match in subview order wins.
// A null item finds nothing.
View* PanelView::viewShowingItem(View& root, const BarButtonItem* item) {
    if (!item)
        return nullptr;
    if (auto* button = dynamic_cast<BarButton*>(&root); button && button->item().get() == item)
        return button;
    if (item->customView().get() == &root)
        return &root;
    for (const auto& sub : root.subviews())
        if (View* found = viewShowingItem(*sub, item))
            return found;
    return nullptr;
}

Rect PanelView::anchorInWindow(Window& window, View* view, Rect rect, const BarButtonItem* item) {
    // With an item, the passed view and rect are ignored. The view now showing the item and its
    // whole bounds replace them, and an item shown nowhere gives an empty result.
    if (item)
        view = viewShowingItem(window, item), rect = view ? view->bounds() : Rect();
    if (!view || !view->window())
        return {};
    // An empty rect stands for the view's whole bounds. Converting to a null view gives the window
    // points the header promises.
    return view->convertRect(rect.isEmpty() ? view->bounds() : rect, nullptr);
}

// Walks from the anchor up to the root and looks only at views whose superview is a Window. If any
// of them is in the Lock layer, the panel goes above the lock. A null anchor gives `normal`.
WindowLayer PanelView::layerFor(const View* anchor, WindowLayer normal) {
    for (const View* v = anchor; v; v = v->superview())
        if (v->superview() && dynamic_cast<const Window*>(v->superview()) &&
            Window::layerOf(*v) == WindowLayer::Lock)
            return WindowLayer::AboveLock;
    return normal;
}

std::shared_ptr<View> PanelView::hairline(Rect frame) {
    auto line = std::make_shared<View>(frame);
    line->setBackgroundColor(style::separator());
    // Not interactive, so touches on the line reach the panel under it.
    line->setUserInteractionEnabled(false);
    return line;
}

// Worked case: area 1024x768, top 28, size 320x480, anchor {500,40,44,44}. Then w=320 and
// x=clamp(362, 8, 696)=362. Below is 768-8-97=663 and above is 40-13-28=-1, so the panel goes down
// with y=97. The tip range is lo=388, hi=656, so tipX=522 and the arrow frame is {509,84,26,14}.
PanelView::Floating PanelView::floatBy(Rect anchor, Size size, Rect area, double top, Color fill) {
    const double margin = 8, halfBase = arrowHeight, corner = 13;
    const double w = std::min(size.width, area.width() - 2 * margin);
    // Centres on the anchor, or on the area with no anchor, and keeps 8 points of margin on each
    // side.
    const double x = std::clamp((anchor.isEmpty() ? area.midX() : anchor.midX()) - w / 2, area.x() + margin,
                                area.maxX() - w - margin);
    // Room left for the panel on each side once the arrow's height is taken. Below stops 8 points
    // above the area's bottom, and above stops at `top`.
    const double below = area.maxY() - margin - (anchor.maxY() + arrowHeight);
    const double above = anchor.minY() - arrowHeight - top;
    if (anchor.isEmpty() || (size.height > below && size.height > above)) {
        // Nowhere beside the anchor: over its middle (the window's without one), no arrow.
        const Rect over = anchor.isEmpty() ? area : anchor;
        // The height is cut to fit between `top` and the bottom margin, then the panel is centred
        // on `over` as far as those limits allow.
        const double h = std::min(size.height, area.maxY() - margin - top);
        const double y = std::clamp(over.midY() - h / 2, top, area.maxY() - margin - h);
        return {{x, y, w, h}, nullptr};
    }
    // Below is preferred, and a panel that fits exactly below still goes there.
    const bool down = size.height <= below;
    const double y = down ? anchor.maxY() + arrowHeight : anchor.minY() - arrowHeight - size.height;
    const Rect frame{x, y, w, size.height};
    // The tip stays under the anchor's middle as far as the panel's rounded corners allow.
    const double lo = x + corner + halfBase, hi = std::max(lo, frame.maxX() - corner - halfBase);
    const double tipX = std::clamp(anchor.midX(), lo, hi);
    // The arrow is one point taller than arrowHeight so its base overlaps the panel's edge by a
    // point. Its tip then lands on the anchor's edge: anchor.maxY() going down, anchor.minY()
    // going up.
    const Rect arrowFrame{tipX - halfBase, down ? anchor.maxY() : frame.maxY() - 1, 2 * halfBase,
                          arrowHeight + 1};
    return {frame, std::make_shared<PanelArrow>(arrowFrame, down, fill, style::separator())};
}

} // namespace vx::platform::ui
