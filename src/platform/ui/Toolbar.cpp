/*
 * Shows a row of bar items. setItems turns each item into a view: its custom view, a BarButton, or
 * nothing for a space. These views are kept in views_ at the same index as the item in items_.
 * layoutSubviews places them left to right, where fixed items keep their own width and flexible
 * spaces split whatever the margins, gaps and fixed items leave. The bar style and translucency
 * together pick the background colour, and draw adds a hairline along the top edge.
 */
#include "platform/ui/Toolbar.hpp"

#include "platform/ui/BarButton.hpp"
#include "platform/ui/Painter.hpp"
#include "platform/ui/Style.hpp"

namespace vx::platform::ui {

Toolbar::Toolbar(Rect frame) : View(frame) {
    // Stretches with the superview's width and keeps its distance from the superview's bottom edge
    // when the height changes.
    setAutoresizingMask(FlexibleWidth | FlexibleTopMargin);
    setBackgroundColor(style::barBackground());
}

void Toolbar::setBarStyle(int style) {
    barStyle_ = style;
    // The colour depends on both style and translucency, so each setter passes both fields.
    setBackgroundColor(style::barBackground(barStyle_, translucent_));
}

void Toolbar::setTranslucent(bool translucent) {
    translucent_ = translucent;
    setBackgroundColor(style::barBackground(barStyle_, translucent_));
}

void Toolbar::setItems(std::vector<std::shared_ptr<BarButtonItem>> items) {
    // The same items again (the screen changed something else): their buttons read the items as
    // they draw, so only the layout may have to follow a changed title.
    if (items == items_) {
        setNeedsLayout();
        layoutIfNeeded();
        return;
    }
    // Only views still inside this bar are removed; a custom view placed elsewhere since is left
    // where it is.
    for (auto& v : views_)
        if (v && v->superview() == this)
            v->removeFromSuperview();
    views_.clear();
    items_ = std::move(items);
    for (auto& item : items_) {
        std::shared_ptr<View> view;
        if (!item || item->systemItem() == SystemItemFlexibleSpace ||
            item->systemItem() == SystemItemFixedSpace)
            view = nullptr;
        else if (item->customView())
            view = item->customView();
        else
            view = std::make_shared<BarButton>(item, BarButton::Kind::Toolbar);
        if (view)
            addSubview(view);
        // Null is pushed for spaces too, so views_ stays index-aligned with items_; viewForItem
        // and layoutSubviews rely on that.
        views_.push_back(view);
    }
    setNeedsLayout();
    layoutIfNeeded();
    setNeedsDisplay();
}

// Matches by pointer; gives null for spaces, null items and items not on the bar.
View* Toolbar::viewForItem(const BarButtonItem* item) const {
    for (std::size_t i = 0; i < items_.size(); ++i)
        if (items_[i].get() == item)
            return views_[i].get();
    return nullptr;
}

void Toolbar::layoutSubviews() {
    const Rect b = bounds();
    const double margin = 8, gap = 8;
    std::vector<double> widths(items_.size(), 0);
    double fixed = 0;
    int flexible = 0;
    for (std::size_t i = 0; i < items_.size(); ++i) {
        const auto& item = items_[i];
        if (!item)
            continue;
        if (item->systemItem() == SystemItemFlexibleSpace) {
            ++flexible;
            continue;
        }
        // A bar button measures itself with an unconstrained size, while a custom view keeps its
        // current frame width.
        if (item->systemItem() == SystemItemFixedSpace)
            widths[i] = item->width();
        else if (auto* button = dynamic_cast<BarButton*>(views_[i].get()))
            widths[i] = button->sizeThatFits({}).width;
        else if (views_[i])
            widths[i] = views_[i]->frame().width();
        fixed += widths[i];
    }
    // One gap between each neighbouring pair of items, spaces included.
    const double gaps = items_.empty() ? 0 : gap * static_cast<double>(items_.size() - 1);
    const double free = b.width() - 2 * margin - fixed - gaps;
    // Example: a bar 320 wide with two 60-wide buttons and one flexible space has free = 320 - 16
    // - 120 - 16 = 168, all of it for the space. When free is zero or negative, flexible spaces
    // get 0 and the items run past the right edge.
    const double share = flexible > 0 && free > 0 ? free / flexible : 0;
    double x = margin;
    for (std::size_t i = 0; i < items_.size(); ++i) {
        const auto& item = items_[i];
        const double w = item && item->systemItem() == SystemItemFlexibleSpace ? share : widths[i];
        if (auto& v = views_[i]) {
            // Bar buttons fill the bar's height; other views keep their height, capped at the
            // bar's, and every view is centred vertically.
            const double h =
                dynamic_cast<BarButton*>(v.get()) ? b.height() : std::min(v->frame().height(), b.height());
            v->setFrame({x, (b.height() - h) / 2, w, h});
        }
        x += w + gap;
    }
}

void Toolbar::draw(Painter& painter, Rect dirty) {
    View::draw(painter, dirty);
    // A half-point line along the top edge, black for style 1.
    painter.fillRect({0, 0, bounds().width(), 0.5}, barStyle_ == 1 ? Color::black() : style::barHairline());
}

} // namespace vx::platform::ui
