#include "platform/ui/PanelView.hpp"

#include "platform/ui/BarButton.hpp"
#include "platform/ui/Button.hpp"
#include "platform/ui/Style.hpp"
#include "platform/ui/Window.hpp"

namespace vx::platform::ui {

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
    if (item)
        view = viewShowingItem(window, item), rect = view ? view->bounds() : Rect();
    if (!view || !view->window())
        return {};
    return view->convertRect(rect.isEmpty() ? view->bounds() : rect, nullptr);
}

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
    line->setUserInteractionEnabled(false);
    return line;
}

} // namespace vx::platform::ui
