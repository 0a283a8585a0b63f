/*
 * Drives the SettginsLoginPassword form through a real navigation stack, its text fields, its Done
 * button and its alerts, then checks what LoginPasswordUtil holds afterwards. Each push builds a
 * fresh stack in the window, and the screen counts as open while it is the top controller of that
 * stack. A test seeds the stored passwords, types with apply or directly into fields, taps Done,
 * and then reads the front alert and the stored values. Done checks the Wi-Fi confirmation before
 * the passcode one, and a change to a stored passcode first asks for the current one in an alert,
 * saving nothing until it is answered. AlertView::dismissAll after each case keeps one case's
 * alert from being read as the next case's front alert.
 */
#include "ShellTestSupport.hpp"

#include "common/SettingsKeys.hpp"
#include "platform/foundation/UserDefaults.hpp"
#include "platform/ui/NavigationController.hpp"
#include "platform/ui/ScreenRegistry.hpp"
#include "shell/LoginPasswordUtil.hpp"
#include "shell/PickFileOrderType.hpp"
#include "shell/PickSystemLanguage.hpp"
#include "shell/SettginsLoginPassword.hpp"

#include <optional>

using namespace vx::platform::ui;
using vx::LoginPasswordUtil;
using vx::shell::SettginsLoginPassword;

namespace {

// The exact alert messages the cases expect; alertText is compared against them character for
// character.
constexpr const char* kWifiMismatch = "Wi-Fi password and its confirmation differ.";
constexpr const char* kLocalMismatch = "Passcode: password and its confirmation differ.";
constexpr const char* kWrongPassword = "The password is not correct.";

// Fixture on ShellTest, which provides the window; nav keeps the stack of the last push so isOpen
// can read its top.
class PasswordSettingsTest : public vx::tests::ShellTest {
protected:
    // The screen pushed onto a navigation stack, as the settings screen pushes it.
    std::shared_ptr<SettginsLoginPassword> push() {
        // A plain root below the screen means a pop leaves the root on top, so isOpen turns false
        // without emptying the stack.
        auto root = std::make_shared<ViewController>();
        nav = std::make_shared<NavigationController>(root);
        window->setRootViewController(nav);
        auto screen = std::make_shared<SettginsLoginPassword>();
        nav->pushViewController(screen, false);
        // Loading the view here gives the caller a form whose table and fields already exist.
        screen->view();
        return screen;
    }

    // Compares by address, so this is true only while this very screen is the top of nav.
    bool isOpen(const SettginsLoginPassword& screen) const { return nav->topViewController() == &screen; }

    // The right bar button is the Done item, as the first test checks.
    static void done(SettginsLoginPassword& screen) { screen.navigationItem().rightBarButtonItem()->tap(); }

    // Message of the front alert, or an empty string when none shows; the case tables use the
    // empty string to mean saved and closed.
    static std::string alertText() {
        auto alert = AlertView::frontAlert();
        return alert ? alert->message() : std::string();
    }

    // nullopt means nothing is stored; values are confirmed through checkWifiPassword and
    // checkLocalPassword because the defaults do not hold the clear text.
    static std::optional<std::string> storedWifi() { return LoginPasswordUtil::getWifiPassword(); }
    static std::optional<std::string> storedLocal() { return LoginPasswordUtil::getLocalPassword(); }

