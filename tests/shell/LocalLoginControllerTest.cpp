/*
 * Tests the local passcode screen through what it exposes. The fixture stores a passcode before
 * each test and lays a fresh screen over the window. It reaches the Login button by searching the
 * second row's cell for a Button. LoginWatcher stands in as the screen's delegate: it counts
 * unlocks and can run a callback from inside an unlock, so a test can press Login again or release
 * the screen mid-check. The checks cover the phone and tablet form, exact passcode matching, the
 * busy flag, the exit sheet, unloading the view and the screen registry.
 */
#include "ShellTestSupport.hpp"

#include "platform/ui/ApplicationDelegate.hpp"
#include "platform/ui/Button.hpp"
#include "platform/ui/ScreenRegistry.hpp"
#include "shell/IAppDelegate.hpp"
#include "shell/LocalLoginController.hpp"
#include "shell/LoginPasswordUtil.hpp"

using namespace vx::platform::ui;
using namespace vx::shell;

namespace {

// Counts each unlock the screen reports. When onLogin is set it runs inside that call, before
// loginWithPassword returns, so a test can re-enter the screen or drop it while the check is still
// on the stack.
class LoginWatcher : public ILocalLogin {
public:
    void loginWithPassword() override {
        ++logins;
        if (onLogin)
            onLogin();
    }
    int logins = 0;
    std::function<void()> onLogin;
};

// Is both the platform application delegate and the shell delegate, so the exit sheet's OK can
// reach exitCurrentApplication. The two counters tell quitting apart from the security path.
class FakeAppDelegate : public ApplicationDelegate, public IAppDelegate {
public:
    void isSecurity() override { ++securityCalls; }
    void exitCurrentApplication() override { ++exits; }
    int securityCalls = 0;
    int exits = 0;
};

class LocalLoginTest : public vx::tests::ShellTest {
protected:
    void SetUp() override {
        ShellTest::SetUp();
        // Every test starts with "Secret" as the stored local passcode. Tests that need no
        // passcode overwrite it with the empty string.
        vx::LoginPasswordUtil::saveLocalPassword("Secret");
    }

    // A screen laid over the window as the application delegate lays it.
    std::shared_ptr<LocalLoginController> show() {
        // Each call builds a new controller whose delegate is the fixture's watcher. Tests that
        // need their own counts replace the delegate after show returns.
        auto screen = std::make_shared<LocalLoginController>();
        screen->setDelegate(&watcher);
        screen->view()->setFrame(app().screenBounds());
        // beginAppearance runs before the view joins the window and endAppearance after it,
        // bracketing the insertion as appearance callbacks. The first test checks that the field
        // holds the focus once this sequence is done.
        screen->beginAppearance(true, false);
        window->addSubview(screen->view());
        screen->endAppearance();
        return screen;
    }

    static Button* loginButton(LocalLoginController& screen) {
        // The Login button sits in row 1 of section 0. The result is null when the table gives no
        // cell for that row.
        auto cell = screen.defaultTable()->cellForRow({0, 1});
        if (!cell)
            return nullptr;
        for (const auto& sub : cell->contentView()->subviews())
            if (auto* button = dynamic_cast<Button*>(sub.get()))
                return button;
        return nullptr;
    }

    // Gives an empty string when no alert is up, so comparing it with the error message fails the
    // expectation instead of dereferencing a null alert.
    static std::string alertText() {
        auto alert = AlertView::frontAlert();
        return alert ? alert->message() : std::string();
    }

    LoginWatcher watcher;
};

TEST_F(LocalLoginTest, TheFormIsOneSecureFieldAndALoginButtonWithTheFieldFocused) {
    auto screen = show();
    auto& table = *screen->defaultTable();
    ASSERT_EQ(table.numberOfSections(), 1);
    ASSERT_EQ(table.numberOfRows(0), 2);
    EXPECT_EQ(table.headerTitle(0), "Passcode");
    // The phone header is 44 points tall; TheTabletFormSitsLower expects 200 on the Pad idiom.
    EXPECT_EQ(table.tableHeaderView()->frame().height(), 44);

    auto* cell = dynamic_cast<MultiTextfieldCell*>(table.cellForRow({0, 0}).get());
    ASSERT_NE(cell, nullptr);
    EXPECT_EQ(cell->leftLabel()->text(), "Password");
    EXPECT_TRUE(cell->rightTextField()->isSecureTextEntry());
    EXPECT_EQ(cell->rightTextField()->clearButtonMode(), TextFieldViewMode::WhileEditing);
    EXPECT_EQ(cell->rightTextField(), screen->txtField());
    EXPECT_TRUE(screen->txtField()->isFirstResponder()) << "the field takes the focus once shown";

    auto* button = loginButton(*screen);
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->titleForState(ControlStateNormal), "Login");
    EXPECT_EQ(button->frame().x(), 10);
    EXPECT_EQ(button->frame().width(), 135);
}

