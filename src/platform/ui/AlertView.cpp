#include "platform/ui/AlertView.hpp"

#include "platform/ui/TextField.hpp"

namespace vx::platform::ui {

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
    if (present() && delegate_)
        delegate_->didPresentAlertView(*this);
}

std::vector<std::shared_ptr<AlertView>> AlertView::visibleAlerts() {
    return shown();
}

std::shared_ptr<AlertView> AlertView::frontAlert() {
    return front();
}

} // namespace vx::platform::ui
