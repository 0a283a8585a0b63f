#pragma once

#include "platform/ui/ButtonPanel.hpp"

#include <memory>
#include <string>
#include <string_view>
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
class AlertView : public ButtonPanel<AlertView, AlertViewDelegate> {
public:
    static std::shared_ptr<AlertView> create(std::string title, std::string message,
                                             AlertViewDelegate* delegate, std::string cancelButtonTitle,
                                             std::vector<std::string> otherButtonTitles = {});

    const std::string& title() const { return title_; }
    const std::string& message() const { return message_; }
    void setMessage(std::string message) { message_ = std::move(message); }

    int firstOtherButtonIndex() const;
    // The one button drawn as the default (bold) and pressed by Return. Unless set: the first other
    // button of an alert that takes typed text (the text is for it), else the cancel button, which
    // never acts; without one, the first other button.
    int defaultButtonIndex() const;
    void setDefaultButtonIndex(int index) { defaultIndex_ = index; }

    AlertViewStyle alertViewStyle() const { return style_; }
    void setAlertViewStyle(AlertViewStyle style);
    // The input fields of the style (0: text or login, 1: password); null when there is none.
    TextField* textFieldAtIndex(int index) const;

    void show();

    // Whether `line` (no line break) is laid out on one line of an alert's message, unwrapped.
    static bool fitsOnMessageLine(std::string_view line);

    // The alerts on screen, front-most last.
    static std::vector<std::shared_ptr<AlertView>> visibleAlerts();
    static std::shared_ptr<AlertView> frontAlert();

private:
    friend class ButtonPanel<AlertView, AlertViewDelegate>;
    AlertView() = default;
    void addPanelView();

    std::string title_;
    std::string message_;
    AlertViewStyle style_ = AlertViewStyle::Default;
    int defaultIndex_ = -1;
    std::vector<std::shared_ptr<TextField>> fields_;
};

} // namespace vx::platform::ui
