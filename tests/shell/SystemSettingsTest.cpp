/*
 * Exercises the settings screen, shown as a navigation controller presented modally over a plain
 * root screen in the shared test window. SetUp registers a plain named screen for every screen the
 * settings may open, so each push can be identified by its nib name. An emptied registry shows
 * what happens when nothing can be built. The tests check the grouped table's rows, the Done and
 * exit bar buttons, the lock, player and ads switches with what they store and announce, rebuilds
 * on notifications, the forget-devices alerts, the desktop-window layout and the registry that
 * makes phone and tablet screens.
 */
#include "ShellTestSupport.hpp"

#include "common/CommonUtil.hpp"
#include "common/SettingsKeys.hpp"
#include "platform/foundation/NotificationCenter.hpp"
#include "platform/foundation/StringTable.hpp"
#include "platform/foundation/UserDefaults.hpp"
#include "platform/ui/ApplicationDelegate.hpp"
#include "platform/ui/NavigationController.hpp"
#include "platform/ui/ScreenRegistry.hpp"
#include "platform/ui/Switch.hpp"
#include "shell/AdSettings.hpp"
#include "shell/IAppDelegate.hpp"
#include "shell/SystemSettings.hpp"

#include <optional>
#include <string>
#include <vector>

using namespace vx::platform::ui;
using vx::platform::foundation::NotificationCenter;
using vx::platform::foundation::UserDefaults;
using vx::shell::SystemSettings;
using vx::shell::SystemSettings_ipad;

namespace {

// Counts each request to quit, so the exit-sheet tests can tell whether OK, Cancel or a sheet
// outliving its screen led to a quit; isSecurity does nothing here.
class SettingsAppDelegate : public ApplicationDelegate, public vx::shell::IAppDelegate {
public:
    void isSecurity() override {}
    void exitCurrentApplication() override { ++exits; }
    int exits = 0;
};

// Every screen the settings screen may open, as a plain screen that remembers its name.
const std::vector<std::string> kOpenedScreens = {
    "PickSystemLanguage",
    "SettginsLoginPassword",
    "PickFileOrderType",
    "AboutUsController",
    "AboutUsController~ipad",
    "AutoCloseTimingController",
    "PlayBackgroundController",
    "OtherBackgroundController",
    "PickPlayModeController",
    "HelpCategoryController",
    "BluetoothPromptSameFileController",
};

class SystemSettingsTest : public vx::tests::ShellTest {
protected:
    // Each factory builds a plain ViewController named by the nib it is given, and topName later
    // reads that name back to see what was pushed.
    void SetUp() override {
        ShellTest::SetUp();
        for (const auto& name : kOpenedScreens)
            ScreenRegistry::shared().registerScreen(
                name, [](const std::string& nib) { return std::make_shared<ViewController>(nib); });
    }
    // Factories are unregistered and the screens released before the base TearDown resets the
    // window and application they were shown in.
    void TearDown() override {
        for (const auto& name : kOpenedScreens)
            ScreenRegistry::shared().unregisterScreen(name);
        nav.reset();
        root.reset();
        settings.reset();
        ShellTest::TearDown();
    }

    // The settings screen as the transfer screen shows it: in a navigation controller presented
    // modally over the window's root screen.
    void show(bool tablet = false) {
        // The idiom is set on a freshly reset application, so the old window is dropped first and
        // a new key window is built at the tablet screen's bounds.
        if (tablet) {
            window.reset();
            app().reset();
            app().setUserInterfaceIdiom(UserInterfaceIdiom::Pad);
            window = std::make_shared<Window>(app().screenBounds());
            window->makeKeyAndVisible();
        }
        // A new root screen replaces the window's root on each call, so repeated calls inside one
        // test start from a settings screen with nothing pushed.
        root = std::make_shared<ViewController>("Root");
        window->setRootViewController(root);
        settings = tablet ? std::make_shared<SystemSettings_ipad>() : std::make_shared<SystemSettings>();
        nav = std::make_shared<NavigationController>(settings);
        root->presentModalViewController(nav, true);
    }

