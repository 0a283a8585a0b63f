#include "platform/ui/TextField.hpp"

#include "platform/ui/Application.hpp"
#include "platform/ui/Painter.hpp"
#include "platform/ui/Style.hpp"
#include "platform/ui/TextMeasurer.hpp"

#include <algorithm>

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
    selection_ = {text_.size(), 0};
    displayChanged();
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
    selection_ = {text_.size(), 0};
    displayChanged();
    sendActionsForControlEvents(ControlEventEditingChanged);
    return true;
}

bool TextField::pressReturn() {
    const bool answer = delegate_ ? delegate_->textFieldShouldReturn(*this) : true;
    sendActionsForControlEvents(ControlEventEditingDidEndOnExit);
    return answer;
}

namespace {

std::size_t characters(std::string_view s) {
    return static_cast<std::size_t>(
        std::count_if(s.begin(), s.end(), [](char c) { return (c & 0xC0) != 0x80; }));
}

} // namespace

TextField::Range TextField::selectedRange() const {
    const std::size_t location = std::min(selection_.location, text_.size());
    return {location, std::min(selection_.length, text_.size() - location)};
}

void TextField::setSelectedRange(Range range) {
    selection_ = range;
    displayChanged();
}

std::string TextField::displayedText() const {
    if (!secure_)
        return text_;
    std::string dots;
    for (std::size_t i = characters(text_); i > 0; --i)
        dots += "\u2022";
    return dots;
}

void TextField::draw(Painter& painter, Rect dirty) {
    View::draw(painter, dirty);
    const Rect b = bounds();
    const double inset = borderWidth() > 0 || backgroundColor().alpha > 0 ? 7 : 0;
    const double lineHeight = TextMeasurer::lineHeight(font_);
    const Rect box{inset, (b.height() - lineHeight) / 2, std::max(0.0, b.width() - 2 * inset), lineHeight};
    const std::string shown = displayedText();
    if (shown.empty() && !placeholder_.empty())
        painter.drawText(placeholder_, box,
                         {font_, style::disabledText(), alignment_, LineBreakMode::TailTruncation, 1});
    if (!shown.empty())
        painter.drawText(shown, box,
                         {font_, isEnabled() ? Color::black() : style::secondaryText(), alignment_,
                          LineBreakMode::Clip, 1});
    if (!isEditing())
        return;
    // The caret or the selection, measured on what is shown (dots for a secure field).
    const Range r = selectedRange();
    auto shownPrefix = [&](std::size_t bytes) {
        if (!secure_)
            return text_.substr(0, bytes);
        std::string dots;
        for (std::size_t i = characters(std::string_view(text_).substr(0, bytes)); i > 0; --i)
            dots += "\u2022";
        return dots;
    };
    const double full = TextMeasurer::measure(shown, font_, {}, LineBreakMode::Clip).width;
    double origin = box.x();
    if (alignment_ == TextAlignment::Center)
        origin += (box.width() - full) / 2;
    else if (alignment_ == TextAlignment::Right)
        origin += box.width() - full;
    const double start =
        origin + TextMeasurer::measure(shownPrefix(r.location), font_, {}, LineBreakMode::Clip).width;
    if (r.length == 0) {
        painter.fillRect({std::min(start, box.maxX() - 2), box.y() - 1, 2, lineHeight + 2}, style::tint());
        return;
    }
    const double end =
        origin +
        TextMeasurer::measure(shownPrefix(r.location + r.length), font_, {}, LineBreakMode::Clip).width;
    const Color tint = style::tint();
    painter.fillRect({start, box.y(), end - start, lineHeight}, Color{tint.red, tint.green, tint.blue, 0.25});
}

} // namespace vx::platform::ui
