/*
 * Builds and lays out a modal alert. create puts the cancel button at index 0 when it is given,
 * with the others after it. setAlertViewStyle replaces the text fields, and defaultButtonIndex
 * picks the emphasised button. addPanelView stacks title, message, fields and buttons in a
 * 270-point box, advancing one y offset. It then centres the box over a dimming shade in the key
 * window, above the keyboard when there are fields, and button taps reach the alert through weak
 * pointers.
 */
#include "platform/ui/AlertView.hpp"

#include "platform/ui/Application.hpp"
#include "platform/ui/Button.hpp"
#include "platform/ui/DimmingView.hpp"
#include "platform/ui/Label.hpp"
#include "platform/ui/PanelView.hpp"
#include "platform/ui/Style.hpp"
#include "platform/ui/TextField.hpp"
#include "platform/ui/TextMeasurer.hpp"
#include "platform/ui/ViewController.hpp"
#include "platform/ui/Window.hpp"

namespace vx::platform::ui {

// create("T", "M", d, "Cancel", {"OK"}) gives Cancel 0 and OK 1; an empty cancel title adds no
// button.
std::shared_ptr<AlertView> AlertView::create(std::string title, std::string message,
                                             AlertViewDelegate* delegate, std::string cancelButtonTitle,
                                             std::vector<std::string> otherButtonTitles) {
    std::shared_ptr<AlertView> a(new AlertView);
    a->title_ = std::move(title);
    a->message_ = std::move(message);
    a->delegate_ = delegate;
    if (!cancelButtonTitle.empty())
        a->cancelIndex_ = a->addButtonWithTitle(std::move(cancelButtonTitle));
    for (auto& t : otherButtonTitles)
        a->addButtonWithTitle(std::move(t));
    return a;
}

int AlertView::firstOtherButtonIndex() const {
    for (int i = 0; i < numberOfButtons(); ++i)
        if (i != cancelIndex_)
            return i;
    return -1;
}

// An index that was set counts only while it is within the buttons. Unset, with Cancel 0 and OK 1,
// the result is 1 when the alert has fields and 0 otherwise. With no cancel button it is the first
// button, or -1 when there are none.
int AlertView::defaultButtonIndex() const {
    if (defaultIndex_ >= 0 && defaultIndex_ < numberOfButtons())
        return defaultIndex_;
    const int other = firstOtherButtonIndex();
    if (!fields_.empty() && other >= 0)
        return other;
    return cancelIndex_ >= 0 ? cancelIndex_ : other;
}

void AlertView::setAlertViewStyle(AlertViewStyle style) {
    style_ = style;
    // Each call starts from no fields: the login style ends with a plain field at 0 and a secure
    // one at 1.
    fields_.clear();
    auto make = [this](bool secure) {
        auto f = std::make_shared<TextField>();
        f->setSecureTextEntry(secure);
        fields_.push_back(f);
    };
    switch (style) {
    case AlertViewStyle::Default:
        break;
    case AlertViewStyle::SecureTextInput:
        make(true);
        break;
    case AlertViewStyle::PlainTextInput:
        make(false);
        break;
    case AlertViewStyle::LoginAndPasswordInput:
        make(false);
        make(true);
        break;
    }
}

TextField* AlertView::textFieldAtIndex(int index) const {
    return index >= 0 && index < static_cast<int>(fields_.size())
               ? fields_[static_cast<std::size_t>(index)].get()
               : nullptr;
}

void AlertView::show() {
    // The delegate hears didPresentAlertView only when present() returns true.
    if (present() && delegate_)
        delegate_->didPresentAlertView(*this);
}

namespace {

// The panel's width, and its labels' (inside its margins).
constexpr double kAlertWidth = 270, kAlertInner = kAlertWidth - 32;

Font messageFont() {
    return Font::systemFont(13);
}

// Places a centred, wrapping label 16 in from the left at y, as tall as the text measured at
// `width`, then moves y below it.
std::shared_ptr<Label> panelLabel(const std::string& text, Font font, double width, double& y) {
    auto label = std::make_shared<Label>();
    label->setText(text);
    label->setFont(font);
    label->setTextAlignment(TextAlignment::Center);
    label->setLineBreakMode(LineBreakMode::WordWrap);
    label->setNumberOfLines(0);
    label->setBackgroundColor(Color::clear());
    label->setOpaque(false);
    const double h = TextMeasurer::measure(text, font, {width, 0}, LineBreakMode::WordWrap).height;
    label->setFrame({16, y, width, h});
    y += h;
    return label;
}

} // namespace

bool AlertView::fitsOnMessageLine(std::string_view line) {
    // The line's measured width is compared with the label width: 238 points, which is 270 less 16
    // on each side.
    return TextMeasurer::measure(line, messageFont(), {}, LineBreakMode::WordWrap).width <= kAlertInner;
}

void AlertView::addPanelView() {
    auto& app = Application::sharedApplication();
    Window* window = app.keyWindow();
    if (!window)
        return;
    const Rect area = window->bounds();
    auto shade = std::make_shared<DimmingView>(area, style::dimming());
    const double width = kAlertWidth, inner = kAlertInner;
    auto box = std::make_shared<PanelView>("UIAlertView");
    // y runs down the box: 20 above the title, 4 after it, and 16 after the message (or after the
    // title when the message is blank).
    double y = 20;
    if (!title_.empty()) {
        box->addSubview(panelLabel(title_, Font::boldSystemFont(17), inner, y));
        y += 4;
    }
    // A message of blank lines only made room for the fields on the platform: the fields take their own.
    if (message_.find_first_not_of(" \n\t") != std::string::npos)
        box->addSubview(panelLabel(message_, messageFont(), inner, y));
    y += 16;
    for (std::size_t i = 0; i < fields_.size(); ++i) {
        auto& field = fields_[i];
        // Only empty placeholders are filled, and only in the login style: Login for field 0 and
        // Password for field 1.
        if (field->placeholder().empty() && style_ == AlertViewStyle::LoginAndPasswordInput)
            field->setPlaceholder(i == 0 ? "Login" : "Password");
        field->setFrame({16, y, inner, 28});
        field->setBackgroundColor(Color::white(1));
        field->setBorderWidth(0.5);
        field->setBorderColor(style::separator());
        field->setFont(Font::systemFont(14));
        box->addSubview(field);
        // Fields are 28 tall, with no gap between them and 16 after the last, so two fields add
        // 72.
        y += 28 + (i + 1 < fields_.size() ? 0 : 16);
    }
    const int count = numberOfButtons();
    const double buttonHeight = 44;
    const std::weak_ptr<AlertView> weak = std::static_pointer_cast<AlertView>(shared_from_this());
    auto add = [&](int index, Rect frame) {
        auto button =
            PanelView::button(buttonTitleAtIndex(index), style::tint(), index == defaultButtonIndex(), frame);
        button->addTarget(
            this,
            [weak, index](Control&) {
                if (auto alert = weak.lock())
                    alert->tapButton(index);
            },
            ControlEventTouchUpInside);
        box->addSubview(button);
    };
    // Exactly two buttons sit side by side, index 0 on the left, split by a vertical hairline; a
    // cancel button at 0 is therefore on the left.
    if (count == 2) {
        box->addSubview(PanelView::hairline({0, y, width, 0.5}));
        box->addSubview(PanelView::hairline({width / 2, y, 0.5, buttonHeight}));
        add(0, {0, y, width / 2, buttonHeight});
        add(1, {width / 2, y, width / 2, buttonHeight});
        y += buttonHeight;
    } else {
        // Stacked, the cancel button last as the platform placed it.
        std::vector<int> order;
        for (int i = 0; i < count; ++i)
            if (i != cancelIndex_)
                order.push_back(i);
        if (cancelIndex_ >= 0 && cancelIndex_ < count)
            order.push_back(cancelIndex_);
        for (int index : order) {
            box->addSubview(PanelView::hairline({0, y, width, 0.5}));
            add(index, {0, y, width, buttonHeight});
            y += buttonHeight;
        }
    }
    // Above the keyboard when the alert takes text.
    const double keyboard = fields_.empty() ? 0 : (app.isPad() ? 264 : 216);
    const double free = area.height() - keyboard;
    // A 480-point window and a 200-point box give a top of (480 - 200) / 2 = 140 without fields,
    // and (264 - 200) / 2 = 32 with fields on the phone. Any result below 20 is raised to 20.
    box->setFrame({(area.width() - width) / 2, std::max(20.0, (free - y) / 2), width, y});
    box->setAutoresizingMask(FlexibleLeftMargin | FlexibleRightMargin | FlexibleTopMargin |
                             FlexibleBottomMargin);
    shade->addSubview(box);
    panelView_ = shade;
    // Under the passcode lock unless it only informs (no delegate hears its buttons) or the lock itself
    // hears it: the lock's own messages show over it, and nothing beneath the lock can be answered
    // while it is up.
    auto* asker = dynamic_cast<ViewController*>(delegate_);
    // A delegate that is a view controller with a loaded view lends that view to layerFor; any
    // other delegate passes null.
    const View* askerView = asker && asker->isViewLoaded() ? asker->view().get() : nullptr;
    window->addSubviewInLayer(shade, delegate_ ? PanelView::layerFor(askerView, WindowLayer::Panel)
                                               : WindowLayer::AboveLock);
    // The first field takes focus only after the shade is in the window.
    if (!fields_.empty())
        fields_.front()->becomeFirstResponder();
}

std::vector<std::shared_ptr<AlertView>> AlertView::visibleAlerts() {
    return shown();
}

std::shared_ptr<AlertView> AlertView::frontAlert() {
    return front();
}

} // namespace vx::platform::ui
