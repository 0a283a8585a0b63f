/*
 * Exercises the basic controls one at a time. It covers a button's target-action dispatch and
 * per-state titles, hit testing that sends a touch into a button, and the size of badge buttons.
 * It also checks value-change reports from a switch and a date picker, text field delegation and
 * keyboard focus, and how alerts and action sheets number their buttons and report taps to a
 * delegate. Each test builds its own controls, but the text field and alert tests also read
 * application-wide state: whether the keyboard is shown and which alert or sheet is in front.
 */
#include "UiTestSupport.hpp"

#include "platform/ui/ActionSheet.hpp"
#include "platform/ui/AlertView.hpp"
#include "platform/ui/BarButtonItem.hpp"
#include "platform/ui/Button.hpp"
#include "platform/ui/DatePicker.hpp"
#include "platform/ui/Switch.hpp"
#include "platform/ui/TextField.hpp"
#include "platform/ui/Window.hpp"

#include <string>
#include <vector>

using namespace vx::platform::ui;
using ControlsTest = vx::tests::UiTest;

// A tap runs only the touch-up-inside action, so "down" is not logged. While the button is
// disabled, a tap runs nothing and the log stays at one entry.
TEST_F(ControlsTest, ButtonRunsTheActionsOfTheEventAndFallsBackToNormalState) {
    Button button;
    std::vector<std::string> log;
    int owner = 0;
    button.addTarget(
        &owner, [&](Control&) { log.push_back("up"); }, ControlEventTouchUpInside);
    button.addTarget(
        &owner, [&](Control&) { log.push_back("down"); }, ControlEventTouchDown);
    button.tap();
    EXPECT_EQ(log, std::vector<std::string>{"up"});
    button.setEnabled(false);
    button.tap();
    EXPECT_EQ(log.size(), 1u);
    button.setEnabled(true);
    button.removeTarget(&owner, ControlEventTouchUpInside);
    // With the touch-up target removed, sending both events runs only the touch-down action, so
    // the log grows from {"up"} to {"up", "down"}.
    button.sendActionsForControlEvents(ControlEventTouchUpInside | ControlEventTouchDown);
    EXPECT_EQ(log, (std::vector<std::string>{"up", "down"}));

    // The selected state has no title of its own, so it falls back to the normal title "Go". The
    // highlighted state has "Going".
    button.setTitle("Go");
    button.setTitle("Going", ControlStateHighlighted);
    EXPECT_EQ(button.titleForState(ControlStateSelected), "Go");
    // currentTitle follows the highlighted state once it is set.
    button.setHighlighted(true);
    EXPECT_EQ(button.currentTitle(), "Going");
}

TEST_F(ControlsTest, TouchesReachTheButtonTheyHit) {
    auto window = std::make_shared<Window>(Rect(0, 0, 320, 480));
    auto button = std::make_shared<Button>(ButtonType::Custom, Rect(10, 10, 100, 40));
    window->addSubview(button);
    int taps = 0;
    button->addTarget(
        nullptr, [&](Control&) { ++taps; }, ControlEventTouchUpInside);
    // (20, 20) lies inside the button's frame, which spans x 10..110 and y 10..50, so hit testing
    // gives the touch to the button.
    Event e = window->sendTouch(TouchPhase::Began, {20, 20});
    EXPECT_EQ(e.touches[0]->view, button.get());
    button->tap();
    EXPECT_EQ(taps, 1);
}

TEST_F(ControlsTest, BadgeButtonsComeAtASizeThatCanBeSeenAndTapped) {
    for (ButtonType type : {ButtonType::InfoLight, ButtonType::InfoDark, ButtonType::DetailDisclosure,
                            ButtonType::ContactAdd}) {
        SCOPED_TRACE(static_cast<int>(type));
        auto window = std::make_shared<Window>(Rect(0, 0, 320, 480));
        // Each badge type comes out of withType at badgeSide by badgeSide. A tap at the point it
        // is centred on, (100, 100), must reach it.
        auto button = Button::withType(type);
        EXPECT_EQ(button->frame().size, (Size{Button::badgeSide, Button::badgeSide}));
        button->setCenter({100, 100});
        window->addSubview(button);
        int taps = 0;
        button->addTarget(
            nullptr, [&](Control&) { ++taps; }, ControlEventTouchUpInside);
        window->sendTap({100, 100});
        EXPECT_EQ(taps, 1);
    }
    // A rounded-rect button gets an empty frame from withType; its size is left to whoever makes
    // it.
    EXPECT_TRUE(Button::withType(ButtonType::RoundedRect)->frame().isEmpty()) << "given a frame by its maker";
}

TEST_F(ControlsTest, SwitchAndDatePickerReportValueChanges) {
    Switch s;
    int changes = 0;
    s.addTarget(
        nullptr, [&](Control&) { ++changes; }, ControlEventValueChanged);
    // Setting the value in code sends no value-changed action; toggle does, and it also flips the
    // value back off.
    s.setOn(true);
    EXPECT_EQ(changes, 0);
    s.toggle();
    EXPECT_FALSE(s.isOn());
    EXPECT_EQ(changes, 1);

    DatePicker picker;
    picker.setDatePickerMode(DatePickerMode::CountDownTimer);
    picker.setMinuteInterval(5);
    // 3 h 7 min 30 s snaps to the 5-minute interval and reads back as 3 h 5 min, that is 11100 s.
    picker.pickCountDown(3 * 3600 + 7 * 60 + 30);
    EXPECT_EQ(picker.countDownDuration(), 3 * 3600 + 5 * 60);
    // 99999 s is more than a day. It is held to 23 h 55 min (86100 s), the last 5-minute step
    // below 24 h.
    picker.setCountDownDuration(99999);
    EXPECT_EQ(picker.countDownDuration(), 23 * 3600 + 55 * 60);
}

