/*
 * Runs an editable single-line field over a UTF-8 string with an anchor and a caret in bytes, kept
 * on character boundaries. Focus goes through become/resignFirstResponder, which consult the
 * delegate, show or hide the keyboard and send editing events. Typing, deletion, keys and
 * pasteboard commands all end in replaceSelection, where the delegate may veto a change. Touches
 * map an x to a caret through caretAtX, which lays the text out as draw does. Secure fields show
 * and measure one bullet per character.
 */
#include "platform/ui/TextField.hpp"

#include "platform/pasteboard/Pasteboard.hpp"
#include "platform/ui/Application.hpp"
#include "platform/ui/InputEvents.hpp"
#include "platform/ui/Painter.hpp"
#include "platform/ui/Style.hpp"
#include "platform/ui/TextMeasurer.hpp"
#include "platform/ui/Touch.hpp"
#include "platform/foundation/AsciiText.hpp"

#include <algorithm>
#include <cmath>

namespace vx::platform::ui {

// An already focused field returns true without repeating the delegate calls or events.
bool TextField::becomeFirstResponder() {
    if (isFirstResponder())
        return true;
    // The delegate is asked before the responder changes, so a refusal leaves focus where it was.
    if (!canBecomeFirstResponder() || (delegate_ && !delegate_->textFieldShouldBeginEditing(*this)))
        return false;
    if (!View::becomeFirstResponder())
        return false;
    Application::sharedApplication().showKeyboard();
    // setText empties the field and puts anchor and caret at 0 before the delegate hears that
    // editing began.
    if (clearsOnBegin_)
        setText({});
    if (delegate_)
        delegate_->textFieldDidBeginEditing(*this);
    sendActionsForControlEvents(ControlEventEditingDidBegin);
    return true;
}

bool TextField::resignFirstResponder() {
    if (!isFirstResponder())
        return true;
    // A delegate can keep focus by refusing; then the keyboard stays and no event is sent.
    if (delegate_ && !delegate_->textFieldShouldEndEditing(*this))
        return false;
    View::resignFirstResponder();
    Application::sharedApplication().hideKeyboard();
    if (delegate_)
        delegate_->textFieldDidEndEditing(*this);
    sendActionsForControlEvents(ControlEventEditingDidEnd);
    return true;
}

namespace {

bool continuation(char c) {
    // A UTF-8 continuation byte has the bit pattern 10xxxxxx; a character boundary is any byte
    // that is not one.
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

// Steps back over continuation bytes to the previous character start: in "aé" (bytes 'a', 0xC3,
// 0xA9) previousBoundary(3) checks byte 2, a continuation, then byte 1, a lead byte, and returns
// 1; at 0 it stays at 0.
std::size_t previousBoundary(const std::string& text, std::size_t at) {
    if (at == 0)
        return 0;
    --at;
    while (at > 0 && continuation(text[at]))
        --at;
    return at;
}

// The mirror of previousBoundary: from 1 in the same text it skips byte 2 and returns 3, the end;
// at or past the end it returns the size.
std::size_t nextBoundary(const std::string& text, std::size_t at) {
    if (at >= text.size())
        return text.size();
    ++at;
    while (at < text.size() && continuation(text[at]))
        ++at;
    return at;
}

// Clamps to the text, then moves back onto a character start, so snap(2) in "aé" gives 1.
std::size_t snap(const std::string& text, std::size_t at) {
    at = std::min(at, text.size());
    while (at > 0 && at < text.size() && continuation(text[at]))
        --at;
    return at;
}

} // namespace

void TextField::setText(std::string text) {
    text_ = std::move(text);
    // The old selection is discarded because its byte offsets may not fit the new text.
    anchor_ = caret_ = text_.size();
    displayChanged();
}

std::string TextField::displayedText() const {
    if (!secure_)
        return text_;
    std::string masked;
    // Counting only lead bytes gives one bullet per character whatever its byte length.
    for (char c : text_)
        if (!continuation(c))
            masked += "\u2022";
    return masked;
}

void TextField::setSelection(std::size_t anchor, std::size_t caret) {
    anchor_ = snap(text_, anchor);
    caret_ = snap(text_, caret);
    displayChanged();
}

bool TextField::replaceSelection(const std::string& replacement) {
    const std::size_t start = selectionStart();
    const std::size_t length = selectionEnd() - start;
    // The delegate sees the byte range and the replacement before the text changes; a refusal
    // leaves text and selection untouched and sends no EditingChanged.
    if (delegate_ && !delegate_->shouldChangeCharacters(*this, start, length, replacement))
        return false;
    text_.replace(start, length, replacement);
    // The caret lands right after the inserted bytes, collapsing the selection.
    anchor_ = caret_ = start + replacement.size();
    displayChanged();
    sendActionsForControlEvents(ControlEventEditingChanged);
    return true;
}

bool TextField::typeText(const std::string& text) {
    // Typing focuses the field first; if focus is refused, nothing is inserted.
    if (!becomeFirstResponder())
        return false;
    return replaceSelection(text);
}

bool TextField::insertText(const std::string& text) {
    return typeText(text);
}

bool TextField::deleteBackward() {
    if (!becomeFirstResponder())
        return false;
    if (anchor_ == caret_) {
        // A caret at the start has nothing before it to delete.
        if (caret_ == 0)
            return false;
        // Moving the anchor back one character turns the caret into a selection of that character,
        // which replaceSelection then removes.
        anchor_ = previousBoundary(text_, caret_);
    }
    return replaceSelection("");
}

bool TextField::keyDown(const KeyEvent& key) {
    // Holds a reference to the field for the rest of the handler, since delegate calls and action
    // targets it triggers could drop the other owners.
    const auto keep = shared_from_this();
    const bool empty = anchor_ == caret_;
    auto moveTo = [&](std::size_t to) {
        // With Shift the anchor stays and only the caret moves, extending the selection; without
        // it both move and the selection collapses.
        setSelection(key.shift() ? anchor_ : to, to);
        return true;
    };
    if (key.control() && key.key == Key::Character) {
        if (key.text == "a" || key.text == "A") {
            setSelection(0, text_.size());
            return true;
        }
        if ((key.text == "c" || key.text == "C" || key.text == "x" || key.text == "X")) {
            // Copying or cutting secure text or an empty selection is consumed without touching
            // the pasteboard.
            if (secure_ || empty)
                return true;
            pasteboard::Pasteboard::generalPasteboard().setString(selectedText());
            if (key.text == "x" || key.text == "X")
                replaceSelection("");
            return true;
        }
        if (key.text == "v" || key.text == "V") {
            // Paste does nothing when the pasteboard holds no string, but the key still counts as
            // handled.
            if (auto pasted = pasteboard::Pasteboard::generalPasteboard().string())
                replaceSelection(*pasted);
            return true;
        }
        // Other Control-character combinations are left unhandled for other responders.
        return false;
    }
    switch (key.key) {
    case Key::Character:
        return key.text.empty() ? false : typeText(key.text);
    case Key::Backspace:
        // Backspace is reported as handled even when nothing was deleted.
        deleteBackward();
        return true;
    case Key::Delete:
        if (empty) {
            if (caret_ >= text_.size())
                return true;
            // Forward delete mirrors deleteBackward: the caret moves one character ahead to select
            // it; at the end of the text nothing happens.
            caret_ = nextBoundary(text_, caret_);
        }
        replaceSelection("");
        return true;
    case Key::Left:
        // Without Shift a selection collapses to its start.
        return moveTo(!key.shift() && !empty ? selectionStart() : previousBoundary(text_, caret_));
    case Key::Right:
        return moveTo(!key.shift() && !empty ? selectionEnd() : nextBoundary(text_, caret_));
    case Key::Home:
    // Up and Down act as Home and End, since a single line has nothing above or below.
    case Key::Up:
        return moveTo(0);
    case Key::End:
    case Key::Down:
        return moveTo(text_.size());
    case Key::Return:
        pressReturn();
        return true;
    default:
        return View::keyDown(key);
    }
}

std::size_t TextField::caretAtX(double x) const {
    // Laid out as draw() lays the text out; the caret goes to the nearest boundary.
    const double inset = borderWidth() > 0 || backgroundColor().alpha > 0 ? 7 : 0;
    const double width = std::max(0.0, bounds().width() - 2 * inset);
    const double full = TextMeasurer::measure(displayedText(), font_, {}, LineBreakMode::Clip).width;
    double origin = inset;
    if (alignment_ == TextAlignment::Center)
        origin += (width - full) / 2;
    else if (alignment_ == TextAlignment::Right)
        origin += width - full;
    // Starts at offset 0 on the text origin and checks the x after every character; ties keep the
    // earlier position. With a 17-point font measured at 8.5 points a character, inset 7, left
    // alignment, text "abc" and x = 20, the distances are 13, 4.5, 4 and 12.5, so the caret goes
    // to byte 2.
    std::size_t best = 0;
    double bestDistance = std::abs(x - origin);
    std::string shown;
    for (std::size_t at = 0; at < text_.size();) {
        const std::size_t next = nextBoundary(text_, at);
        // A secure field measures a bullet per character so positions match the dots on screen.
        shown += secure_ ? std::string("\u2022") : text_.substr(at, next - at);
        at = next;
        const double distance =
            std::abs(x - origin - TextMeasurer::measure(shown, font_, {}, LineBreakMode::Clip).width);
        if (distance < bestDistance) {
            bestDistance = distance;
            best = at;
        }
    }
    return best;
}

void TextField::touchesBegan(const std::vector<Touch*>& touches, const Event& event) {
    Control::touchesBegan(touches, event);
    // The base Control handling runs first; an empty touch list or a disabled field stops here.
    if (touches.empty() || !isEnabled())
        return;
    const auto keep = shared_from_this();
    if (!becomeFirstResponder())
        return;
    // The caret is placed only once focus is granted, from the first touch.
    const std::size_t at = caretAtX(touches.front()->locationInView(this).x);
    setSelection(at, at);
}

bool TextField::pressReturn() {
    // Without a delegate the answer is true; EditingDidEndOnExit is sent whatever the answer.
    const bool answer = delegate_ ? delegate_->textFieldShouldReturn(*this) : true;
    sendActionsForControlEvents(ControlEventEditingDidEndOnExit);
    return answer;
}

void TextField::draw(Painter& painter, Rect dirty) {
    View::draw(painter, dirty);
    const Rect b = bounds();
    const double inset = borderWidth() > 0 || backgroundColor().alpha > 0 ? 7 : 0;
    const double lineHeight = TextMeasurer::lineHeight(font_);
    const Rect box{inset, (b.height() - lineHeight) / 2, std::max(0.0, b.width() - 2 * inset), lineHeight};
    const std::string shown = displayedText();
    // A text longer than the field is cut at the field's edges, never drawn over what lies beside it.
    painter.save();
    painter.clipRect(b);
    // The painting runs in a lambda so its early returns still reach painter.restore() and the
    // clip never reaches later drawing.
    [&] {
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
        // Turns a byte offset into the prefix actually shown: the raw bytes, or in secure mode as
        // many bullets as there are characters in those bytes.
        auto shownPrefix = [&](std::size_t bytes) {
            if (!secure_)
                return text_.substr(0, bytes);
            std::string dots;
            for (std::size_t i = platform::foundation::utf8Length(std::string_view(text_).substr(0, bytes)); i > 0; --i)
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
            // The 2-point caret is held at least 2 points inside the box's right edge, so a caret
            // after text wider than the field still shows.
            painter.fillRect({std::min(start, box.maxX() - 2), box.y() - 1, 2, lineHeight + 2}, style::tint());
            return;
        }
        const double end =
            origin +
            TextMeasurer::measure(shownPrefix(r.location + r.length), font_, {}, LineBreakMode::Clip).width;
        const Color tint = style::tint();
        // The selection is a quarter-alpha tint fill between the shown widths of its two ends.
        painter.fillRect({start, box.y(), end - start, lineHeight}, Color{tint.red, tint.green, tint.blue, 0.25});
    }();
    painter.restore();
}

} // namespace vx::platform::ui
