/*
 * Implements the bar button view, which shows a BarButtonItem as a system word, a title or a named
 * icon, or shows a back button built from a title and a callback as a chevron plus text.
 * Touch-up-inside forwards to the item's tap or to the back callback. The item's observer keeps
 * the enabled state and drawing in step, and the destructor removes that observer. Sizing and
 * drawing choose between text and icon by the same rule: an item with a title of its own never
 * shows an icon.
 */
#include "platform/ui/BarButton.hpp"

#include "platform/foundation/StringTable.hpp"
#include "platform/ui/Painter.hpp"
#include "platform/ui/Style.hpp"
#include "platform/ui/TextMeasurer.hpp"

namespace vx::platform::ui {

namespace {

// Words for the text-only system items; every other number, including icon items and
// SystemItemNone, maps to empty, so title() comes out empty.
const char* systemTitle(int item) {
    switch (item) {
    case SystemItemDone:
        return "Done";
    case SystemItemCancel:
        return "Cancel";
    case SystemItemEdit:
        return "Edit";
    case SystemItemSave:
        return "Save";
    default:
        return "";
    }
}

// Image names for icon-only system items; text items and spaces map to empty, which callers read
// as no icon.
const char* systemIcon(int item) {
    switch (item) {
    case SystemItemAdd:
        return "bar-add";
    case SystemItemCompose:
        return "bar-compose";
    case SystemItemReply:
        return "bar-reply";
    case SystemItemAction:
        return "bar-action";
    case SystemItemOrganize:
        return "bar-organize";
    case SystemItemBookmarks:
        return "bar-bookmarks";
    case SystemItemSearch:
        return "bar-search";
    case SystemItemRefresh:
        return "bar-refresh";
    case SystemItemStop:
        return "bar-stop";
    case SystemItemCamera:
        return "bar-camera";
    case SystemItemTrash:
        return "bar-trash";
    case SystemItemPlay:
        return "bar-play";
    case SystemItemPause:
        return "bar-pause";
    case SystemItemRewind:
        return "bar-rewind";
    case SystemItemFastForward:
        return "bar-fast-forward";
    default:
        return "";
    }
}

} // namespace

// The visible title comes first; an icon-only item falls back to its icon name looked up in the
// string table, and a button with neither yields empty without a lookup.
std::string BarButton::defaultAccessibilityLabel() const {
    const std::string shown = title();
    if (!shown.empty())
        return shown;
    const std::string icon = iconName();
    return icon.empty() ? icon : foundation::localizedString(icon);
}

BarButton::BarButton(std::shared_ptr<BarButtonItem> item, Kind kind) : item_(std::move(item)), kind_(kind) {
    setBackgroundColor(Color::clear());
    setOpaque(false);
    // Copying item_ into a local holds a reference for the whole call, so the item outlives tap()
    // even if its action destroys this button and releases item_.
    addTarget(
        this,
        [this](Control&) {
            // The item may drop this view while its action runs (the bar rebuilds).
            if (auto keep = item_)
                keep->tap();
        },
        ControlEventTouchUpInside);
    // The observer is registered with this button as owner, so the destructor's clearObserver
    // removes it only if no newer view has taken over the item.
    item_->setObserver(this, [this] {
        setEnabled(item_->isEnabled());
        setNeedsDisplay();
    });
    // Sync once now; the observer fires only on later changes.
    setEnabled(item_->isEnabled());
}

// Back buttons carry no item; item_ stays null, and title, iconName and sizeThatFits test for that
// and fall back to backTitle_.
BarButton::BarButton(std::string backTitle, std::function<void()> back)
    : kind_(Kind::Back), backTitle_(std::move(backTitle)) {
    setOpaque(false);
    addTarget(
        this,
        [back = std::move(back)](Control&) {
            // An empty callback makes the tap a no-op instead of throwing bad_function_call.
            if (back)
                back();
        },
        ControlEventTouchUpInside);
}

BarButton::~BarButton() {
    if (item_)
        item_->clearObserver(this);
}

// Order: the back title when there is no item, then the item's own title, then the system item's
// word, e.g. SystemItemSave with no title gives "Save".
std::string BarButton::title() const {
    if (!item_)
        return backTitle_;
    if (!item_->title().empty())
        return item_->title();
    return systemTitle(item_->systemItem());
}

// Ignored for non-back buttons and for an unchanged value, which avoids a redundant redraw;
// nullopt restores the full title.
void BarButton::setShownBackTitle(std::optional<std::string> text) {
    if (kind_ != Kind::Back || text == shownBackTitle_)
        return;
    shownBackTitle_ = std::move(text);
    setNeedsDisplay();
}

std::string BarButton::iconName() const {
    // An item with its own title never shows an icon, even for an icon system item.
    return item_ && item_->title().empty() ? systemIcon(item_->systemItem()) : "";
}

// Height is always 44. An explicit item width wins. A back button with no text gets 34 for the
// chevron alone, an icon gets 34, and nothing gets 0. Text adds 16 padding plus 18 for a back
// chevron, e.g. text measuring 40 gives 56, or 74 on a back button.
Size BarButton::sizeThatFits(Size) const {
    if (item_ && item_->width() > 0)
        return {item_->width(), 44};
    const std::string text = shownTitle();
    if (kind_ == Kind::Back && text.empty())
        return {34, 44};
    if (text.empty())
        return {iconName().empty() ? 0 : 34.0, 44};
    const bool bold =
        item_ && (item_->style() == BarButtonItemStyle::Done || item_->systemItem() == SystemItemDone);
    const double chevron = kind_ == Kind::Back ? 18 : 0;
    return {TextMeasurer::measure(text, font(bold)).width + 16 + chevron, 44};
}

void BarButton::draw(Painter& painter, Rect dirty) {
    View::draw(painter, dirty);
    const Rect b = bounds();
    // Highlighting keeps the hue but fades it to alpha 0.35, also over the disabled colour.
    Color color = isEnabled() ? style::tint() : style::disabledText();
    if (isHighlighted())
        color.alpha = 0.35;
    if (kind_ == Kind::Back) {
        // A chevron pointing back, then the previous screen's title.
        const double cx = 8, cy = b.height() / 2;
        // The two strokes meet at (8, mid-height) and reach 9 points right and 10 up or down; the
        // text starts at x 24 to clear them.
        painter.strokeLine({cx + 9, cy - 10}, {cx, cy}, 2.5, color);
        painter.strokeLine({cx, cy}, {cx + 9, cy + 10}, 2.5, color);
        TextStyle text{font(false), color, TextAlignment::Left, LineBreakMode::TailTruncation, 1};
        const double th = TextMeasurer::lineHeight(text.font);
        painter.drawText(shownTitle(), {24, (b.height() - th) / 2, b.width() - 24, th}, text);
        return;
    }
    // Only item buttons reach here, since back buttons returned above; an icon takes precedence
    // over text.
    const std::string icon = iconName();
    if (!icon.empty()) {
        const double side = 24;
        painter.drawNamedImage(icon, {(b.width() - side) / 2, (b.height() - side) / 2, side, side}, color);
        return;
    }
    const bool bold = item_->style() == BarButtonItemStyle::Done || item_->systemItem() == SystemItemDone;
    TextStyle text{font(bold), color, TextAlignment::Center, LineBreakMode::TailTruncation, 1};
    const double th = TextMeasurer::lineHeight(text.font);
    // Draws title() rather than shownTitle(), because shortened titles apply only to back buttons.
    painter.drawText(title(), {0, (b.height() - th) / 2, b.width(), th}, text);
}

} // namespace vx::platform::ui
