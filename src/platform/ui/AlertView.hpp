#pragma once

#include <memory>
#include <string>
#include <vector>

namespace vx::platform::ui {

class AlertView;
class TextField;

// Every operation optional.
class AlertViewDelegate {
public:
    virtual ~AlertViewDelegate() = default;
    virtual void clickedButtonAtIndex(AlertView&, int /*index*/) {}
    virtual void willDismissWithButtonIndex(AlertView&, int /*index*/) {}
    virtual void didDismissWithButtonIndex(AlertView&, int /*index*/) {}
    virtual void alertViewCancel(AlertView&) {}
    virtual void didPresentAlertView(AlertView&) {}
};

enum class AlertViewStyle { Default = 0, SecureTextInput = 1, PlainTextInput = 2, LoginAndPasswordInput = 3 };

// A modal alert: title, message and buttons by index (the cancel button first when there is one).
// Shown alerts are listed, front-most last, until a button dismisses them.
class AlertView : public std::enable_shared_from_this<AlertView> {
public:
    static std::shared_ptr<AlertView> create(std::string title, std::string message,
                                             AlertViewDelegate* delegate, std::string cancelButtonTitle,
                                             std::vector<std::string> otherButtonTitles = {});

    const std::string& title() const { return title_; }
    const std::string& message() const { return message_; }
    void setMessage(std::string message) { message_ = std::move(message); }
    AlertViewDelegate* delegate() const { return delegate_; }
    void setDelegate(AlertViewDelegate* delegate) { delegate_ = delegate; }
    int tag() const { return tag_; }
    void setTag(int tag) { tag_ = tag; }

    int addButtonWithTitle(std::string title);
    int numberOfButtons() const { return static_cast<int>(buttons_.size()); }
    std::string buttonTitleAtIndex(int index) const;
    int cancelButtonIndex() const { return cancelIndex_; }
    int firstOtherButtonIndex() const;

    AlertViewStyle alertViewStyle() const { return style_; }
    void setAlertViewStyle(AlertViewStyle style);
    // The input fields of the style (0: text or login, 1: password); null when there is none.
    TextField* textFieldAtIndex(int index) const;

    void show();
    bool isVisible() const { return visible_; }
    // The user taps a button: clicked, will dismiss, (gone), did dismiss.
    void tapButton(int index);
    // Dismissal in code: will and did dismiss, no click.
    void dismissWithClickedButtonIndex(int index, bool animated);

    // The alerts on screen, front-most last.
    static std::vector<std::shared_ptr<AlertView>> visibleAlerts();
    static std::shared_ptr<AlertView> frontAlert();
    // Removes every alert from the screen without telling delegates (tests between cases).
    static void dismissAll();

private:
    AlertView() = default;

    std::string title_;
    std::string message_;
    AlertViewDelegate* delegate_ = nullptr;
    std::vector<std::string> buttons_;
    int cancelIndex_ = -1;
    int tag_ = 0;
    AlertViewStyle style_ = AlertViewStyle::Default;
    std::vector<std::shared_ptr<TextField>> fields_;
    bool visible_ = false;
};

} // namespace vx::platform::ui