TEST_F(LocalLoginTest, TheTabletFormSitsLower) {
    // Window and app are torn down first. The idiom is then set, and only after that is the new
    // window sized from app().screenBounds(), so the screen shown next is built under the tablet
    // idiom.
    window.reset();
    app().reset();
    app().setUserInterfaceIdiom(UserInterfaceIdiom::Pad);
    window = std::make_shared<Window>(app().screenBounds());
    window->makeKeyAndVisible();
    auto screen = show();
    EXPECT_EQ(screen->defaultTable()->tableHeaderView()->frame().height(), 200);
}

TEST_F(LocalLoginTest, OnlyTheExactPasscodeUnlocks) {
    struct Case {
        const char* typed;
        bool unlocks;
    } cases[] = {
        {"secret", false},               // letter case counts
        {"SECRET", false},  {"", false}, // an empty field never unlocks
        {"Secret ", false},              // nothing is trimmed
        {"Secre", false},   {"Secret", true},
    };
    // Each case gets a fresh screen and its own watcher, so unlock counts cannot carry over. Any
    // alert is dismissed and the view removed before the next case.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        LoginWatcher local;
        auto screen = show();
        screen->setDelegate(&local);
        screen->txtField()->typeText(c.typed);
        loginButton(*screen)->tap();
        EXPECT_FALSE(screen->txtField()->isFirstResponder()) << "the keyboard closes on every check";
        EXPECT_EQ(local.logins, c.unlocks ? 1 : 0);
        if (c.unlocks) {
            EXPECT_EQ(AlertView::frontAlert(), nullptr);
        } else {
            EXPECT_EQ(alertText(), "The password is not correct.");
            EXPECT_EQ(screen->txtField()->text(), "") << "a wrong passcode leaves no dots to type after";
            EXPECT_FALSE(screen->isSearching()) << "a failed check may be tried again";
            // Button 0 is the alert's only action here; the field taking the focus back lets the
            // user retype at once.
            AlertView::frontAlert()->tapButton(0);
            EXPECT_TRUE(screen->txtField()->isFirstResponder()) << "OK gives the field the keyboard back";
        }
        AlertView::dismissAll();
        screen->view()->removeFromSuperview();
    }
}

TEST_F(LocalLoginTest, AFailedTryDoesNotBlockTheNextAndASecondLoginDuringACheckIsIgnored) {
    auto screen = show();
    screen->txtField()->typeText("wrong");
    // LoginSystem is called directly rather than through the button, so the check runs without a
    // tap.
    screen->LoginSystem();
    EXPECT_EQ(watcher.logins, 0);
    AlertView::dismissAll();

    screen->txtField()->setText("Secret");
    // The delegate presses Login again while the first check is still running.
    watcher.onLogin = [&] { screen->LoginSystem(); };
    screen->LoginSystem();
    EXPECT_EQ(watcher.logins, 1);
    EXPECT_TRUE(screen->isSearching()) << "after a correct passcode the screen stays busy until dropped";
    // A later call after a correct passcode still finds the screen busy, so the count stays at 1.
    screen->LoginSystem();
    EXPECT_EQ(watcher.logins, 1);
}

TEST_F(LocalLoginTest, WithNoStoredPasscodeNothingUnlocks) {
    // An empty save removes the stored key, as LoginPasswordUtilTest shows, so neither the empty
    // text nor "Secret" unlocks.
    vx::LoginPasswordUtil::saveLocalPassword("");
    auto screen = show();
    for (const char* typed : {"", "Secret"}) {
        screen->txtField()->setText(typed);
        screen->LoginSystem();
        EXPECT_EQ(alertText(), "The password is not correct.");
        AlertView::dismissAll();
    }
    EXPECT_EQ(watcher.logins, 0);
}