    std::shared_ptr<NavigationController> nav;
};

// With only a Wi-Fi password stored, all four fields are secure and clearable, the Wi-Fi pair
// shows kStoredStandIn, the passcode pair is empty, and no field contains the stored password.
TEST_F(PasswordSettingsTest, TheFormShowsWhetherPasswordsAreSetButNeverThePasswords) {
    LoginPasswordUtil::saveWifiPassword("WifiSecret");
    auto screen = push();
    auto& table = *screen->defaultTable();
    EXPECT_EQ(screen->navigationItem().title(), "Authentication");
    EXPECT_EQ(screen->navigationItem().rightBarButtonItem()->systemItem(), SystemItemDone);
    ASSERT_EQ(table.numberOfSections(), 2);
    EXPECT_EQ(table.headerTitle(0), "Wi-Fi Password");
    EXPECT_EQ(table.headerTitle(1), "Passcode");
    for (int section = 0; section < 2; ++section) {
        ASSERT_EQ(table.numberOfRows(section), 2);
        for (int row = 0; row < 2; ++row) {
            // Traces as section*10+row, so a failure names the field as 0, 1, 10 or 11.
            SCOPED_TRACE(section * 10 + row);
            // If the table returns another cell class the cast yields null and the assertion stops
            // this row.
            auto* cell = dynamic_cast<vx::shell::MultiTextfieldCell*>(table.cellForRow({section, row}).get());
            ASSERT_NE(cell, nullptr);
            EXPECT_EQ(cell->leftLabel()->text(), row == 0 ? "Password" : "Confirm");
            const auto& field = cell->rightTextField();
            EXPECT_TRUE(field->isSecureTextEntry());
            EXPECT_EQ(field->clearButtonMode(), TextFieldViewMode::WhileEditing);
            EXPECT_EQ(cell->selectionStyle(), TableViewCellSelectionStyle::Gray);
            // The Wi-Fi section stands for its stored password; no passcode is stored.
            EXPECT_EQ(field->text(), section == 0 ? SettginsLoginPassword::kStoredStandIn : "");
            EXPECT_EQ(field->text().find("WifiSecret"), std::string::npos);
        }
    }
}

// One row of the form as the user leaves it: nullopt leaves a field untouched, "" empties it.
struct Edit {
    // The order follows the form: Wi-Fi password, its confirmation, passcode, its confirmation,
    // which apply maps to rows {0,0}, {0,1}, {1,0} and {1,1}.
    std::optional<std::string> wifi, wifiConfirm, local, localConfirm;
};

// Rewrites each given field from scratch; a nullopt field is never touched and keeps what the
// screen showed, kStoredStandIn included.
void apply(SettginsLoginPassword& screen, const Edit& edit) {
    auto set = [&](IndexPath path, const std::optional<std::string>& text) {
        if (!text)
            return;
        auto* field = screen.fieldAt(path);
        // Typing into a field that stands for a stored password starts it over.
        field->typeText("x");
        // Deleting until empty also clears ordinary text, so the field ends up holding exactly the
        // given value; an empty value leaves a field that is empty yet edited, which is how the
        // cleared Wi-Fi case removes the stored password.
        while (!field->text().empty())
            field->deleteBackward();
        field->typeText(*text);
    };
    set({0, 0}, edit.wifi);
    set({0, 1}, edit.wifiConfirm);
    set({1, 0}, edit.local);
    set({1, 1}, edit.localConfirm);
}

// Each case seeds both stored passwords, applies one Edit, taps Done, then checks the alert,
// whether the screen stayed open, and what is stored. For example the Wi-Fi mismatch case types w2
// and w3, gets kWifiMismatch, stays open and keeps w1; with both pairs mismatched only the Wi-Fi
// message shows.
TEST_F(PasswordSettingsTest, DoneChecksBothConfirmationsThenSavesWhatWasTyped) {
    struct Case {
        const char* name;
        std::optional<std::string> wifiBefore, localBefore;
        Edit edit;
        std::string alert; // empty: saved and closed
        std::optional<std::string> wifiAfter, localAfter;
    } cases[] = {
        {"untouched form keeps both", "w1", "1234", {}, "", "w1", "1234"},
        {"untouched empty form stores nothing", {}, {}, {}, "", {}, {}},
        {"first passcode needs no old one", {}, {}, {{}, {}, "abcd", "abcd"}, "", {}, "abcd"},
        {"new Wi-Fi password", "w1", "1234", {"w2", "w2", {}, {}}, "", "w2", "1234"},
        {"cleared Wi-Fi password is removed", "w1", {}, {"", "", {}, {}}, "", {}, {}},
        {"Wi-Fi mismatch", "w1", {}, {"w2", "w3", {}, {}}, kWifiMismatch, "w1", {}},
        {"only the confirmation typed", "w1", {}, {{}, "w1", {}, {}}, kWifiMismatch, "w1", {}},
        {"both mismatched: Wi-Fi first", {}, {}, {"a", "b", "c", "d"}, kWifiMismatch, {}, {}},
        {"passcode differs in letter case only", {}, {}, {{}, {}, "Pass", "pass"}, kLocalMismatch, {}, {}},
        {"the stored passcode typed again", {}, "1234", {{}, {}, "1234", "1234"}, "", {}, "1234"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A nullopt before-value is seeded by saving an empty string; the untouched empty case
        // then expects nothing stored for either password.
        LoginPasswordUtil::saveWifiPassword(c.wifiBefore.value_or(""));
        LoginPasswordUtil::saveLocalPassword(c.localBefore.value_or(""));
        auto screen = push();
        apply(*screen, c.edit);
        done(*screen);
        EXPECT_EQ(alertText(), c.alert);
        // A non-empty alert means Done refused, so the screen must still be on top; an empty one
        // means it saved and popped.
        EXPECT_EQ(isOpen(*screen), !c.alert.empty());
        EXPECT_EQ(storedWifi().has_value(), c.wifiAfter.has_value());
        EXPECT_EQ(storedLocal().has_value(), c.localAfter.has_value());
        if (c.wifiAfter) {
            EXPECT_TRUE(LoginPasswordUtil::checkWifiPassword(*c.wifiAfter));
        }
        if (c.localAfter) {
            EXPECT_TRUE(LoginPasswordUtil::checkLocalPassword(*c.localAfter));
        }
        // Clears the alert so the next case's alertText cannot read it.
        AlertView::dismissAll();
    }
}

// Saves both passwords through the form, then reads the raw defaults under both keys: each must
// hold a value and neither may contain either typed password.
TEST_F(PasswordSettingsTest, StoredPasswordsNeverReachTheDefaultsInClear) {
    auto screen = push();
    apply(*screen, {"WifiClear1", "WifiClear1", "Pass4321", "Pass4321"});
    done(*screen);
    ASSERT_FALSE(isOpen(*screen));
    for (auto key : {vx::keys::SYSTEM_WIFI_LOGIN_PASSWORD, vx::keys::SYSTEM_LOCAL_LOGIN_PASSWORD}) {
        auto stored =
            vx::platform::foundation::UserDefaults::standardUserDefaults().stringForKey(std::string(key));
        ASSERT_TRUE(stored);
        EXPECT_EQ(stored->find("WifiClear1"), std::string::npos);
        EXPECT_EQ(stored->find("Pass4321"), std::string::npos);
    }
}

// With w1 and 1234 stored, the form sets Wi-Fi to w2 and the passcode to newPasscode, and Done
// must raise the current-passcode alert before saving anything. OK with 1234 saves both and
// closes; OK with a wrong answer shows kWrongPassword, saves neither and keeps the form as typed;
// Cancel closes without saving either.
TEST_F(PasswordSettingsTest, ChangingAStoredPasscodeAsksForTheCurrentOne) {
    struct Case {
        const char* name;
        std::optional<std::string> newPasscode; // nullopt: both passcode fields cleared
        const char* oldTyped;
        int button; // 0 Cancel, 1 OK
        bool closes;
        std::optional<std::string> localAfter;
        const char* wifiAfter;
    } cases[] = {
        {"right old passcode: changed", "9876", "1234", 1, true, "9876", "w2"},
        {"right old passcode: cleared", std::nullopt, "1234", 1, true, std::nullopt, "w2"},
        {"old passcode with a trailing space", "9876", "1234 ", 1, false, "1234", "w1"},
        {"empty old passcode", "9876", "", 1, false, "1234", "w1"},
        {"cancel drops every change", "9876", "1234", 0, true, "1234", "w1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LoginPasswordUtil::saveWifiPassword("w1");
        LoginPasswordUtil::saveLocalPassword("1234");
        auto screen = push();
        // nullopt becomes an empty string in both passcode fields, which apply types as clearing
        // them, so the cleared case removes the stored passcode.
        const std::string typed = c.newPasscode.value_or("");
        apply(*screen, {"w2", "w2", typed, typed});
        done(*screen);

        auto alert = screen->oldPasswordAlert();
        ASSERT_TRUE(alert && alert->isVisible());
        EXPECT_EQ(alert->title(), "Enter the current passcode");
        EXPECT_EQ(alert->message(), "\n\n");
        EXPECT_EQ(alert->tag(), SettginsLoginPassword::kOldPasswordAlertTag);
        ASSERT_EQ(alert->numberOfButtons(), 2);
        EXPECT_EQ(alert->buttonTitleAtIndex(0), "Cancel");
        EXPECT_EQ(alert->buttonTitleAtIndex(1), "OK");
        // mynewUrlField is the secure field in which the test types the current passcode; it must
        // already have focus when the alert appears.
        auto* oldField = screen->mynewUrlField();
        ASSERT_NE(oldField, nullptr);
        EXPECT_TRUE(oldField->isSecureTextEntry());
        EXPECT_TRUE(oldField->isFirstResponder());
        EXPECT_TRUE(isOpen(*screen)) << "nothing is saved before the answer";
        // The Wi-Fi change is held back too, not only the passcode.
        EXPECT_TRUE(LoginPasswordUtil::checkWifiPassword("w1"));

        oldField->typeText(c.oldTyped);
        // Index 0 is Cancel and 1 is OK, as the button titles checked above show.
        alert->tapButton(c.button);
        EXPECT_EQ(isOpen(*screen), !c.closes);
        EXPECT_EQ(alertText(), c.closes ? "" : kWrongPassword);
        EXPECT_EQ(storedLocal().has_value(), c.localAfter.has_value());
        if (c.localAfter) {
            EXPECT_TRUE(LoginPasswordUtil::checkLocalPassword(*c.localAfter));
        }
        // w2 is stored only after a right answer with OK; a wrong answer or Cancel leaves w1.
        EXPECT_TRUE(LoginPasswordUtil::checkWifiPassword(c.wifiAfter));
        if (!c.closes) {
            EXPECT_EQ(screen->fieldAt({1, 0})->text(), typed) << "the form keeps what was typed";
        }
        AlertView::dismissAll();
    }
}

// A wrong answer leaves Done usable: the second press raises the alert again, and 1234 then saves
// 5555 and closes.
TEST_F(PasswordSettingsTest, AfterAWrongOldPasscodeDoneMayBePressedAgain) {
    LoginPasswordUtil::saveLocalPassword("1234");
    auto screen = push();
    apply(*screen, {{}, {}, "5555", "5555"});
    done(*screen);
    screen->mynewUrlField()->typeText("0000");
    screen->oldPasswordAlert()->tapButton(1);
    ASSERT_EQ(alertText(), kWrongPassword);
    AlertView::dismissAll();

    done(*screen);
    screen->mynewUrlField()->typeText("1234");
    screen->oldPasswordAlert()->tapButton(1);
    EXPECT_FALSE(isOpen(*screen));
    EXPECT_TRUE(LoginPasswordUtil::checkLocalPassword("5555"));
}

// Only the alert and a weak pointer outlive the inner scope, so the navigation stack alone keeps
// the screen alive. Either button must close and destroy the screen, hide the alert and clear its
// delegate so nothing points back at the gone screen. Cancel comes first and saves nothing; the OK
// round then stores 5.
TEST_F(PasswordSettingsTest, TheScreenMayGoWhileItsAlertAnswers) {
    LoginPasswordUtil::saveLocalPassword("1234");
    for (int button : {0, 1}) {
        SCOPED_TRACE(button);
        std::weak_ptr<SettginsLoginPassword> weak;
        std::shared_ptr<AlertView> alert;
        {
            auto screen = push();
            weak = screen;
            apply(*screen, {{}, {}, "5", "5"});
            done(*screen);
            alert = screen->oldPasswordAlert();
            screen->mynewUrlField()->typeText("1234");
        }
        // Closing drops the navigation stack's hold, the last one.
        alert->tapButton(button);
        EXPECT_TRUE(weak.expired());
        EXPECT_FALSE(alert->isVisible());
        EXPECT_EQ(alert->delegate(), nullptr);
    }
    EXPECT_TRUE(LoginPasswordUtil::checkLocalPassword("5"));
}

// Giving each field focus without typing is not an edit: Done shows no alert, closes, and keeps w1
// and 1234.
TEST_F(PasswordSettingsTest, FocusWithoutTypingKeepsTheStoredPassword) {
    LoginPasswordUtil::saveWifiPassword("w1");
    LoginPasswordUtil::saveLocalPassword("1234");
    auto screen = push();
    for (int section = 0; section < 2; ++section)
        for (int row = 0; row < 2; ++row)
            screen->fieldAt({section, row})->becomeFirstResponder();
    done(*screen);
    EXPECT_EQ(AlertView::frontAlert(), nullptr);
    EXPECT_FALSE(isOpen(*screen));
    EXPECT_TRUE(LoginPasswordUtil::checkWifiPassword("w1"));
    EXPECT_TRUE(LoginPasswordUtil::checkLocalPassword("1234"));
}

// The first keystroke in a stored section replaces kStoredStandIn with what was typed and empties
// the confirmation, so keepsStoredPassword(0) turns false and Done reports a mismatch while w1
// stays stored.
TEST_F(PasswordSettingsTest, TypingIntoAStoredSectionReplacesTheStandInAndClearsTheConfirmation) {
    LoginPasswordUtil::saveWifiPassword("w1");
    auto screen = push();
    auto* password = screen->fieldAt({0, 0});
    auto* confirm = screen->fieldAt({0, 1});
    password->typeText("n");
    EXPECT_EQ(password->text(), "n");
    EXPECT_EQ(confirm->text(), "");
    EXPECT_FALSE(screen->keepsStoredPassword(0));
    done(*screen);
    EXPECT_EQ(alertText(), kWifiMismatch) << "the confirmation must be typed again";
    EXPECT_TRUE(LoginPasswordUtil::checkWifiPassword("w1"));
}

// A 120-point table scrolls the Wi-Fi rows out of sight once the passcode rows are edited, so
// cellForRow returns null for them; Done must still save the Wi-Fi text typed before.
TEST_F(PasswordSettingsTest, TypedTextSurvivesRowsScrollingOutOfSight) {
    auto screen = push();
    auto table = screen->defaultTable();
    table->setFrame({0, 0, 480, 120});
    apply(*screen, {"wifi-1", "wifi-1", {}, {}});
    screen->fieldAt({1, 0})->typeText("9");
    screen->fieldAt({1, 1})->typeText("9");
    // While a field is edited the table's bottom inset is kBeginEditingBottomInset.
    ASSERT_EQ(table->contentInset().bottom, SettginsLoginPassword::kBeginEditingBottomInset);
    ASSERT_EQ(table->cellForRow({0, 0}), nullptr) << "the Wi-Fi rows are out of sight";
    done(*screen);
    EXPECT_FALSE(isOpen(*screen));
    EXPECT_TRUE(LoginPasswordUtil::checkWifiPassword("wifi-1"));
    EXPECT_TRUE(LoginPasswordUtil::checkLocalPassword("9"));
}

// Return in the password field moves focus to its confirmation, and Return there leaves neither
// field focused.
TEST_F(PasswordSettingsTest, ReturnMovesToTheConfirmationThenClosesTheKeyboard) {
    auto screen = push();
    auto* password = screen->fieldAt({1, 0});
    auto* confirm = screen->fieldAt({1, 1});
    password->typeText("1");
    password->pressReturn();
    EXPECT_TRUE(confirm->isFirstResponder());
    confirm->pressReturn();
    EXPECT_FALSE(confirm->isFirstResponder());
    EXPECT_FALSE(password->isFirstResponder());
}

// Once each class registers, ScreenRegistry::make must build an object of that class from its
// class name.
TEST_F(PasswordSettingsTest, TheRegistryMakesTheSettingsScreensByName) {
    SettginsLoginPassword::registerScreens();
    vx::shell::PickFileOrderType::registerScreens();
    vx::shell::PickSystemLanguage::registerScreens();
    auto& registry = ScreenRegistry::shared();
    EXPECT_TRUE(std::dynamic_pointer_cast<SettginsLoginPassword>(registry.make("SettginsLoginPassword")));
    EXPECT_TRUE(std::dynamic_pointer_cast<vx::shell::PickFileOrderType>(registry.make("PickFileOrderType")));
    EXPECT_TRUE(
        std::dynamic_pointer_cast<vx::shell::PickSystemLanguage>(registry.make("PickSystemLanguage")));
}

// A pop and then a memory warning unload the view: the pending current-passcode alert hides and
// loses its delegate, the table and fields are gone, and 1234 stays stored.
TEST_F(PasswordSettingsTest, UnloadingTheViewTakesTheAlertAndTheFormAway) {
    LoginPasswordUtil::saveLocalPassword("1234");
    auto screen = push();
    apply(*screen, {{}, {}, "5", "5"});
    done(*screen);
    auto alert = screen->oldPasswordAlert();
    ASSERT_TRUE(alert->isVisible());
    nav->popViewControllerAnimated(false);
    screen->didReceiveMemoryWarning();
    EXPECT_FALSE(alert->isVisible());
    EXPECT_EQ(alert->delegate(), nullptr);
    EXPECT_EQ(screen->defaultTable(), nullptr);
    EXPECT_EQ(screen->fieldAt({0, 0}), nullptr);
    EXPECT_TRUE(LoginPasswordUtil::checkLocalPassword("1234"));
}

} // namespace
