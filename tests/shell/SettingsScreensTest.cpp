/*
 * Tests the settings sub-screens one at a time: the play-mode picker, the auto-close count-down
 * picker and the About screen, plus how SystemSettings reacts to what the pickers post and how
 * ScreenRegistry builds each screen by name. Each test pushes its screen with the fixture's push,
 * which puts a fresh navigation stack with a plain root into the window, then reads the table, the
 * picker and UserDefaults. Choices are observed through MFPlayModeNotification and
 * MFShutDownTimingNotification, counted with ScopedObserver. Time checks run inside a TimeZoneUtc
 * guard so hours and minutes do not depend on the machine's time zone.
 */
#include "ShellTestSupport.hpp"

#include "common/CommonUtil.hpp"
#include "common/SettingsKeys.hpp"
#include "platform/foundation/NotificationCenter.hpp"
#include "platform/foundation/UserDefaults.hpp"
#include "platform/ui/NavigationController.hpp"
#include "platform/ui/ScreenRegistry.hpp"
#include "shell/AboutUsController.hpp"
#include "shell/AutoCloseTimingController.hpp"
#include "shell/LogoView.hpp"
#include "shell/PickPlayModeController.hpp"
#include "shell/SystemSettings.hpp"

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

using namespace vx::platform::ui;
using vx::platform::foundation::NotificationCenter;
using vx::platform::foundation::ScopedObserver;
using vx::platform::foundation::UserDefaults;
using namespace vx::shell;

namespace {

class SettingsScreensTest : public vx::tests::ShellTest {
protected:
    // Releases the navigation stack before the base teardown runs.
    void TearDown() override {
        nav.reset();
        ShellTest::TearDown();
    }

    // Pushes the screen on a navigation controller in the window, as the settings screen does.
    template <class Screen> std::shared_ptr<Screen> push(std::shared_ptr<Screen> screen) {
        // A new stack on every call: a second push in one test replaces nav and the window's root.
        nav = std::make_shared<NavigationController>(std::make_shared<ViewController>("Root"));
        window->setRootViewController(nav);
        nav->pushViewController(screen, true);
        return screen;
    }

    // Raw string under key, nullopt when nothing is stored.
    static std::optional<std::string> stored(std::string_view key) {
        return UserDefaults::standardUserDefaults().stringForKey(std::string(key));
    }