    // setTableView() serves as the getter for the screen's table and is dereferenced here, so this
    // must only be used while the view is loaded; after viewDidUnload it returns null.
    TableView& table() { return *settings->setTableView(); }
    std::shared_ptr<TableViewCell> cell(IndexPath at) { return table().cellForRow(at); }
    // The lock switch is the accessory of section 1, row 2; the dynamic_cast yields null if that
    // row carries no Switch.
    Switch* lockSwitch() { return dynamic_cast<Switch*>(cell({1, 2})->accessoryView().get()); }
    std::string topName() const { return nav->topViewController()->nibName(); }

    std::shared_ptr<ViewController> root;
    std::shared_ptr<SystemSettings> settings;
    std::shared_ptr<NavigationController> nav;
};

TEST_F(SystemSettingsTest, TheTableListsItsRowsBySection) {
    show();
    EXPECT_EQ(settings->navigationItem().title(), "Settings");
    EXPECT_EQ(table().style(), TableViewStyle::Grouped);

    // Section 3 is left out of this table; its ad rows are checked in their own test after
    // scrolling to them.
    struct Row {
        IndexPath at;
        std::optional<std::string> header; // checked on a section's first row
        const char* text;
        bool hasSwitch;
    } rows[] = {
        {{0, 0}, "Encoding", "Unicode (UTF-8)", false},
        {{1, 0}, std::nullopt, "Authentication", false},
        {{1, 1}, std::nullopt, "Sort Order", false},
        {{1, 2}, std::nullopt, "Lock Orientation", true},
        {{1, 3}, std::nullopt, "Forget Devices", false},
        {{2, 0}, std::nullopt, "About", false},
        {{2, 1}, std::nullopt, "Manual", false},
    };
    // Asserted because the row loop indexes into these sections; section 3 holds the two ad rows.
    ASSERT_EQ(table().numberOfSections(), 4);
    EXPECT_EQ(table().numberOfRows(3), 2);
    EXPECT_EQ(table().numberOfRows(0), 1);
    EXPECT_EQ(table().numberOfRows(1), 4);
    EXPECT_EQ(table().numberOfRows(2), 2);
    for (const auto& r : rows) {
        SCOPED_TRACE(r.text);
        // Only the first row of each section checks its header; nullopt expects no header title,
        // as for sections 1 and 2.
        if (r.at.row == 0) {
            EXPECT_EQ(table().headerTitle(r.at.section), r.header);
        }
        auto c = cell(r.at);
        ASSERT_NE(c, nullptr);
        EXPECT_EQ(c->textLabel()->text(), r.text);
        EXPECT_EQ(c->detailTextLabel()->text(), "");
        EXPECT_EQ(c->style(), TableViewCellStyle::Subtitle);
        // Each row has its own reuse identifier built from section and row, for example Cell_1_2
        // for the lock row.
        EXPECT_EQ(c->reuseIdentifier(),
                  "Cell_" + std::to_string(r.at.section) + "_" + std::to_string(r.at.row));
        EXPECT_EQ(c->accessoryType(), TableViewCellAccessoryType::DetailDisclosureButton);
        EXPECT_EQ(c->selectionStyle(), TableViewCellSelectionStyle::Gray);
        // Only the lock row carries a Switch as its accessory view; every other row in this table
        // has none.
        EXPECT_EQ(dynamic_cast<Switch*>(c->accessoryView().get()) != nullptr, r.hasSwitch);
        EXPECT_EQ(table().rectForRow(r.at).height(), 44);
    }
}

TEST_F(SystemSettingsTest, DoneClosesTheModalScreen) {
    show();
    auto done = settings->navigationItem().leftBarButtonItem();
    ASSERT_NE(done, nullptr);
    EXPECT_EQ(done->systemItem(), SystemItemDone);
    ASSERT_EQ(root->modalViewController(), nav);
    done->tap();
    EXPECT_EQ(root->modalViewController(), nullptr);
}

TEST_F(SystemSettingsTest, EachRowAndItsDetailButtonPushTheirScreen) {
    // Each case runs twice, once by tapping the row and once by its detail button, and both must
    // push the same screen.
    struct Case {
        IndexPath at;
        bool tablet;
        const char* pushed; // nullptr: nothing is pushed
        const char* title;
    } cases[] = {
        {{0, 0}, false, "PickSystemLanguage", ""},
        {{1, 0}, false, "SettginsLoginPassword", ""},
        {{1, 1}, false, "PickFileOrderType", ""},
        {{1, 2}, false, nullptr, ""}, // only the switch acts on this row
        {{2, 0}, false, "AboutUsController", "About"},
        {{2, 0}, true, "AboutUsController~ipad", "About"},
        {{2, 1}, false, "HelpCategoryController", "Manual"},
        {{2, 1}, true, "HelpCategoryController", "Manual"},
    };
    for (const auto& c : cases) {
        for (bool viaButton : {false, true}) {
            SCOPED_TRACE(std::string(c.pushed ? c.pushed : "none") + (viaButton ? " button" : " row") +
                         (c.tablet ? " tablet" : ""));
            // show is called on every run so each tap starts on a stack of one; show(true) also
            // rebuilds the application with the tablet idiom, where About opens its ~ipad screen.
            show(c.tablet);
            if (viaButton)
                table().tapAccessoryButton(c.at);
            else
                table().tapRow(c.at);
            // The lock row pushes nothing, so the settings screen must still be on top.
            if (!c.pushed) {
                EXPECT_EQ(nav->topViewController(), settings.get());
                continue;
            }
            // Exactly one screen must sit above the settings, so a second push also fails the
            // case.
            ASSERT_EQ(nav->viewControllers().size(), 2u);
            EXPECT_EQ(topName(), c.pushed);
            EXPECT_EQ(nav->topViewController()->title(), c.title);
        }
    }
}

TEST_F(SystemSettingsTest, TheFurtherHandlersPushTheirScreensWithTheirTitles) {
    using Handler = void (SystemSettings::*)(const IndexPath&);
    // Each handler is called directly with an index path it does not need to match; the expected
    // title is the localized string for titleKey, or empty when there is none.
    struct Case {
        Handler handler;
        const char* pushed;
        const char* titleKey; // nullptr: no title
    } cases[] = {
        {&SystemSettings::loadTransferSameFileSettings, "BluetoothPromptSameFileController", nullptr},
        {&SystemSettings::loadTimeSetting, "AutoCloseTimingController", "ShutDownTiming"},
        {&SystemSettings::loadPlayBackground, "PlayBackgroundController", "PlayingBackgroundImage"},
        {&SystemSettings::loadOtherBackground, "OtherBackgroundController", "CustomBackgroundImage"},
        {&SystemSettings::loadPlayMode, "PickPlayModeController", "PlayMode"},
        {&SystemSettings::loadInstruction, "HelpCategoryController", "Manual"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pushed);
        show();
        (settings.get()->*c.handler)({0, 0});
        ASSERT_EQ(nav->viewControllers().size(), 2u);
        EXPECT_EQ(topName(), c.pushed);
        EXPECT_EQ(nav->topViewController()->title(),
                  c.titleKey ? vx::platform::foundation::localizedString(c.titleKey) : "");
    }
}

// With every factory removed, the navigating rows and loadPlayMode must leave the stack at the
// settings screen; the lock row is not tapped.
TEST_F(SystemSettingsTest, AScreenNotBuiltYetLeavesTheSettingsAsTheyAre) {
    for (const auto& name : kOpenedScreens)
        ScreenRegistry::shared().unregisterScreen(name);
    show();
    for (IndexPath at : {IndexPath{0, 0}, IndexPath{1, 0}, IndexPath{1, 1}, IndexPath{2, 0}})
        table().tapRow(at);
    settings->loadPlayMode({0, 0});
    EXPECT_EQ(nav->viewControllers().size(), 1u);
    EXPECT_EQ(nav->topViewController(), settings.get());
}

// The stored orientation follows the status bar at the moment of the change, whether the lock goes
// on or off; per these expectations LandscapeRight is stored as 3, Portrait as 1 and LandscapeLeft
// as 4.
TEST_F(SystemSettingsTest, TheLockSwitchStoresItsStateWithTheCurrentOrientation) {
    show();
    ASSERT_NE(lockSwitch(), nullptr);
    EXPECT_FALSE(lockSwitch()->isOn());

    app().setStatusBarOrientation(InterfaceOrientation::LandscapeRight);
    lockSwitch()->toggle();
    EXPECT_TRUE(vx::CommonUtil::isLockOrientation());
    EXPECT_EQ(vx::CommonUtil::getLockOrientation(), 3);

    // Turning it off stores the orientation of that moment too.
    app().setStatusBarOrientation(InterfaceOrientation::Portrait);
    lockSwitch()->toggle();
    EXPECT_FALSE(vx::CommonUtil::isLockOrientation());
    EXPECT_EQ(vx::CommonUtil::getLockOrientation(), 1);

    // A finger lifted on the switch stores what it shows.
    app().setStatusBarOrientation(InterfaceOrientation::LandscapeLeft);
    lockSwitch()->setOn(true);
    lockSwitch()->tap();
    EXPECT_TRUE(vx::CommonUtil::isLockOrientation());
    EXPECT_EQ(vx::CommonUtil::getLockOrientation(), 4);
    // Reading the value straight from user defaults checks that CommonUtil stores the orientation
    // under SYSTEM_LOCKORIENTATION_Interface.
    EXPECT_EQ(UserDefaults::standardUserDefaults().integerForKey(
                  std::string(vx::keys::SYSTEM_LOCKORIENTATION_Interface)),
              4);
}

// For each observed name, values saved behind the screen's back show only after that name is
// posted: the lock switch turns on and the encoding row names GBK.
TEST_F(SystemSettingsTest, EachObservedAnnouncementRebuildsTheRows) {
    for (const char* name : {"MFPlayModeNotification", "MFShutDownTimingNotification",
                             "USFileOrderTypeChangeNotication", "USEncodingChangeNotication"}) {
        SCOPED_TRACE(name);
        show();
        vx::CommonUtil::saveLockOrientation(true, 1);
        vx::CommonUtil::saveSystemDefaultEncoding("GBK");
        EXPECT_FALSE(lockSwitch()->isOn()) << "nothing changes before the announcement";
        NotificationCenter::defaultCenter().postNotification(name);
        EXPECT_TRUE(lockSwitch()->isOn());
        EXPECT_EQ(cell({0, 0})->textLabel()->text(), "Chinese Simplified (GBK)");
        // Restores lock off and UTF-8 so the next name again starts from a switch that is off and
        // needs its own post to change.
        vx::CommonUtil::saveLockOrientation(false, 1);
        vx::CommonUtil::saveSystemDefaultEncoding("UTF-8");
    }
}

// After viewDidUnload the table is gone and the preference rows are cleared; posting an observed
// name afterwards must not fill them again.
TEST_F(SystemSettingsTest, UnloadingTheViewStopsTheRebuilds) {
    show();
    settings->viewDidUnload();
    EXPECT_EQ(settings->setTableView(), nullptr);
    EXPECT_TRUE(settings->preferences().empty());
    NotificationCenter::defaultCenter().postNotification("USEncodingChangeNotication");
    EXPECT_TRUE(settings->preferences().empty());
}

TEST_F(SystemSettingsTest, TheExitSheetQuitsOnlyOnOk) {
    SettingsAppDelegate delegate;
    app().setDelegate(&delegate);
    for (bool tablet : {false, true}) {
        SCOPED_TRACE(tablet ? "tablet" : "phone");
        show(tablet);
        // show(true) resets the application, so the delegate is set again after every show.
        app().setDelegate(&delegate);
        auto exit = settings->navigationItem().rightBarButtonItem();
        ASSERT_NE(exit, nullptr);
        exit->tap();
        auto sheet = ActionSheet::frontSheet();
        ASSERT_NE(sheet, nullptr);
        EXPECT_EQ(sheet->title(), "Quit the application?");
        ASSERT_EQ(sheet->numberOfButtons(), 2);
        EXPECT_EQ(sheet->buttonTitleAtIndex(0), "Cancel");
        EXPECT_EQ(sheet->buttonTitleAtIndex(1), "OK");
        EXPECT_EQ(sheet->destructiveButtonIndex(), -1)
            << "Cancel is not drawn as destructive, nor is quitting";
        // On a tablet the sheet hangs from the exit bar item; on a phone it is shown in the
        // settings table view.
        if (tablet) {
            EXPECT_EQ(sheet->shownFromItem(), exit.get());
        } else {
            EXPECT_EQ(sheet->shownInView(), settings->setTableView().get());
        }

        // Button 0 is Cancel: no quit, and the modal screen stays presented.
        sheet->tapButton(0);
        EXPECT_EQ(delegate.exits, 0);
        EXPECT_EQ(root->modalViewController(), nav) << "Cancel leaves the screen open";

        // Two taps in a row must leave a single sheet, whose OK at index 1 quits exactly once.
        exit->tap();
        exit->tap();
        EXPECT_EQ(ActionSheet::visibleSheets().size(), 1u) << "a second tap does not stack sheets";
        ActionSheet::frontSheet()->tapButton(1);
        EXPECT_EQ(delegate.exits, 1);
        // Reset so the tablet run counts its own quit from zero.
        delegate.exits = 0;
    }
    // Cleared because the delegate is a local that is destroyed at the end of the test while the
    // application is shared.
    app().setDelegate(nullptr);
}

// OK is tapped only after the modal screen is dismissed and both the settings and its navigation
// controller are released, so no quit may follow.
TEST_F(SystemSettingsTest, ASheetLeftOpenByAScreenThatIsGoneQuitsNothing) {
    SettingsAppDelegate delegate;
    show();
    app().setDelegate(&delegate);
    settings->navigationItem().rightBarButtonItem()->tap();
    auto sheet = ActionSheet::frontSheet();
    ASSERT_NE(sheet, nullptr);
    root->dismissModalViewControllerAnimated(false);
    nav.reset();
    settings.reset();
    sheet->tapButton(1);
    EXPECT_EQ(delegate.exits, 0);
    app().setDelegate(nullptr);
}

TEST_F(SystemSettingsTest, PlayerSwitchesStoreTheirStateAndAnnounceIt) {
    using Handler = void (SystemSettings::*)(Switch&);
    struct Case {
        Handler handler;
        const char* key;
        const char* notification;
    } cases[] = {
        {&SystemSettings::autoClose, "System_autoClose", "MFShutDownNotification"},
        {&SystemSettings::gravitySystemSongs, "System_GravitySensing_songs", "MFGravityNotification"},
    };
    show();
    // Each handler gets a standalone switch rather than one from the table; every call must store
    // the switch state as a real bool and post its notification.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        int posted = 0;
        vx::platform::foundation::ScopedObserver watch(c.notification, nullptr,
                                                       [&](const auto&) { ++posted; });
        Switch sw;
        for (bool on : {true, false}) {
            sw.setOn(on);
            (settings.get()->*c.handler)(sw);
            auto stored = UserDefaults::standardUserDefaults().objectForKey(c.key);
            ASSERT_TRUE(stored.has_value());
            EXPECT_TRUE(stored->isBool());
            EXPECT_EQ(UserDefaults::standardUserDefaults().boolForKey(c.key), on);
        }
        // One post per call, so the on call and the off call give two.
        EXPECT_EQ(posted, 2);
    }
}

