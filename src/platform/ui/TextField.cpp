#include "platform/ui/TextField.hpp"

#include "platform/ui/Application.hpp"

namespace vx::platform::ui {

bool TextField::becomeFirstResponder() {
    if (isFirstResponder())
        return true;
    if (!canBecomeFirstResponder() || (delegate_ && !delegate_->textFieldShouldBeginEditing(*this)))
        return false;
    if (!View::becomeFirstResponder())
        return false;
    Application::sharedApplication().showKeyboard();
    if (clearsOnBegin_)
        text_.clear();
    if (delegate_)
        delegate_->textFieldDidBeginEditing(*this);
    sendActionsForControlEvents(ControlEventEditingDidBegin);
    return true;
}

bool TextField::resignFirstResponder() {
    if (!isFirstResponder())
        return true;
    if (delegate_ && !delegate_->textFieldShouldEndEditing(*this))
        return false;
    View::resignFirstResponder();
    Application::sharedApplication().hideKeyboard();
    if (delegate_)
        delegate_->textFieldDidEndEditing(*this);
    sendActionsForControlEvents(ControlEventEditingDidEnd);
    return true;
}

bool TextField::typeText(const std::string& text) {
    if (!becomeFirstResponder())
        return false;
    if (delegate_ && !delegate_->shouldChangeCharacters(*this, text_.size(), 0, text))
        return false;
    text_ += text;
    sendActionsForControlEvents(ControlEventEditingChanged);
    return true;
}

bool TextField::deleteBackward() {
    if (!becomeFirstResponder() || text_.empty())
        return false;
    std::size_t start = text_.size() - 1;
    while (start > 0 && (static_cast<unsigned char>(text_[start]) & 0xC0) == 0x80)
        --start;
    if (delegate_ && !delegate_->shouldChangeCharacters(*this, start, text_.size() - start, ""))
        return false;
    text_.erase(start);
    sendActionsForControlEvents(ControlEventEditingChanged);
    return true;
}

bool TextField::pressReturn() {
    const bool answer = delegate_ ? delegate_->textFieldShouldReturn(*this) : true;
    sendActionsForControlEvents(ControlEventEditingDidEndOnExit);
    return answer;
}

} // namespace vx::platform::ui