    std::shared_ptr<NavigationController> nav;
};

// ---- Play-mode picker ----

std::vector<int> checkedRows(TableView& table) {
    // Collects in order every row of section 0 whose cell shows a checkmark; it asks the table for
    // every row, so every row must yield a cell.
    std::vector<int> rows;
    for (int r = 0; r < table.numberOfRows(0); ++r)
        if (table.cellForRow({0, r})->accessoryType() == TableViewCellAccessoryType::Checkmark)
            rows.push_back(r);
    return rows;
}

// The stored mode picks the checked row among four: none stored checks row 0, and a value outside
// 0 to 3, such as 7 or -1, checks none.
TEST_F(SettingsScreensTest, ThePlayModePickerMarksTheStoredMode) {
    struct Case {
        std::optional<int> storedMode;
        std::vector<int> checked;
    } cases[] = {
        {std::nullopt, {0}}, // none stored counts as the first mode
        {2, {2}},
        {7, {}}, // outside the list: no mark until the user chooses
        {-1, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.storedMode ? std::to_string(*c.storedMode) : "none");
        // Removing the key is how the nullopt case gets nothing stored.
        if (c.storedMode)
            vx::CommonUtil::savePlayMode(*c.storedMode);
        else
            UserDefaults::standardUserDefaults().removeObjectForKey(
                std::string(vx::keys::System_play_mode_key));
        auto picker = push(std::make_shared<PickPlayModeController>());
        auto& table = *picker->settingTableView();
        ASSERT_EQ(table.numberOfSections(), 1);
        ASSERT_EQ(table.numberOfRows(0), 4);
        const char* texts[] = {"Play in Order", "Repeat All", "Repeat One", "Shuffle"};
        for (int r = 0; r < 4; ++r) {
            auto cell = table.cellForRow({0, r});
            EXPECT_EQ(cell->textLabel()->text(), texts[r]);
            EXPECT_EQ(cell->style(), TableViewCellStyle::Default);
            EXPECT_EQ(cell->selectionStyle(), TableViewCellSelectionStyle::None);
        }
        EXPECT_EQ(checkedRows(table), c.checked);
        EXPECT_EQ(picker->title(), "") << "the picker sets no title of its own";
    }
}

// Starting from an out-of-range 9, each tap stores the row as a string, moves the single
// checkmark, posts MFPlayModeNotification once and leaves the picker on top.
TEST_F(SettingsScreensTest, ChoosingAPlayModeStoresItMovesTheMarkAndStaysOpen) {
    vx::CommonUtil::savePlayMode(9);
    auto picker = push(std::make_shared<PickPlayModeController>());
    int posted = 0;
    ScopedObserver watch("MFPlayModeNotification", nullptr, [&](const auto&) { ++posted; });
    auto& table = *picker->settingTableView();

    table.tapRow({0, 3});
    EXPECT_EQ(stored(vx::keys::System_play_mode_key), "3");
    EXPECT_EQ(checkedRows(table), std::vector<int>{3});
    EXPECT_EQ(posted, 1);
    EXPECT_EQ(nav->topViewController(), picker.get());

    table.tapRow({0, 1});
    EXPECT_EQ(stored(vx::keys::System_play_mode_key), "1");
    EXPECT_EQ(checkedRows(table), std::vector<int>{1});
    EXPECT_EQ(posted, 2);
}

// The picker is fully released before a mode is saved and the notification is posted; the test
// passes as long as that post completes.
TEST_F(SettingsScreensTest, AReleasedPlayModePickerNoLongerListens) {
    auto picker = push(std::make_shared<PickPlayModeController>());
    nav->popViewControllerAnimated(false);
    nav.reset();
    picker.reset();
    vx::CommonUtil::savePlayMode(2);
    NotificationCenter::defaultCenter().postNotification("MFPlayModeNotification");
    SUCCEED() << "no call reached the released picker";
}

// ---- Auto-close timing ----

class TimeZoneUtc {
public:
    // Keeps TZ if it was set, then switches the process to UTC; tzset makes the C library read the
    // new value.
    TimeZoneUtc() {
        if (const char* tz = std::getenv("TZ"))
            old_ = tz;
        ::setenv("TZ", "UTC", 1);
        ::tzset();
    }
    // Restores the old TZ, or unsets it when there was none, so later tests see the zone they
    // started with.
    ~TimeZoneUtc() {
        if (old_)
            ::setenv("TZ", old_->c_str(), 1);
        else
            ::unsetenv("TZ");
        ::tzset();
    }

private:
    std::optional<std::string> old_;
};

// Breaks a time point into UTC calendar fields with gmtime_r, whatever TZ says.
std::tm utcParts(std::chrono::system_clock::time_point date) {
    const std::time_t t = std::chrono::system_clock::to_time_t(date);
    std::tm parts{};
    gmtime_r(&t, &parts);
    return parts;
}

// The picker is in count-down mode, centred, 320 by 460 inside the screen's view, and opening the
// screen writes nothing under System_autoclose_time.
TEST_F(SettingsScreensTest, TheCountDownPickerFillsTheScreenAndStoresNothingUntilTurned) {
    auto screen = push(std::make_shared<AutoCloseTimingController>());
    auto picker = screen->datePickerView();
    ASSERT_NE(picker, nullptr);
    EXPECT_EQ(picker->datePickerMode(), DatePickerMode::CountDownTimer);
    EXPECT_EQ(picker->contentHorizontalAlignment(), ContentAlignment::Center);
    EXPECT_EQ(picker->frame(), Rect(0, 0, 320, 460));
    EXPECT_EQ(picker->superview(), screen->view().get());
    EXPECT_FALSE(UserDefaults::standardUserDefaults()
                     .objectForKey(std::string(vx::keys::System_autoclose_time))
                     .has_value());
}

// Each count-down in seconds is stored as a date whose UTC time of day equals that duration: 90*60
// gives 01:30:00, 0 gives 00:00:00, 23*3600+59*60 gives 23:59:00, and each turn posts
// MFShutDownTimingNotification once.
TEST_F(SettingsScreensTest, EachTurnStoresTheTimeOfDayAndAnnouncesItOnce) {
    TimeZoneUtc utc;
    auto screen = push(std::make_shared<AutoCloseTimingController>());
    int posted = 0;
    ScopedObserver watch("MFShutDownTimingNotification", nullptr, [&](const auto&) { ++posted; });

    struct Turn {
        double seconds;
        int hour;
        int minute;
    } turns[] = {{90 * 60, 1, 30}, {0, 0, 0}, {23 * 3600 + 59 * 60, 23, 59}};
    for (const auto& t : turns) {
        SCOPED_TRACE(t.seconds);
        const int before = posted;
        screen->datePickerView()->pickCountDown(t.seconds);
        EXPECT_EQ(posted, before + 1);
        auto value =
            UserDefaults::standardUserDefaults().objectForKey(std::string(vx::keys::System_autoclose_time));
        ASSERT_TRUE(value && value->isDate());
        const std::tm parts = utcParts(value->asDate());
        EXPECT_EQ(parts.tm_hour, t.hour);
        EXPECT_EQ(parts.tm_min, t.minute);
        EXPECT_EQ(parts.tm_sec, 0);
    }

    // Opened again, the wheels start at the stored time.
    vx::CommonUtil::saveAutoCloseTime(std::chrono::system_clock::from_time_t(2 * 3600 + 45 * 60));
    auto again = push(std::make_shared<AutoCloseTimingController>());
    EXPECT_EQ(again->datePickerView()->countDownDuration(), 2 * 3600 + 45 * 60);
    EXPECT_EQ(posted, 3) << "opening stores and announces nothing";
}

// The settings screen is never pushed; it learns of the play-mode tap and the count-down turn only
// through their notifications, and a different lock-row control after each shows that it rebuilt.
TEST_F(SettingsScreensTest, TheSettingsScreenRebuildsWhenThePickersAnnounce) {
    auto settings = std::make_shared<SystemSettings>();
    settings->view();
    // Each rebuild makes a new switch for the lock row.
    auto lockSwitch = [&] { return settings->preferences().at(1).at(2).control; };
    auto first = lockSwitch();

    auto picker = push(std::make_shared<PickPlayModeController>());
    picker->settingTableView()->tapRow({0, 2});
    auto second = lockSwitch();
    EXPECT_NE(second, first);

    auto timing = push(std::make_shared<AutoCloseTimingController>());
    timing->datePickerView()->pickCountDown(600);
    EXPECT_NE(lockSwitch(), second);
}

// ---- About ----

TEST_F(SettingsScreensTest, AboutShowsTheLogoWithNameAndVersionOverAnEmptyTable) {
    // For the tablet run the window and application are rebuilt under the pad idiom, so the view
    // width comes from the pad screen bounds.
    for (bool tablet : {false, true}) {
        SCOPED_TRACE(tablet ? "tablet" : "phone");
        if (tablet) {
            window.reset();
            app().reset();
            app().setUserInterfaceIdiom(UserInterfaceIdiom::Pad);
            window = std::make_shared<Window>(app().screenBounds());
            window->makeKeyAndVisible();
        }
        std::shared_ptr<AboutUsController> about =
            tablet ? std::make_shared<AboutUsController_ipad>() : std::make_shared<AboutUsController>();
        // The logo must span this width at 67 points tall under either idiom.
        const double width = about->view()->bounds().width();
        auto& table = *about->tableView();
        EXPECT_EQ(table.style(), TableViewStyle::Grouped);
        EXPECT_EQ(table.superview(), about->view().get());
        EXPECT_EQ(table.numberOfSections(), 0);

        auto* logo = dynamic_cast<LogoView*>(table.tableHeaderView().get());
        ASSERT_NE(logo, nullptr);
        EXPECT_EQ(logo->frame(), Rect(0, 0, width, 67));
        ASSERT_NE(logo->getLabel(), nullptr);
        EXPECT_EQ(logo->getLabel()->text(), "Vantorilex v0.1.0");
        // The tablet subclass reports the interface file name with the ~ipad suffix.
        EXPECT_EQ(about->nibName(), tablet ? "AboutUsController~ipad" : "AboutUsController");
    }
}

// Tapping section 2 row 0 must open About through the registry; both names are unregistered
// afterwards so later tests start without them.
TEST_F(SettingsScreensTest, TheSettingsScreenOpensTheRealAboutScreen) {
    AboutUsController::registerScreens();
    auto settings = std::make_shared<SystemSettings>();
    nav = std::make_shared<NavigationController>(settings);
    window->setRootViewController(nav);
    settings->setTableView()->tapRow({2, 0});
    auto* about = dynamic_cast<AboutUsController*>(nav->topViewController());
    ASSERT_NE(about, nullptr);
    EXPECT_EQ(about->navigationItem().title(), "About");
    EXPECT_NE(about->tableView(), nullptr);
    ScreenRegistry::shared().unregisterScreen("AboutUsController");
    ScreenRegistry::shared().unregisterScreen("AboutUsController~ipad");
}

// Each name must build an object of its class whose nibName is that same name; each name is
// unregistered once checked.
TEST_F(SettingsScreensTest, EveryScreenIsKnownByItsInterfaceFileName) {
    AboutUsController::registerScreens();
    AutoCloseTimingController::registerScreens();
    PickPlayModeController::registerScreens();
    struct Case {
        const char* name;
        // A plain function pointer, which the capture-less lambdas below convert to.
        bool (*isKind)(ViewController*);
    } cases[] = {
        {"AboutUsController",
         [](ViewController* v) { return dynamic_cast<AboutUsController*>(v) != nullptr; }},
        {"AboutUsController~ipad",
         [](ViewController* v) { return dynamic_cast<AboutUsController_ipad*>(v) != nullptr; }},
        {"AutoCloseTimingController",
         [](ViewController* v) { return dynamic_cast<AutoCloseTimingController*>(v) != nullptr; }},
        {"PickPlayModeController",
         [](ViewController* v) { return dynamic_cast<PickPlayModeController*>(v) != nullptr; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto screen = ScreenRegistry::shared().make(c.name);
        ASSERT_NE(screen, nullptr);
        EXPECT_TRUE(c.isKind(screen.get()));
        EXPECT_EQ(screen->nibName(), c.name);
        ScreenRegistry::shared().unregisterScreen(c.name);
    }
}

} // namespace