TEST_F(SystemSettingsTest, TheRegistryMakesThePhoneAndTabletScreens) {
    // registerScreens adds both names; the tablet name must build a SystemSettings_ipad and the
    // phone name a plain SystemSettings.
    SystemSettings::registerScreens();
    auto phone = ScreenRegistry::shared().make("SystemSettings");
    auto tablet = ScreenRegistry::shared().make("SystemSettings~ipad");
    ASSERT_NE(phone, nullptr);
    ASSERT_NE(tablet, nullptr);
    EXPECT_EQ(phone->nibName(), "SystemSettings");
    EXPECT_EQ(tablet->nibName(), "SystemSettings~ipad");
    EXPECT_NE(dynamic_cast<SystemSettings_ipad*>(tablet.get()), nullptr);
    EXPECT_EQ(dynamic_cast<SystemSettings_ipad*>(phone.get()), nullptr);
}

} // namespace

TEST_F(SystemSettingsTest, AdsStayOffUntilTheUserTurnsThemOnAndTheIdentifierCanBeReplaced) {
    show();
    EXPECT_EQ(table().headerTitle(3), "Advertising");
    // The section lies below the fold on a phone: it is scrolled to, as a person would.
    table().scrollToRow({3, 1}, TableViewScrollPosition::Bottom, false);
    auto adsCell = cell({3, 0});
    ASSERT_NE(adsCell, nullptr);
    EXPECT_EQ(adsCell->textLabel()->text(), "Show ads");
    auto* adsSwitch = dynamic_cast<Switch*>(adsCell->accessoryView().get());
    ASSERT_NE(adsSwitch, nullptr);
    // Ads start off on both the switch and AdSettings, so nothing is shown before the user turns
    // them on.
    EXPECT_FALSE(adsSwitch->isOn());
    EXPECT_FALSE(vx::shell::AdSettings::showAds());

    int announced = 0;
    vx::platform::foundation::ScopedObserver observer(
        std::string(vx::shell::AdSettings::AdConsentChangeNotification), nullptr,
        [&](const auto&) { ++announced; });
    // Toggling from off gives on, then off again; each change is announced, hence the count of 2.
    for (bool on : {true, false}) {
        adsSwitch->toggle();
        EXPECT_EQ(vx::shell::AdSettings::showAds(), on);
    }
    EXPECT_EQ(announced, 2);

    // The identifier is 32 lowercase hex characters and stays the same across calls until the
    // reset row is tapped, after which a different one of the same length is returned.
    const std::string first = vx::shell::AdSettings::installIdentifier();
    EXPECT_EQ(first.size(), 32u);
    EXPECT_EQ(first.find_first_not_of("0123456789abcdef"), std::string::npos);
    EXPECT_EQ(vx::shell::AdSettings::installIdentifier(), first);
    EXPECT_EQ(cell({3, 1})->textLabel()->text(), "Reset ad identifier");
    table().tapRow({3, 1});
    const std::string second = vx::shell::AdSettings::installIdentifier();
    EXPECT_NE(second, first);
    EXPECT_EQ(second.size(), 32u);
}

