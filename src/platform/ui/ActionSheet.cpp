/*
 * Builds and lays out an action sheet's panel. create numbers the buttons in call order
 * (destructive, the others, cancel), and the show methods keep one anchor, a view or a bar item,
 * before handing over to present(). addPanelView turns that state into views: a shade over the key
 * window holding a box with an optional title and one row per titled button. On the tablet the box
 * floats beside the anchor. On the phone it is pinned to the bottom, cancel gets its own panel,
 * and rows that do not fit move into a scrolling view.
 */
#include "platform/ui/ActionSheet.hpp"

#include "platform/ui/Application.hpp"
#include "platform/ui/Button.hpp"
#include "platform/ui/DimmingView.hpp"
#include "platform/ui/Label.hpp"
#include "platform/ui/PanelView.hpp"
#include "platform/ui/ScrollView.hpp"
#include "platform/ui/Style.hpp"
#include "platform/ui/TextMeasurer.hpp"
#include "platform/ui/Window.hpp"

#include <algorithm>

namespace vx::platform::ui {

namespace {

// The rows of a sheet too tall for the screen: a drag that starts on a row scrolls them.
class SheetRows : public ScrollView {
public:
    using ScrollView::ScrollView;
    // Returning true lets a drag that begins on a row's button take the touch from the button and
    // scroll.
    bool touchesShouldCancelInContentView(View*) override { return true; }
};

} // namespace

// Each title gets the index addButtonWithTitle returns: create("T", d, "Cancel", "Delete", {"A",
// "B"}) gives Delete 0, A 1, B 2, Cancel 3. An empty destructive or cancel title adds no button
// and leaves that index unchanged.
std::shared_ptr<ActionSheet> ActionSheet::create(std::string title, ActionSheetDelegate* delegate,
                                                 std::string cancelButtonTitle,
                                                 std::string destructiveButtonTitle,
                                                 std::vector<std::string> otherButtonTitles) {
    std::shared_ptr<ActionSheet> s(new ActionSheet);
    s->title_ = std::move(title);
    s->delegate_ = delegate;
    if (!destructiveButtonTitle.empty())
        s->destructiveIndex_ = s->addButtonWithTitle(std::move(destructiveButtonTitle));
    for (auto& t : otherButtonTitles)
        s->addButtonWithTitle(std::move(t));
    if (!cancelButtonTitle.empty())
        s->cancelIndex_ = s->addButtonWithTitle(std::move(cancelButtonTitle));
    return s;
}

// With the example above this is 1; it is -1 when every button is the cancel or the destructive
// one, or when there are none.
int ActionSheet::firstOtherButtonIndex() const {
    for (int i = 0; i < numberOfButtons(); ++i)
        if (i != cancelIndex_ && i != destructiveIndex_)
            return i;
    return -1;
}

void ActionSheet::show() {
    present();
}

void ActionSheet::showInView(View* view) {
    // Only one anchor is kept: clearing the bar item makes addPanelView anchor to the view.
    view_ = view;
    item_ = nullptr;
    show();
}

void ActionSheet::showFromBarButtonItem(BarButtonItem* item, bool) {
    item_ = item;
    view_ = nullptr;
    show();
}

void ActionSheet::addPanelView() {
    auto& app = Application::sharedApplication();
    Window* window = app.keyWindow();
    if (!window)
        return;
    // The sheet takes the keyboard's place: the field being edited gives the keyboard up, or the
    // keyboard, in front of every panel, would cover the sheet's buttons.
    if (View* editing = app.firstResponder())
        editing->resignFirstResponder();
    const Rect area = window->bounds();
    const bool floating = app.isPad();
    // Only the tablet sheet floats beside an anchor; the phone sheet uses an empty rect.
    const Rect anchor = floating ? PanelView::anchorInWindow(*window, view_, {}, item_) : Rect();
    auto shade = std::make_shared<DimmingView>(area, floating ? Color::clear() : style::dimming());
    // The tap closures hold weak pointers, so they do not own the sheet, and a tap after it is
    // gone does nothing. shared_from_this needs the sheet in a shared_ptr, which create provides.
    const std::weak_ptr<ActionSheet> weak = std::static_pointer_cast<ActionSheet>(shared_from_this());
    if (floating)
        // On the tablet a tap outside the sheet is its cancel.
        shade->addTarget(
            this,
            [weak](Control&) {
                if (auto sheet = weak.lock())
                    sheet->dismissWithClickedButtonIndex(sheet->cancelButtonIndex(), true);
            },
            ControlEventTouchUpInside);
    // On the phone the sheet is 8 points in from each side, capped at 414: a 375-point window
    // gives 359, a 1024-point one 398.
    const double width = floating ? 300 : std::min(area.width(), 414.0) - 16;
    const double rowHeight = 50;
    auto box = std::make_shared<PanelView>("UIActionSheet");
    double y = 0;
    if (!title_.empty()) {
        const Font font = Font::systemFont(13);
        // The title is measured at the label's width, 16 in from each side; with 14 points above
        // and 14 below it, the first row starts at h + 28.
        const double h = TextMeasurer::measure(title_, font, {width - 32, 0}, LineBreakMode::WordWrap).height;
        auto label = std::make_shared<Label>(Rect(16, 14, width - 32, h));
        label->setText(title_);
        label->setFont(font);
        label->setTextColor(style::secondaryText());
        label->setTextAlignment(TextAlignment::Center);
        label->setNumberOfLines(0);
        label->setLineBreakMode(LineBreakMode::WordWrap);
        label->setBackgroundColor(Color::clear());
        box->addSubview(label);
        y = h + 28;
    }
    // Adds row `index` to `parent` at `top`: the destructive title in the destructive colour, the
    // cancel title bold, and its tap goes to tapButton.
    auto add = [&](View& parent, int index, double top) {
        const bool destructive = index == destructiveIndex_;
        auto button =
            PanelView::button(buttonTitleAtIndex(index), destructive ? style::destructive() : style::tint(),
                              index == cancelIndex_, {0, top, width, rowHeight});
        button->setTitleFont(index == cancelIndex_ ? Font::boldSystemFont(20) : Font::systemFont(20));
        button->addTarget(
            this,
            [weak, index](Control&) {
                if (auto sheet = weak.lock())
                    sheet->tapButton(index);
            },
            ControlEventTouchUpInside);
        parent.addSubview(button);
    };
    // The tablet shows no cancel button: a tap outside stands for it.
    const bool separateCancel = !floating && cancelIndex_ >= 0 && cancelIndex_ < numberOfButtons();
    for (int i = 0; i < numberOfButtons(); ++i) {
        // The cancel row never goes into the box: the tablet uses a tap outside, and the phone
        // gives it its own panel.
        if (i == cancelIndex_ && (floating || separateCancel))
            continue;
        // A button without a title offers nothing to choose: no empty row for it.
        if (buttonTitleAtIndex(i).empty())
            continue;
        // The top row of a sheet without a title gets no hairline above it.
        if (y > 0)
            box->addSubview(PanelView::hairline({0, y, width, 0.5}));
        add(*box, i, y);
        y += rowHeight;
    }
    if (floating) {
        const auto place = PanelView::floatBy(anchor, {width, y}, area, 8, style::panelBackground());
        box->setFrame(place.frame);
        box->setBorderWidth(0.5);
        box->setBorderColor(style::separator());
        shade->addSubview(box);
        if (place.arrow)
            shade->addSubview(place.arrow);
    } else {
        // The box sits 8 points above the window's bottom; a separate cancel row takes that spot
        // and lifts the box by 58 points (a 50-point row and an 8-point gap).
        double bottom = area.height() - 8;
        if (separateCancel) {
            auto cancel = std::make_shared<PanelView>("UIActionSheet");
            cancel->setBackgroundColor(Color::white(1));
            cancel->setFrame({(area.width() - width) / 2, bottom - rowHeight, width, rowHeight});
            cancel->setAutoresizingMask(FlexibleTopMargin | FlexibleLeftMargin | FlexibleRightMargin);
            add(*cancel, cancelIndex_, 0);
            shade->addSubview(cancel);
            bottom -= rowHeight + 8;
        }
        // More rows than fit below the status bar scroll inside the sheet, so that each can be reached.
        const double room = bottom - 28;
        double height = y;
        // A 480-point window with a cancel row gives bottom 414 and room 386, so a 20-point title
        // (y starts at 48) with eight rows (y = 448) scrolls inside a 386-point box. Room of one
        // row or less keeps the full height.
        if (y > room && room > rowHeight) {
            auto rows = std::make_shared<SheetRows>(Rect(0, 0, width, room));
            rows->setContentSize({width, y});
            // The subviews are copied, so moving each one into the scroll view does not disturb
            // the loop.
            const auto content = box->subviews();
            for (const auto& sub : content) {
                sub->removeFromSuperview();
                rows->addSubview(sub);
            }
            box->addSubview(rows);
            height = room;
        }
        box->setFrame({(area.width() - width) / 2, bottom - height, width, height});
        box->setAutoresizingMask(FlexibleTopMargin | FlexibleLeftMargin | FlexibleRightMargin);
        // Index 0 puts the box beneath the cancel panel that was added to the shade earlier.
        shade->insertSubview(box, 0);
    }
    panelView_ = shade;
    window->addSubviewInLayer(shade, PanelView::layerFor(view_, WindowLayer::Panel));
}

std::vector<std::shared_ptr<ActionSheet>> ActionSheet::visibleSheets() {
    return shown();
}

std::shared_ptr<ActionSheet> ActionSheet::frontSheet() {
    return front();
}

} // namespace vx::platform::ui