TEST_F(LocalLoginTest, TheDelegateMayDropTheScreenDuringTheCheck) {
    std::weak_ptr<LocalLoginController> weak;
    {
        auto screen = show();
        weak = screen;
        screen->txtField()->typeText("Secret");
        // The raw button pointer is taken while the screen still owns it. The callback then
        // releases the only strong reference while tap() is still running.
        Button* button = loginButton(*screen);
        watcher.onLogin = [&] {
            screen->view()->removeFromSuperview();
            screen.reset();
        };
        button->tap();
    }
    EXPECT_EQ(watcher.logins, 1);
    // An expired weak pointer shows that nothing kept the controller alive once the delegate let
    // it go.
    EXPECT_TRUE(weak.expired());
}

TEST_F(LocalLoginTest, TheReturnKeyClosesTheKeyboardWithoutChecking) {
    auto screen = show();
    screen->txtField()->typeText("Secret");
    // The bottom inset is set as editing begins. Pressing return leaves it in place even though
    // the keyboard closes.
    EXPECT_EQ(screen->defaultTable()->contentInset().bottom, LocalLoginController::kBeginEditingBottomInset)
        << "editing makes room for the keyboard";
    screen->txtField()->pressReturn();
    EXPECT_FALSE(screen->txtField()->isFirstResponder());
    EXPECT_EQ(watcher.logins, 0);
    EXPECT_EQ(AlertView::frontAlert(), nullptr);
    EXPECT_EQ(screen->defaultTable()->contentInset().bottom, LocalLoginController::kBeginEditingBottomInset)
        << "the room stays";
}

TEST_F(LocalLoginTest, TheExitSheetQuitsOnlyOnOK) {
    FakeAppDelegate appDelegate;
    app().setDelegate(&appDelegate);
    auto screen = show();

    // The exit button shows an action sheet inside the table view, with Cancel at index 0 and OK
    // at index 1.
    screen->exitButton()->tap();
    auto first = screen->actionSheet();
    ASSERT_TRUE(first && first->isVisible());
    EXPECT_EQ(first->title(), "Quit the application?");
    ASSERT_EQ(first->numberOfButtons(), 2);
    EXPECT_EQ(first->buttonTitleAtIndex(0), "Cancel");
    EXPECT_EQ(first->buttonTitleAtIndex(1), "OK");
    EXPECT_EQ(first->destructiveButtonIndex(), -1) << "Cancel is not drawn as destructive, nor is quitting";
    EXPECT_EQ(first->shownInView(), screen->defaultTable().get());

    // A second sheet replaces the first.
    screen->exitSystem();
    EXPECT_FALSE(first->isVisible());
    EXPECT_EQ(ActionSheet::visibleSheets().size(), 1u);

    screen->actionSheet()->tapButton(0);
    EXPECT_EQ(appDelegate.exits, 0) << "Cancel leaves everything as it was";
    EXPECT_TRUE(screen->view()->superview());

    screen->exitSystem();
    // Only OK at index 1 quits; the security path is never taken.
    screen->actionSheet()->tapButton(1);
    EXPECT_EQ(appDelegate.exits, 1);
    EXPECT_EQ(appDelegate.securityCalls, 0);
}

// No application delegate is set here, so OK has nobody to call and the tap must return quietly.
TEST_F(LocalLoginTest, OKWithoutAnApplicationDelegateDoesNothing) {
    auto screen = show();
    screen->exitSystem();
    screen->actionSheet()->tapButton(1); // must not fail
    EXPECT_EQ(watcher.logins, 0);
}

TEST_F(LocalLoginTest, UnloadingTheViewTakesTheSheetAndTheFormAway) {
    auto screen = show();
    screen->exitSystem();
    auto sheet = screen->actionSheet();
    screen->view()->removeFromSuperview();
    // With the view off the window, the memory warning unloads it. This releases the sheet, the
    // table, the field and the labels.
    screen->didReceiveMemoryWarning();
    EXPECT_FALSE(sheet->isVisible());
    EXPECT_EQ(screen->actionSheet(), nullptr);
    EXPECT_EQ(screen->defaultTable(), nullptr);
    EXPECT_EQ(screen->txtField(), nullptr);
    EXPECT_TRUE(screen->labels().empty());
}

TEST_F(LocalLoginTest, TheRegistryMakesThePhoneAndTabletScreens) {
    // registerScreens adds a factory for the phone name and for the "_ipad" name. Each screen made
    // keeps the name it was made under as its nibName.
    LocalLoginController::registerScreens();
    for (const char* name : {"LocalLoginController", "LocalLoginController_ipad"}) {
        auto screen = std::dynamic_pointer_cast<LocalLoginController>(ScreenRegistry::shared().make(name));
        ASSERT_TRUE(screen) << name;
        EXPECT_EQ(screen->nibName(), name);
    }
}

} // namespace
