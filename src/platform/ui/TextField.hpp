#pragma once

#include "platform/ui/Control.hpp"

#include <algorithm>
#include <string>

namespace vx::platform::ui {

class TextField;

// Every operation optional; the defaults are the platform's answers.
class TextFieldDelegate {
public:
    virtual ~TextFieldDelegate() = default;
    virtual bool textFieldShouldBeginEditing(TextField&) { return true; }
    virtual void textFieldDidBeginEditing(TextField&) {}
    virtual bool textFieldShouldEndEditing(TextField&) { return true; }
    virtual void textFieldDidEndEditing(TextField&) {}
    // `location`, `length` in UTF-8 bytes of the current text.
    virtual bool shouldChangeCharacters(TextField&, std::size_t /*location*/, std::size_t /*length*/,
                                        const std::string& /*replacement*/) {
        return true;
    }
    virtual bool textFieldShouldClear(TextField&) { return true; }
    virtual bool textFieldShouldReturn(TextField&) { return true; }
};

enum class ReturnKeyType {
    Default = 0,
    Go = 1,
    Google = 2,
    Join = 3,
    Next = 4,
    Route = 5,
    Search = 6,
    Send = 7,
    Yahoo = 8,
    Done = 9
};
enum class KeyboardType {
    Default = 0,
    ASCIICapable = 1,
    NumbersAndPunctuation = 2,
    URL = 3,
    NumberPad = 4,
    PhonePad = 5,
    NamePhonePad = 6,
    EmailAddress = 7
};
// When the field shows its clear button.
enum class TextFieldViewMode { Never = 0, WhileEditing = 1, UnlessEditing = 2, Always = 3 };

class TextField : public Control {
public:
    explicit TextField(Rect frame = {}) : Control(frame) {}
    std::string className() const override { return "UITextField"; }
    double focusRingOutset() const override { return 0; }
    AccessibilityRole defaultAccessibilityRole() const override { return AccessibilityRole::TextField; }
    // What the field shows: the text, or one bullet per character of secure text.
    std::string displayedText() const override;

    const std::string& text() const { return text_; }
    // Puts the caret at the end of the new text.
    void setText(std::string text);
    const std::string& placeholder() const { return placeholder_; }
    void setPlaceholder(std::string text) {
        placeholder_ = std::move(text);
        displayChanged();
    }
    bool isSecureTextEntry() const { return secure_; }
    void setSecureTextEntry(bool secure) {
        secure_ = secure;
        displayChanged();
    }
    const Font& font() const { return font_; }
    void setFont(Font font) {
        font_ = font;
        displayChanged();
    }
    TextAlignment textAlignment() const { return alignment_; }
    void setTextAlignment(TextAlignment a) { alignment_ = a; }
    ReturnKeyType returnKeyType() const { return returnKey_; }
    void setReturnKeyType(ReturnKeyType type) { returnKey_ = type; }
    KeyboardType keyboardType() const { return keyboard_; }
    void setKeyboardType(KeyboardType type) { keyboard_ = type; }
    TextFieldViewMode clearButtonMode() const { return clearButtonMode_; }
    void setClearButtonMode(TextFieldViewMode mode) { clearButtonMode_ = mode; }
    bool clearsOnBeginEditing() const { return clearsOnBegin_; }
    void setClearsOnBeginEditing(bool on) { clearsOnBegin_ = on; }
    TextFieldDelegate* delegate() const { return delegate_; }
    void setDelegate(TextFieldDelegate* delegate) { delegate_ = delegate; }
    bool isEditing() const { return isFirstResponder(); }

    // The selection in UTF-8 bytes of the text; an empty one is the caret. Clamped to the text.
    struct Range {
        std::size_t location = 0;
        std::size_t length = 0;
        bool operator==(const Range&) const = default;
    };
    Range selectedRange() const { return {selectionStart(), selectionEnd() - selectionStart()}; }
    // Snapped to character boundaries; the caret at its end.
    void setSelectedRange(Range range) { setSelection(range.location, range.location + range.length); }

    void draw(Painter& painter, Rect dirty) override;

    bool canBecomeFirstResponder() const override { return isEnabled(); }
    bool becomeFirstResponder() override;
    bool resignFirstResponder() override;

    // The selection in UTF-8 bytes of the text, always on character boundaries; a caret when empty.
    std::size_t selectionStart() const { return std::min(anchor_, caret_); }
    std::size_t selectionEnd() const { return std::max(anchor_, caret_); }
    // From the fixed end to the caret (which Shift and an arrow move).
    void setSelection(std::size_t anchor, std::size_t caret);
    std::string selectedText() const {
        return text_.substr(selectionStart(), selectionEnd() - selectionStart());
    }

    // The user types at the caret, over the selection (the field takes focus first); false when
    // refused.
    bool typeText(const std::string& text);
    // The user deletes the selection, else the character before the caret.
    bool deleteBackward();
    // The user presses the return key; answers the delegate's answer.
    bool pressReturn();

    bool insertText(const std::string& text) override;
    // Editing keys: arrows (Shift extends the selection), Home/End, Backspace/Delete, Return, and
    // Control with A (all), C, X, V (the pasteboard; secure text is never copied out).
    bool keyDown(const KeyEvent& key) override;
    // A touch focuses the field and puts the caret where it lands.
    void touchesBegan(const std::vector<Touch*>& touches, const Event& event) override;
    // The caret position nearest to an x of own coordinates.
    std::size_t caretAtX(double x) const;

private:
    std::string defaultAccessibilityLabel() const override { return placeholder_; }
    bool replaceSelection(const std::string& replacement);

    std::string text_;
    std::string placeholder_;
    bool secure_ = false;
    Font font_ = Font::systemFont(17);
    TextAlignment alignment_ = TextAlignment::Left;
    ReturnKeyType returnKey_ = ReturnKeyType::Default;
    KeyboardType keyboard_ = KeyboardType::Default;
    TextFieldViewMode clearButtonMode_ = TextFieldViewMode::Never;
    bool clearsOnBegin_ = false;
    TextFieldDelegate* delegate_ = nullptr;
    std::size_t anchor_ = 0;
    std::size_t caret_ = 0;
};

} // namespace vx::platform::ui
