/*
 * Builds the bottom tab strip. TabBar owns one TabBarButton per title and lays them out in
 * equal-width columns, and each button turns a touch-up-inside into the select callback it was
 * given. setTabs replaces every button at once and lays them out immediately. setSelectedIndex
 * only flips each button's selected flag, which draw reads to choose the tint or the secondary
 * colour for the icon square and title.
 */
#include "platform/ui/TabBar.hpp"

#include "platform/ui/Painter.hpp"
#include "platform/ui/Style.hpp"
#include "platform/ui/TextMeasurer.hpp"

namespace vx::platform::ui {

TabBarButton::TabBarButton(std::string title, std::function<void()> select) : title_(std::move(title)) {
    setOpaque(false);
    // The callback is moved into the action. An empty std::function is checked before the call, so
    // a tab built without one does nothing when tapped.
    addTarget(
        this,
        [select = std::move(select)](Control&) {
            if (select)
                select();
        },
        ControlEventTouchUpInside);
}

void TabBarButton::draw(Painter& painter, Rect dirty) {
    View::draw(painter, dirty);
    const Rect b = bounds();
    const Color color = isSelected() ? style::tint() : style::secondaryText();
    const double side = 26;
    painter.fillRoundedRect({(b.width() - side) / 2, 5, side, side}, 6,
                            Color{color.red, color.green, color.blue, 0.85});
    const TextStyle text{Font::systemFont(10), color, TextAlignment::Center, LineBreakMode::TailTruncation,
                         1};
    // The title line sits 16 points above the bottom, inset 2 points on each side, and its height
    // is the font's line height.
    painter.drawText(title_, {2, b.height() - 16, b.width() - 4, TextMeasurer::lineHeight(text.font)}, text);
}

TabBar::TabBar(Rect frame) : View(frame) {
    setAutoresizingMask(FlexibleWidth | FlexibleTopMargin);
    setBackgroundColor(style::barBackground());
}

void TabBar::setTabs(const std::vector<std::string>& titles, std::function<void(int)> select) {
    for (auto& b : buttons_)
        b->removeFromSuperview();
    buttons_.clear();
    for (std::size_t i = 0; i < titles.size(); ++i) {
        // Each button captures its own index by value, so the callback reports the tab's position
        // as of this setTabs call.
        auto button = std::make_shared<TabBarButton>(titles[i], [select, i] {
            if (select)
                select(static_cast<int>(i));
        });
        addSubview(button);
        buttons_.push_back(button);
    }
    // Layout is forced at once so the new buttons have frames before the next draw or hit test.
    setNeedsLayout();
    layoutIfNeeded();
}

void TabBar::setSelectedIndex(int index) {
    // An index that matches no button, such as -1, leaves every tab unselected.
    for (std::size_t i = 0; i < buttons_.size(); ++i)
        buttons_[i]->setSelected(static_cast<int>(i) == index);
}

void TabBar::layoutSubviews() {
    const Rect b = bounds();
    if (buttons_.empty())
        return;
    // Columns share the width evenly: a 320-point bar with four tabs gives 80-point buttons at x =
    // 0, 80, 160 and 240.
    const double w = b.width() / static_cast<double>(buttons_.size());
    for (std::size_t i = 0; i < buttons_.size(); ++i)
        buttons_[i]->setFrame({w * static_cast<double>(i), 0, w, b.height()});
}

void TabBar::draw(Painter& painter, Rect dirty) {
    View::draw(painter, dirty);
    painter.fillRect({0, 0, bounds().width(), 0.5}, style::barHairline());
}

} // namespace vx::platform::ui