namespace {

// Refuses any replacement text containing a space, counts begins and returns, and gives up focus
// on Return.
class Gatekeeper : public TextFieldDelegate {
public:
    bool shouldChangeCharacters(TextField&, std::size_t, std::size_t, const std::string& s) override {
        return s.find(' ') == std::string::npos;
    }
    bool textFieldShouldReturn(TextField& field) override {
        ++returns;
        field.resignFirstResponder();
        return true;
    }
    void textFieldDidBeginEditing(TextField&) override { ++begins; }
    int returns = 0;
    int begins = 0;
};

} // namespace

TEST_F(ControlsTest, TextFieldTypingFocusAndTheKeyboard) {
    auto field = std::make_shared<TextField>(Rect(0, 0, 100, 30));
    field->setSecureTextEntry(true);
    Gatekeeper gate;
    field->setDelegate(&gate);
    EXPECT_TRUE(field->typeText("pass"));
    // A refused change leaves the text as it was.
    EXPECT_FALSE(field->typeText("a b"));
    EXPECT_TRUE(field->typeText("\xC3\xA9")); // é
    // The two-byte é is removed whole, taking the text back to "pass".
    EXPECT_TRUE(field->deleteBackward());
    EXPECT_EQ(field->text(), "pass");
    // Typing made the field first responder exactly once, and the keyboard is showing.
    EXPECT_EQ(gate.begins, 1);
    EXPECT_TRUE(field->isFirstResponder());
    EXPECT_TRUE(Application::sharedApplication().isKeyboardShown());
    // Return reaches the delegate, whose resign takes the focus away and hides the keyboard.
    field->pressReturn();
    EXPECT_EQ(gate.returns, 1);
    EXPECT_FALSE(field->isFirstResponder());
    EXPECT_FALSE(Application::sharedApplication().isKeyboardShown());
}

namespace {

// Logs alert clicks, alert dismissals and sheet clicks in one list. The using-declaration keeps
// ActionSheetDelegate's didDismissWithButtonIndex visible beside the AlertView overload declared
// here.
class AlertRecorder : public AlertViewDelegate, public ActionSheetDelegate {
public:
    using ActionSheetDelegate::didDismissWithButtonIndex;
    void clickedButtonAtIndex(AlertView&, int i) override { log.push_back("click " + std::to_string(i)); }
    void didDismissWithButtonIndex(AlertView&, int i) override { log.push_back("gone " + std::to_string(i)); }
    void clickedButtonAtIndex(ActionSheet&, int i) override { log.push_back("sheet " + std::to_string(i)); }
    std::vector<std::string> log;
};

} // namespace

TEST_F(ControlsTest, AlertButtonsByIndexWithTextFields) {
    AlertRecorder recorder;
    // The cancel title takes index 0 and "OK" index 1.
    auto alert = AlertView::create("Password", "", &recorder, "Cancel", {"OK"});
    // The secure style gives exactly one text field, secured; index 1 has none.
    alert->setAlertViewStyle(AlertViewStyle::SecureTextInput);
    alert->show();
    ASSERT_EQ(AlertView::frontAlert(), alert);
    EXPECT_EQ(alert->cancelButtonIndex(), 0);
    EXPECT_EQ(alert->buttonTitleAtIndex(1), "OK");
    ASSERT_NE(alert->textFieldAtIndex(0), nullptr);
    EXPECT_TRUE(alert->textFieldAtIndex(0)->isSecureTextEntry());
    EXPECT_EQ(alert->textFieldAtIndex(1), nullptr);
    alert->textFieldAtIndex(0)->setText("secret");
    // Tapping OK reports the click before the dismissal, both with index 1, and no alert is left
    // visible.
    alert->tapButton(1);
    EXPECT_EQ(recorder.log, (std::vector<std::string>{"click 1", "gone 1"}));
    EXPECT_TRUE(AlertView::visibleAlerts().empty());
}

TEST_F(ControlsTest, ActionSheetNumbersDestructiveFirstAndCancelLast) {
    AlertRecorder recorder;
    // With a destructive title, Delete is 0, Copy 1, Move 2 and Cancel last at 3.
    auto sheet = ActionSheet::create("", &recorder, "Cancel", "Delete", {"Copy", "Move"});
    EXPECT_EQ(sheet->destructiveButtonIndex(), 0);
    EXPECT_EQ(sheet->firstOtherButtonIndex(), 1);
    EXPECT_EQ(sheet->cancelButtonIndex(), 3);
    auto item = BarButtonItem::withSystemItem(SystemItemAction);
    // The front sheet remembers the bar item it was shown from.
    sheet->showFromBarButtonItem(item.get(), true);
    EXPECT_EQ(ActionSheet::frontSheet()->shownFromItem(), item.get());
    // Index 2 is Move. Its click is logged and the sheet hides.
    sheet->tapButton(2);
    EXPECT_EQ(recorder.log, std::vector<std::string>{"sheet 2"});
    EXPECT_FALSE(sheet->isVisible());
}
