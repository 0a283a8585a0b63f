/*
 * Builds and lays out the navigation bar for one item at a time. The title and prompt labels are
 * made once and kept, while the back, left, right and title views are thrown away and rebuilt by
 * each showItem. showItem then lays out at once. layoutSubviews fills the row from both ends: the
 * right item first, then the back button or left item, and the title takes what is left, centred
 * when it can be. draw adds a bottom hairline over the background.
 */
#include "platform/ui/NavigationBar.hpp"

#include "platform/ui/BarButton.hpp"
#include "platform/ui/Label.hpp"
#include "platform/ui/NavigationItem.hpp"
#include "platform/ui/Painter.hpp"
#include "platform/ui/Style.hpp"
#include "platform/ui/TextMeasurer.hpp"

#include <algorithm>
#include <cmath>

namespace vx::platform::ui {

NavigationBar::NavigationBar(Rect frame) : View(frame) {
    setAutoresizingMask(FlexibleWidth);
    setBackgroundColor(style::barBackground());
    // The labels get a clear, non-opaque background so the bar's own colour shows through the
    // white a Label starts with.
    title_ = std::make_shared<Label>();
    title_->setAccessibilityRole(AccessibilityRole::Header);
    title_->setFont(Font::boldSystemFont(17));
    title_->setTextAlignment(TextAlignment::Center);
    title_->setBackgroundColor(Color::clear());
    title_->setOpaque(false);
    addSubview(title_);
    prompt_ = std::make_shared<Label>();
    prompt_->setFont(Font::systemFont(13));
    prompt_->setTextAlignment(TextAlignment::Center);
    prompt_->setBackgroundColor(Color::clear());
    prompt_->setOpaque(false);
    // Hidden until an item with a prompt arrives; layoutSubviews gives the row no space while it
    // is hidden.
    prompt_->setHidden(true);
    addSubview(prompt_);
}

double NavigationBar::heightFor(const NavigationItem* item) {
    // 44 points, or 74 when the item has a non-empty prompt.
    return item && !item->prompt().empty() ? height + promptHeight : height;
}

void NavigationBar::clear() {
    // A view is only taken out while it is still a subview here, so one that has since gone into
    // another view stays where it is.
    for (auto* v : {static_cast<View*>(back_.get()), left_.get(), right_.get(), titleView_.get()})
        if (v && v->superview() == this)
            v->removeFromSuperview();
    back_.reset();
    left_.reset();
    right_.reset();
    titleView_.reset();
}

std::shared_ptr<View> NavigationBar::viewForItem(const std::shared_ptr<BarButtonItem>& item) {
    if (!item)
        return nullptr;
    if (item->customView())
        return item->customView();
    // A custom view is used as it is; otherwise a new button is made on each call.
    return std::make_shared<BarButton>(item, BarButton::Kind::Navigation);
}

void NavigationBar::showItem(const NavigationItem* item, std::optional<std::string> backTitle,
                             std::function<void()> back) {
    clear();
    if (item) {
        left_ = viewForItem(item->leftBarButtonItem());
        right_ = viewForItem(item->rightBarButtonItem());
        titleView_ = item->titleView();
        // A back button only when there is no left item, there is a screen to return to and the
        // item does not hide it. An empty back title becomes "Back".
        if (!left_ && backTitle && !item->hidesBackButton())
            back_ = std::make_shared<BarButton>(backTitle->empty() ? std::string("Back") : *backTitle,
                                                std::move(back));
    }
    title_->setText(item ? item->title() : std::string());
    title_->setHidden(static_cast<bool>(titleView_));
    prompt_->setText(item ? item->prompt() : std::string());
    prompt_->setHidden(prompt_->text().empty());
    for (auto& v : {std::static_pointer_cast<View>(back_), left_, right_, titleView_})
        if (v)
            addSubview(v);
    // Laid out at once, so that the frames are right before the next draw.
    setNeedsLayout();
    layoutIfNeeded();
    setNeedsDisplay();
}

void NavigationBar::setBarStyle(int style) {
    barStyle_ = style;
    setBackgroundColor(style::barBackground(barStyle_, translucent_));
    title_->setTextColor(style == 1 ? Color::white(1) : Color::black());
    prompt_->setTextColor(style == 1 ? Color::white(1) : Color::black());
}

void NavigationBar::setTranslucent(bool translucent) {
    translucent_ = translucent;
    setBackgroundColor(style::barBackground(barStyle_, translucent_));
}

void NavigationBar::layoutSubviews() {
    const Rect whole = bounds();
    // The prompt's line on top; the buttons and the title share the row below it.
    const double top = prompt_->isHidden() ? 0 : std::min(promptHeight, whole.height());
    prompt_->setFrame({0, 0, whole.width(), top});
    const Rect b(0, top, whole.width(), whole.height() - top);
    const double margin = 6;
    double leftEdge = margin, rightEdge = b.width() - margin;
    // Buttons are sized by sizeThatFits and other views keep their frame size. The width is capped
    // by `widest` and the height by the row, the view is centred vertically, and the used edge
    // moves inward by the width plus the margin. On a 320-wide bar a 60-wide right button gets x
    // 254, and rightEdge drops from 314 to 248.
    auto place = [&](View* v, bool atLeft, double widest) {
        if (!v)
            return;
        Size s = v->frame().size;
        if (auto* button = dynamic_cast<BarButton*>(v))
            s = button->sizeThatFits({});
        s.width = std::min(s.width, widest);
        s.height = std::min(s.height, b.height());
        const double y = b.y() + (b.height() - s.height) / 2;
        if (atLeft) {
            v->setFrame({leftEdge, y, s.width, s.height});
            leftEdge += s.width + margin;
        } else {
            v->setFrame({rightEdge - s.width, y, s.width, s.height});
            rightEdge -= s.width + margin;
        }
    };
    // The right item is placed first, and no side item takes more than a third of the width.
    place(right_.get(), false, b.width() / 3);
    const double titleWidth =
        titleView_
            ? titleView_->frame().width()
            : std::ceil(TextMeasurer::measure(title_->text(), title_->font(), {}, LineBreakMode::Clip).width);
    if (back_) {
        // The title comes first: the back button shows the previous screen's title while both fit,
        // else "Back", else its chevron alone.
        for (const std::optional<std::string>& shown :
             {std::optional<std::string>(), std::optional<std::string>("Back"),
              std::optional<std::string>("")}) {
            // If none of the three fits, the loop ends on the empty title, so only the chevron
            // remains.
            back_->setShownBackTitle(shown);
            if (back_->sizeThatFits({}).width + margin + titleWidth <= rightEdge - leftEdge)
                break;
        }
        place(back_.get(), true, rightEdge - leftEdge);
    } else {
        place(left_.get(), true, b.width() / 3);
    }
    // The title stays centred on the bar while that leaves it room, else it takes what is free.
    const double room = std::min(b.width() / 2 - leftEdge, rightEdge - b.width() / 2);
    Rect titleBox = room > 0 && room * 2 >= std::max(titleWidth, 80.0)
                        ? Rect(b.width() / 2 - room, b.y(), room * 2, b.height())
                        : Rect(leftEdge, b.y(), std::max(0.0, rightEdge - leftEdge), b.height());
    if (titleView_) {
        const Size s = titleView_->frame().size;
        const double w = std::min(s.width, titleBox.width());
        // The title view keeps its own height and is centred in the box, narrowed to the box's
        // width if needed.
        titleView_->setFrame({titleBox.midX() - w / 2, b.y() + (b.height() - s.height) / 2, w, s.height});
    }
    title_->setFrame(titleBox);
}

void NavigationBar::draw(Painter& painter, Rect dirty) {
    View::draw(painter, dirty);
    const Rect b = bounds();
    // A half-point line along the bottom edge, black for style 1.
    painter.fillRect({0, b.height() - 0.5, b.width(), 0.5},
                     barStyle_ == 1 ? Color::black() : style::barHairline());
}

} // namespace vx::platform::ui
