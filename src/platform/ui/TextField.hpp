#pragma once

#include "platform/ui/Control.hpp"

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

    const std::string& text() const { return text_; }
    void setText(std::string text) {
        text_ = std::move(text);
        selection_ = {text_.size(), 0};
        displayChanged();
    }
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
    Range selectedRange() const;
    void setSelectedRange(Range range);
    // What the field shows: the text, or one dot per character of a secure field's text.
    std::string displayedText() const;

    void draw(Painter& painter, Rect dirty) override;

    bool canBecomeFirstResponder() const override { return isEnabled(); }
    bool becomeFirstResponder() override;
    bool resignFirstResponder() override;

    // The user types at the end of the text (the field takes focus first); false when refused.
    bool typeText(const std::string& text);
    // The user deletes the last character.
    bool deleteBackward();
    // The user presses the return key; answers the delegate's answer.
    bool pressReturn();

private:
    std::string text_;
    Range selection_;
    std::string placeholder_;
    bool secure_ = false;
    Font font_ = Font::systemFont(17);
    TextAlignment alignment_ = TextAlignment::Left;
    ReturnKeyType returnKey_ = ReturnKeyType::Default;
    KeyboardType keyboard_ = KeyboardType::Default;
    TextFieldViewMode clearButtonMode_ = TextFieldViewMode::Never;
    bool clearsOnBegin_ = false;
    TextFieldDelegate* delegate_ = nullptr;
};

} // namespace vx::platform::ui