// Runs without the fixture, with its own private home, since only stored defaults are involved.
TEST(AdSettingsTest, EndpointsAreSettingsWithTheirDefaults) {
    vx::tests::TempHome home;
    using vx::shell::AdSettings;
    auto& defaults = UserDefaults::standardUserDefaults();
    for (const auto* endpoint :
         {&AdSettings::ScriptURL, &AdSettings::AdBaseURL, &AdSettings::ReportBaseURL,
          &AdSettings::ClickHostSuffix, &AdSettings::NetworkDomain, &AdSettings::ReachabilityHost}) {
        SCOPED_TRACE(std::string(endpoint->key));
        // Each endpoint reads its default when nothing is stored, the stored string once one is
        // set, and its default again once the stored string is emptied.
        EXPECT_EQ(AdSettings::value(*endpoint), endpoint->defaultValue);
        defaults.setString("http://127.0.0.1:9/x", std::string(endpoint->key));
        EXPECT_EQ(AdSettings::value(*endpoint), "http://127.0.0.1:9/x");
        defaults.setString("", std::string(endpoint->key));
        EXPECT_EQ(AdSettings::value(*endpoint), endpoint->defaultValue);
    }
}

namespace {

// "Forget Devices" asks before it forgets and then says how many it forgot; with none remembered
// it says so and asks nothing.
TEST_F(SystemSettingsTest, ForgetDevicesAsksFirstAndSaysWhatItDid) {
    auto& defaults = UserDefaults::standardUserDefaults();
    // Two remembered peers are stored before show, so the confirmation message counts 2.
    const std::string key(vx::keys::System_remembered_peers);
    defaults.setObject(vx::platform::foundation::Value(vx::platform::foundation::Value::Array{
                           vx::platform::foundation::Value("peer-a"), vx::platform::foundation::Value("peer-b")}),
                       key);
    show();
    struct Case {
        const char* what;
        int button;
        bool forgotten;
    } cases[] = {{"cancelled", 0, false}, {"confirmed", 1, true}};
    // Cancel runs before confirm, since confirming removes the list the cancelled case needs.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        table().tapRow({1, 3});
        const auto question = AlertView::frontAlert();
        ASSERT_TRUE(question);
        EXPECT_EQ(question->title(), "Forget Devices");
        EXPECT_NE(question->message().find("Forget them?"), std::string::npos) << question->message();
        EXPECT_TRUE(defaults.arrayForKey(key)) << "nothing is forgotten before the answer";
        question->tapButton(c.button);
        // Confirming removes the stored array entirely; cancelling keeps it.
        EXPECT_EQ(!defaults.arrayForKey(key), c.forgotten);
        const auto told = AlertView::frontAlert();
        if (!c.forgotten) {
            EXPECT_FALSE(told) << "a cancelled question says nothing more";
            continue;
        }
        ASSERT_TRUE(told);
        EXPECT_EQ(told->message(), "2 devices forgotten. They will show their code when they next connect.");
        told->tapButton(0);
    }
    // With the list gone, the row shows only an information alert and asks nothing.
    table().tapRow({1, 3});
    const auto none = AlertView::frontAlert();
    ASSERT_TRUE(none);
    EXPECT_EQ(none->message(), "No devices are remembered: every device shows its code when it connects.");
    none->tapButton(0);
}

// A desktop window is never turned: the orientation lock is not offered there.
TEST_F(SystemSettingsTest, TheDesktopWindowOffersNoOrientationLock) {
    // Set before show so the table is built without the lock row: section 1 then has three rows
    // and Forget Devices moves up to row 2.
    app().setInDesktopWindow(true);
    show();
    ASSERT_EQ(table().numberOfRows(1), 3);
    EXPECT_EQ(cell({1, 0})->textLabel()->text(), "Authentication");
    EXPECT_EQ(cell({1, 1})->textLabel()->text(), "Sort Order");
    EXPECT_EQ(cell({1, 2})->textLabel()->text(), "Forget Devices");
    // In the desktop window the status bar is hidden and the application frame starts at the top.
    EXPECT_TRUE(app().isStatusBarHidden()) << "the window has its own title bar";
    EXPECT_EQ(app().applicationFrame().origin.y, 0);
    app().setInDesktopWindow(false);
}

} // namespace
