#include "platform/ui/AlertView.hpp"

#include "platform/ui/TextField.hpp"

#include <algorithm>

namespace vx::platform::ui {

namespace {

std::vector<std::shared_ptr<AlertView>>& shown() {
    static std::vector<std::shared_ptr<AlertView>> list;
    return list;
}

} // namespace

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

int AlertView::addButtonWithTitle(std::string title) {
    buttons_.push_back(std::move(title));
    return static_cast<int>(buttons_.size()) - 1;
}

std::string AlertView::buttonTitleAtIndex(int index) const {
    return index >= 0 && index < numberOfButtons() ? buttons_[static_cast<std::size_t>(index)]
                                                   : std::string();
}

int AlertView::firstOtherButtonIndex() const {
    for (int i = 0; i < numberOfButtons(); ++i)
        if (i != cancelIndex_)
            return i;
    return -1;
}

void AlertView::setAlertViewStyle(AlertViewStyle style) {
    style_ = style;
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
    if (visible_)
        return;
    visible_ = true;
    shown().push_back(shared_from_this());
    if (delegate_)
        delegate_->didPresentAlertView(*this);
}

void AlertView::tapButton(int index) {
    if (!visible_ || index < 0 || index >= numberOfButtons())
        return;
    const auto keep = shared_from_this();
    if (delegate_)
        delegate_->clickedButtonAtIndex(*this, index);
    dismissWithClickedButtonIndex(index, true);
}

void AlertView::dismissWithClickedButtonIndex(int index, bool) {
    if (!visible_)
        return;
    const auto keep = shared_from_this();
    if (delegate_)
        delegate_->willDismissWithButtonIndex(*this, index);
    visible_ = false;
    auto& list = shown();
    list.erase(std::remove(list.begin(), list.end(), keep), list.end());
    if (delegate_)
        delegate_->didDismissWithButtonIndex(*this, index);
}

std::vector<std::shared_ptr<AlertView>> AlertView::visibleAlerts() {
    return shown();
}

std::shared_ptr<AlertView> AlertView::frontAlert() {
    return shown().empty() ? nullptr : shown().back();
}

void AlertView::dismissAll() {
    for (auto& a : shown())
        a->visible_ = false;
    shown().clear();
}

} // namespace vx::platform::ui
