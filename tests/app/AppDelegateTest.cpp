/*
 * Tests the application delegate by driving the shared application object as a user or the system
 * would. Each test launches a phone or tablet delegate whose share listens on loopback, then acts
 * on it: the passcode lock, going to the background and back, documents opened from the Inbox,
 * cleanup of temporary folders, and the layout of screens. Results are checked in the window's
 * view tree, the file system and the visible alerts. The fixture resets the shared application
 * before and after every test and runs the main loop on a test clock. A temporary home gives each
 * test its own documents folder, so no state carries from one test to the next.
 */
#include "AppDelegate.hpp"

#include "browser/FileManagerController.hpp"
#include "common/EncodingUtil.hpp"
#include "common/EpubUtil.hpp"
#include "common/FileManagerUtil.hpp"
#include "common/FileOpertion.hpp"
#include "common/TempDirectoryUtil.hpp"
#include "framework/image/ItemPictures.hpp"
#include "hosts/automation/ViewSnapshot.hpp"
#include "platform/foundation/MainLoop.hpp"
#include "platform/foundation/UserDefaults.hpp"
#include "platform/graphics/Screen.hpp"
#include "platform/net/URLCache.hpp"
#include "platform/ui/ActionSheet.hpp"
#include "platform/ui/AlertView.hpp"
#include "platform/ui/Application.hpp"
#include "platform/ui/Button.hpp"
#include "platform/ui/PanelView.hpp"
#include "platform/ui/PopoverController.hpp"
#include "platform/ui/ScreenRegistry.hpp"
#include "platform/ui/Switch.hpp"
#include "shell/LoginPasswordUtil.hpp"
#include "shell/SystemSettings.hpp"
#include "support/PhotoFixtures.hpp"
#include "support/TempHome.hpp"
#include "transfer/BluetoothController_ipad.hpp"
#include "transfer/BluetoothPromptSameFileController.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>

namespace vx {
namespace {

namespace fs = std::filesystem;
namespace ui = platform::ui;

// The fixture owns the delegate and a temporary home. The application only gets a raw pointer to
// the delegate, so TearDown destroys the delegate before it resets the application.
class AppDelegateTest : public ::testing::Test {
protected:
    void SetUp() override {
        app().reset();
        // The test clock is turned on for every test and turned off again only after TearDown has
        // drained the loop.
        platform::foundation::MainLoop::main().useTestClock(true);
    }
    void TearDown() override {
        // Alerts and sheets are dismissed first so that none still refers to a delegate that is
        // about to be destroyed.
        ui::AlertView::dismissAll();
        ui::ActionSheet::dismissAll();
        delegate.reset();
        app().reset();
        auto& loop = platform::foundation::MainLoop::main();
        // Pending timers are cancelled before the last poll, so the poll runs only work already
        // queued and nothing fires after the test has ended.
        loop.cancelAllTimers();
        loop.poll();
        loop.useTestClock(false);
    }
    static ui::Application& app() { return ui::Application::sharedApplication(); }

    // Launches the application with a delegate of the given kind; the share listens on loopback only.
    template <class Delegate = AppDelegate> Delegate& launch() {
        // Port 0, the loopback address and false are the share settings that every launch in these
        // tests uses.
        auto made = std::make_unique<Delegate>(AppShareSettings{0, std::string("127.0.0.1"), false});
        // The reference is taken before ownership moves into the base-class pointer, so the caller
        // keeps the concrete type.
        Delegate& ref = *made;
        delegate = std::move(made);
        // The application keeps only this raw pointer; the fixture's unique_ptr stays its owner.
        app().setDelegate(delegate.get());
        // EXPECT, not ASSERT, because ASSERT cannot be used in a function that returns a value; a
        // failed launch is recorded and the test goes on.
        EXPECT_TRUE(app().finishLaunching());
        return ref;
    }

    // Starts the application afresh as a phone or a tablet.
    AppDelegate& relaunch(bool tablet) {
        // The old delegate goes before the application is reset, in the same order TearDown uses.
        delegate.reset();
        app().reset();
        // Only the tablet sets an idiom; the phone case relies on the idiom that app().reset()
        // leaves.
        if (tablet)
            app().setUserInterfaceIdiom(ui::UserInterfaceIdiom::Pad);
        // Both branches return the delegate as its AppDelegate base, so callers can treat phone
        // and tablet alike.
        return tablet ? launch<AppDelegate_ipad>() : launch();
    }

    // The passcode screen's view as it lies in the window's lock layer, or null.
    ui::View* lockViewInWindow() const {
        // The helper returns null when there is no screen, its view was never loaded, there is no
        // window, or the view sits anywhere other than directly in the window's Lock layer.
        const auto& screen = delegate->localController();
        const auto& window = delegate->window();
        if (!screen || !screen->isViewLoaded() || !window)
            return nullptr;
        ui::View* view = screen->view().get();
        return view->superview() == window.get() && ui::Window::layerOf(*view) == ui::WindowLayer::Lock
                   ? view
                   : nullptr;
    }

    // The text is set straight into the field and the login is called directly, with no keyboard
    // involved. An ASSERT failure here returns only from this helper, not from the calling test.
    void typeAndLogin(const std::string& text) {
        auto screen = delegate->localController();
        ASSERT_TRUE(screen);
        screen->txtField()->setText(text);
        screen->LoginSystem();
    }

    fs::path documents() const { return home.documents(); }
    // Parent folders are created first, so any nested path can be touched; each file holds one
    // byte, "x".
    static void touch(const fs::path& path) {
        fs::create_directories(path.parent_path());
        std::ofstream(path) << "x";
    }
    static std::string fileURL(const fs::path& path) { return "file://" + path.string(); }

    tests::TempHome home;
    std::unique_ptr<AppDelegate> delegate;
};

TEST_F(AppDelegateTest, WithoutAPasscodeNoPasscodeScreenIsEverMade) {
    // The passcode is saved as empty before launch, so the launch itself must not lock.
    LoginPasswordUtil::saveLocalPassword(""); // an empty passcode is no passcode
    auto& d = launch();
    // Nor is an empty value that an older store left behind.
    platform::foundation::UserDefaults::standardUserDefaults().setString("", "SYSTEM_LOCAL_LOGIN_PASSWORD");
    EXPECT_FALSE(d.checkPassword());
    ASSERT_TRUE(d.wifiShareController());
    EXPECT_TRUE(d.wifiShareController()->isCancel());
    EXPECT_TRUE(d.wifiShareController()->httpServer()->isRunning());
    EXPECT_TRUE(d.window()->isKeyWindow());
    // Asking for the lock explicitly, and then passing through the background and back, must still
    // make no screen while the passcode is empty.
    d.isSecurity();
    app().enterBackground();
    app().enterForeground();
    EXPECT_FALSE(d.checkPassword());
    EXPECT_EQ(d.localController(), nullptr);
    EXPECT_EQ(d.window()->subviews().size(), 1u) << "the root screen alone";
    EXPECT_EQ(AppDelegate::sharedAppDelegate(), &d);
}

TEST_F(AppDelegateTest, LaunchingLetsTheBrowserMakeItemThumbnails) {
    std::string picture = (documents() / "Holiday" / "beach.png").string();
    // A 640×480 picture: its thumbnail must come out at no more than 160 pixels on its longer
    // side.
    ASSERT_TRUE(tests::writePicture(picture, 640, 480));
    launch();
    auto thumbnail = image::ItemPictures::getThumbnailImage(picture);
    ASSERT_TRUE(thumbnail);
    EXPECT_LE(std::max(thumbnail->pixelWidth(), thumbnail->pixelHeight()), 160);
}

TEST_F(AppDelegateTest, ThePasscodeScreenCoversTheWindowUntilTheRightPasscodeAndReturnsAfterTheBackground) {
    LoginPasswordUtil::saveLocalPassword("Secret");
    auto& d = launch();
    ASSERT_NE(lockViewInWindow(), nullptr) << "the lock is laid over the window at launch";
    EXPECT_EQ(lockViewInWindow()->frame(), app().screenBounds());
    EXPECT_EQ(d.localController()->nibName(), "LocalLoginController");
    EXPECT_TRUE(d.localController()->txtField()->isFirstResponder());

    // The passcode differs only in case, so the check is case-sensitive and this try must fail
    // with an alert.
    typeAndLogin("secret");
    EXPECT_NE(lockViewInWindow(), nullptr);
    ASSERT_TRUE(ui::AlertView::frontAlert());
    EXPECT_EQ(ui::AlertView::frontAlert()->message(), "The password is not correct.");
    ASSERT_NE(ui::AlertView::frontAlert()->panelView(), nullptr);
    // A tap at the window's centre lands on the alert's panel, so the alert lies above the lock.
    EXPECT_EQ(d.window()->hitTest({160, 240}), ui::AlertView::frontAlert()->panelView()->hitTest({160, 240}))
        << "the lock's own message shows over it";
    ui::AlertView::dismissAll();

    // Weak pointers show whether the screen and its view are released once the right passcode is
    // typed.
    std::weak_ptr<shell::LocalLoginController> first = d.localController();
    std::weak_ptr<ui::View> firstView = d.localController()->view();
    typeAndLogin("Secret");
    EXPECT_EQ(d.localController(), nullptr) << "the screen is forgotten";
    EXPECT_TRUE(first.expired());
    EXPECT_TRUE(firstView.expired()) << "its view is out of the window";

    // The share screen's background handler asks for the lock again: a fresh screen.
    app().enterBackground();
    ASSERT_NE(lockViewInWindow(), nullptr);
    EXPECT_FALSE(d.localController()->isSearching());
    app().enterForeground();
    EXPECT_NE(lockViewInWindow(), nullptr) << "still locked on return";
    typeAndLogin("Secret");
    EXPECT_EQ(lockViewInWindow(), nullptr);
}

TEST_F(AppDelegateTest, ThePasscodeLockLiesOverModalScreensPopoversAndQuestionsAndTakesTheirTouches) {
    // No passcode exists at launch, so the modal screen and the question are shown unlocked; the
    // lock only comes later, from isSecurity.
    auto& d = launch();
    auto modal = std::make_shared<ui::ViewController>();
    d.navController()->presentModalViewController(modal, false);
    struct Asks : ui::AlertViewDelegate {
        int clicks = 0;
        void clickedButtonAtIndex(ui::AlertView&, int) override { ++clicks; }
    } asks;
    auto question = ui::AlertView::create("Receive?", "", &asks, "No", {"Yes"});
    question->show();
    LoginPasswordUtil::saveLocalPassword("Secret");
    d.isSecurity();
    ui::View* lock = lockViewInWindow();
    ASSERT_NE(lock, nullptr);
    // Three points — the centre, the left edge and the top right — must all hit views inside the
    // lock.
    for (const ui::Point p : {ui::Point{160, 240}, ui::Point{20, 150}, ui::Point{300, 40}}) {
        ui::View* hit = d.window()->hitTest(p);
        ASSERT_NE(hit, nullptr);
        EXPECT_TRUE(hit->isDescendantOf(lock)) << p.x << "," << p.y;
    }
    // The modal screen stays outside the lock's tree; it is covered, not moved into it.
    EXPECT_FALSE(modal->view()->isDescendantOf(lock));
    // Shown while locked, a question still lies beneath.
    auto later = ui::AlertView::create("Replace?", "", &asks, "No", {"Yes"});
    later->show();
    EXPECT_TRUE(d.window()->hitTest({160, 240})->isDescendantOf(lock));
    // Neither question's delegate ever received a click while the lock covered them.
    EXPECT_EQ(asks.clicks, 0);
}

TEST_F(AppDelegateTest, RepeatedLocksKeepOneScreenInFront) {
    LoginPasswordUtil::saveLocalPassword("Secret");
    auto& d = launch();
    auto screen = d.localController();
    auto& window = *d.window();
    // The front-most view but the keyboard the lock's own field may have brought up.
    auto front = [&window] {
        // The search walks the window's subviews from front to back and skips any view in the
        // Keyboard layer.
        for (auto it = window.subviews().rbegin(); it != window.subviews().rend(); ++it)
            if (ui::Window::layerOf(**it) != ui::WindowLayer::Keyboard)
                return it->get();
        return static_cast<ui::View*>(nullptr);
    };
    // A view the window gets later (a modal screen) stays beneath the lock.
    window.addSubview(std::make_shared<ui::View>(ui::Rect(0, 0, 10, 10)));
    EXPECT_EQ(front(), screen->view().get());
    const auto before = window.subviews().size();
    // A second request for the lock reuses the same controller and view and brings it to the front
    // again.
    d.isSecurity();
    EXPECT_EQ(d.localController(), screen);
    EXPECT_EQ(window.subviews().size(), before) << "the same view, not a second one";
    EXPECT_EQ(front(), screen->view().get()) << "in front";
}

TEST_F(AppDelegateTest, NoInputReachesWhatLiesBeneathThePasscodeLock) {
    LoginPasswordUtil::saveLocalPassword("Secret");
    auto& d = launch();
    ASSERT_NE(lockViewInWindow(), nullptr);
    auto& root = *d.window()->subviews().front();
    // A button as large as a phone screen counts every tap that reaches it.
    auto beneath = std::make_shared<ui::Button>(ui::ButtonType::Custom, ui::Rect(0, 0, 320, 480));
    int taps = 0;
    beneath->addTarget(
        nullptr, [&](ui::Control&) { ++taps; }, ui::ControlEventTouchUpInside);
    // Just beneath the lock, above everything else of the screen.
    root.insertSubview(beneath, root.subviews().size() - 1);
    // Taps at y = 30, 90, … 450: eight taps down the middle of the screen, none of which may reach
    // the button.
    for (double y = 30; y < 480; y += 60)
        d.window()->sendTap({160, y});
    EXPECT_EQ(taps, 0) << "the lock keeps every touch";

    // The passcode is typed and the Login button tapped as a person would.
    ASSERT_TRUE(d.window()->sendText("Secret"));
    ui::View* login = nullptr;
    // A depth-first search from the lock's view finds the first view labelled "Login" with the
    // button role.
    std::vector<ui::View*> pending{lockViewInWindow()};
    while (!pending.empty() && !login) {
        ui::View* v = pending.back();
        pending.pop_back();
        if (v->accessibilityLabel() == "Login" && v->accessibilityRole() == ui::AccessibilityRole::Button)
            login = v;
        for (const auto& sub : v->subviews())
            pending.push_back(sub.get());
    }
    ASSERT_NE(login, nullptr);
    // Converting to nullptr gives window coordinates, which sendTap expects.
    const ui::Rect at = login->convertRect(login->bounds(), nullptr);
    d.window()->sendTap({at.midX(), at.midY()});
    EXPECT_EQ(lockViewInWindow(), nullptr) << "unlocked";
    // Once the lock is gone, one tap at the centre reaches the button, so the count becomes
    // exactly 1.
    d.window()->sendTap({160, 240});
    EXPECT_EQ(taps, 1) << "and what lies beneath answers again";
}

TEST_F(AppDelegateTest, ThePasscodeFrameFollowsTheStatusBarOrientation) {
    // Each case sets an idiom and a status-bar orientation and gives the expected size of
    // screenFrame().
    struct Case {
        ui::UserInterfaceIdiom idiom;
        ui::InterfaceOrientation orientation;
        ui::Size size;
    } cases[] = {
        {ui::UserInterfaceIdiom::Phone, ui::InterfaceOrientation::Portrait, {320, 480}},
        {ui::UserInterfaceIdiom::Phone, ui::InterfaceOrientation::PortraitUpsideDown, {320, 480}},
        {ui::UserInterfaceIdiom::Phone, ui::InterfaceOrientation::LandscapeLeft, {480, 320}},
        {ui::UserInterfaceIdiom::Phone, ui::InterfaceOrientation::LandscapeRight, {480, 320}},
        {ui::UserInterfaceIdiom::Pad, ui::InterfaceOrientation::LandscapeRight, {1024, 768}},
    };
    LoginPasswordUtil::saveLocalPassword("Secret");
    for (const auto& c : cases) {
        // The orientation's integer value tells the failing case apart in the trace.
        SCOPED_TRACE(static_cast<int>(c.orientation));
        app().setUserInterfaceIdiom(c.idiom);
        app().setStatusBarOrientation(c.orientation);
        // On the phone the size swaps with the orientation: 320×480 in portrait and 480×320 in
        // landscape. The tablet in LandscapeRight gives 1024×768.
        EXPECT_EQ(AppDelegate::screenFrame().size, c.size);
    }
    // A phone in LandscapeLeft at launch must build its lock view at 480×320, matching
    // screenFrame.
    app().setUserInterfaceIdiom(ui::UserInterfaceIdiom::Phone);
    app().setStatusBarOrientation(ui::InterfaceOrientation::LandscapeLeft);
    auto& d = launch();
    EXPECT_EQ(d.localController()->view()->frame().size, (ui::Size{480, 320}));
}

TEST_F(AppDelegateTest, TheTabletMakesItsOwnPasscodeScreen) {
    LoginPasswordUtil::saveLocalPassword("Secret");
    app().setUserInterfaceIdiom(ui::UserInterfaceIdiom::Pad);
    auto& d = launch<AppDelegate_ipad>();
    ASSERT_TRUE(d.localController());
    EXPECT_EQ(d.localController()->nibName(), "LocalLoginController_ipad");
    // The tablet's lock view is framed 768×1024 in the idiom and orientation that the fixture's
    // reset leaves.
    EXPECT_EQ(d.localController()->view()->frame(), ui::Rect(0, 0, 768, 1024));
    EXPECT_NE(dynamic_cast<FileShareController_ipad*>(d.wifiShareController()), nullptr);
}

TEST_F(AppDelegateTest, TheExitSheetQuitsAfterRemovingThePrivateTemporaryFolder) {
    LoginPasswordUtil::saveLocalPassword("Secret");
    auto& d = launch();
    const fs::path tmp = FileOpertion::getTempDirectory();
    touch(tmp / "part.bin");
    std::vector<int> codes;
    bool tmpGoneAtExit = false;
    // The hook stands in for the process exit: it records the code and whether the temporary
    // folder was already gone when exit was asked for.
    app().setExitHook([&](int code) {
        codes.push_back(code);
        tmpGoneAtExit = !fs::exists(tmp);
    });

    auto screen = d.localController();
    screen->exitSystem();
    // Button 0 of the exit sheet is Cancel; it must neither exit nor touch the temporary folder.
    screen->actionSheet()->tapButton(0);
    EXPECT_TRUE(codes.empty()) << "Cancel does nothing";
    EXPECT_TRUE(fs::exists(tmp / "part.bin"));

    screen->exitSystem();
    // Button 1 quits with code 0, and the folder is removed before the exit call.
    screen->actionSheet()->tapButton(1);
    EXPECT_EQ(codes, std::vector<int>{0});
    EXPECT_TRUE(tmpGoneAtExit);
}

TEST_F(AppDelegateTest, OpenedDocumentsGetAFreeNameInTheDocumentsFolder) {
    struct Case {
        // existing lists the files already in the documents folder, and stored is the name the
        // delivered file must take.
        std::vector<std::string> existing;
        std::string delivered;
        std::string urlName; // as it appears in the URL
        std::string stored;
    } cases[] = {
        {{}, "a.txt", "a.txt", "a.txt"},
        {{"report.pdf", "report 2.pdf"}, "report.pdf", "report.pdf", "report 3.pdf"},
        {{"notes"}, "notes", "notes", "notes 2"},
        {{"notes", "notes 2"}, "notes", "notes", "notes 3"},
        {{"my notes.txt"}, "my notes.txt", "my%20notes.txt", "my notes 2.txt"},
        {{}, ".profile", ".profile", ".profile"}, // a leading dot starts no extension
    };
    auto& d = launch();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.delivered);
        // The documents folder is emptied for each case, so names left by an earlier case cannot
        // change the numbering.
        fs::remove_all(documents());
        fs::create_directories(documents());
        for (const auto& name : c.existing)
            touch(documents() / name);
        const fs::path inbox = documents() / "Inbox";
        touch(inbox / c.delivered);
        // Each URL is built from the Inbox path plus the URL form of the name.
        EXPECT_TRUE(d.handleOpenURL(app(), fileURL(inbox) + "/" + c.urlName));
        EXPECT_TRUE(fs::is_regular_file(documents() / c.stored));
        EXPECT_FALSE(fs::exists(inbox)) << "the emptied Inbox goes";
    }
}

TEST_F(AppDelegateTest, TheInboxGoesOnlyOnceNothingIsLeftInIt) {
    auto& d = launch();
    const fs::path inbox = documents() / "Inbox";
    touch(inbox / "one.txt");
    touch(inbox / "two.txt");
    // The Inbox stays after the first file, because another entry still waits in it.
    d.handleOpenURL(app(), fileURL(inbox / "one.txt"));
    EXPECT_TRUE(fs::exists(inbox)) << "a second file still waits";
    d.handleOpenURL(app(), fileURL(inbox / "two.txt"));
    EXPECT_FALSE(fs::exists(inbox));

    touch(inbox / "three.txt");
    // A subfolder is an entry too, so taking the last file does not empty the Inbox.
    fs::create_directories(inbox / "folder");
    d.handleOpenURL(app(), fileURL(inbox / "three.txt"));
    EXPECT_TRUE(fs::exists(inbox / "folder")) << "a folder counts as an entry";
}

// Only regular files lying in the inbox itself are taken in; anything else stays where it is and the
// user is told.
TEST_F(AppDelegateTest, OpenInRefusesWhatIsNotAFileInTheInbox) {
    auto& d = launch();
    const fs::path inbox = documents() / "Inbox";
    const fs::path outside = home.root() / "elsewhere" / "far.txt";
    touch(outside);
    touch(inbox / "deep" / "nested.txt");
    touch(documents() / "mine.txt");
    // A symbolic link inside the Inbox points to a file outside the documents folder.
    fs::create_symlink(outside, inbox / "link.txt");
    fs::create_directories(inbox / "folder");
    const struct Case {
        fs::path path;
    } cases[] = {
        {outside},          {inbox / "deep" / "nested.txt"}, {documents() / "mine.txt"}, {inbox / "link.txt"},
        {inbox / "folder"}, {inbox / "missing.txt"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        const auto alertsBefore = ui::AlertView::visibleAlerts().size();
        // symlink_status checks the path itself and not what a link points to; for missing.txt,
        // existed is false.
        const bool existed = fs::exists(fs::symlink_status(c.path));
        EXPECT_TRUE(d.handleOpenURL(app(), "file://localhost" + c.path.string()));
        EXPECT_EQ(fs::exists(fs::symlink_status(c.path)), existed) << "left where it was";
        // Each refusal adds exactly one visible alert.
        EXPECT_EQ(ui::AlertView::visibleAlerts().size(), alertsBefore + 1) << "the user is told";
    }
    EXPECT_TRUE(fs::exists(outside));
    EXPECT_FALSE(fs::exists(documents() / "far.txt"));
    EXPECT_FALSE(fs::exists(documents() / "link.txt"));
}

TEST_F(AppDelegateTest, AnOpenedDocumentNeverLandsOutsideTheDocumentsFolder) {
    auto& d = launch();
    const fs::path inbox = documents() / "Inbox";
    touch(inbox / "keep.txt");
    // The lambda lists everything under the temporary home, sorted, so two listings compare equal
    // only when nothing was added, moved or removed.
    const auto before = [&] {
        std::vector<fs::path> all;
        for (const auto& e : fs::recursive_directory_iterator(home.root()))
            all.push_back(e.path());
        std::sort(all.begin(), all.end());
        return all;
    };
    const auto listing = before();
    // Each of these URLs must be refused without a change: the root, the Inbox itself through "."
    // or "..", an encoded "..", a bad escape, another host, another scheme and an empty string.
    for (const std::string& url : std::vector<std::string>{
             "file:///",
             "file://" + inbox.string() + "/.",
             "file://" + inbox.string() + "/..",
             "file://" + inbox.string() + "/%2E%2E",
             "file://" + inbox.string() + "/keep%zz.txt", // a bad escape
             "file://otherhost" + (inbox / "keep.txt").string(),
             "http://example.invalid/keep.txt",
             "",
         }) {
        SCOPED_TRACE(url);
        EXPECT_TRUE(d.handleOpenURL(app(), url));
        EXPECT_EQ(before(), listing) << "nothing moved";
    }
    // Dots inside the path only lead to the file; the copy still lands in the documents folder.
    fs::create_directories(inbox / "sub");
    // sub/../keep.txt resolves to a file inside the Inbox, so it is taken in like any other.
    EXPECT_TRUE(d.handleOpenURL(app(), "file://" + inbox.string() + "/sub/../keep.txt"));
    EXPECT_TRUE(fs::exists(documents() / "keep.txt"));
}

TEST_F(AppDelegateTest, TheEbookPurgeRunsOnlyWhenTheEncodingPurgeRan) {
    using namespace std::chrono;
    auto& d = launch();
    // Forty days back is far enough that either date counts as old.
    const auto longAgo = system_clock::now() - hours(24 * 40);
    // With the encoding purge dated now, going to the background must leave the e-book date at its
    // old value.
    EncodingUtil::saveEncodingDate(system_clock::now());
    EpubUtil::saveRemoveEpubDate(longAgo);
    app().enterBackground();
    EXPECT_LT(EpubUtil::getRemoveEpubDate(), system_clock::now() - hours(24))
        << "the e-book purge did not run";

    app().enterForeground();
    // Once the encoding date is old as well, both purges run and both dates move to within the
    // last hour.
    EncodingUtil::saveEncodingDate(longAgo);
    app().enterBackground();
    EXPECT_GT(EncodingUtil::getEncodingDate(), system_clock::now() - hours(1));
    EXPECT_GT(EpubUtil::getRemoveEpubDate(), system_clock::now() - hours(1)) << "now it ran";
    (void)d;
}

TEST_F(AppDelegateTest, BackgroundForegroundAndTerminationCleanUp) {
    auto& d = launch();
    const fs::path tmp = FileOpertion::getTempDirectory();
    // A partial file ensures the private temporary folder exists and is not empty before the
    // background removes it.
    touch(tmp / "upload.part");
    app().enterBackground();
    EXPECT_FALSE(fs::exists(tmp)) << "the private temporary folder goes on the way to the background";
    EXPECT_FALSE(d.wifiShareController()->httpServer()->isRunning());

    // A 1 MiB cache is installed so the check after the foreground shows it was replaced by one
    // with no memory, no disk and no disk path.
    platform::net::URLCache::setSharedURLCache(
        std::make_shared<platform::net::URLCache>(1 << 20, 1 << 20, "x"));
    app().enterForeground();
    const auto cache = platform::net::URLCache::sharedURLCache();
    EXPECT_EQ(cache->memoryCapacity(), 0u);
    EXPECT_EQ(cache->diskCapacity(), 0u);
    EXPECT_TRUE(cache->diskPath().empty());
    // The share server was stopped in the background and runs again after the foreground.
    EXPECT_TRUE(d.wifiShareController()->httpServer()->isRunning());

    // A new file in the temporary folder, one in the system temporary folder and a thumbnail are
    // all made so that termination has something to clean.
    touch(FileOpertion::getTempDirectory() + "/again.part");
    const fs::path systemTmp = TempDirectoryUtil::systemTempDirectory();
    ASSERT_FALSE(systemTmp.empty());
    touch(systemTmp / "scratch");
    const fs::path thumbnails = FileOpertion::getLocalThumbnailDirectory();
    touch(thumbnails / "a.jpg_thumb" / "a.jpg");
    app().terminate();
    // Termination removes the private Tmp folder and the thumbnail folder, but only empties the
    // system temporary folder.
    EXPECT_FALSE(fs::exists(FileOpertion::getSystemDirectory() + "/Tmp"));
    EXPECT_TRUE(fs::exists(systemTmp)) << "the system temporary folder stays, emptied";
    EXPECT_FALSE(fs::exists(systemTmp / "scratch"));
    EXPECT_FALSE(fs::exists(thumbnails));
}

TEST_F(AppDelegateTest, ThePhoneStartsOnTheTransferScreenInANavigationStack) {
    auto& d = launch();
    ASSERT_TRUE(d.navController());
    EXPECT_EQ(d.window()->rootViewController(), d.navController());
    auto* transfer = d.getBluetoothController();
    ASSERT_NE(transfer, nullptr);
    EXPECT_EQ(transfer->nibName(), "BluetoothController");
    // The transfer screen is also the delegate that receives transfer events, reachable through
    // the shared delegate too.
    EXPECT_EQ(d.transferDelete(), static_cast<shell::BluetoothTransferDelegate*>(transfer));
    EXPECT_EQ(shell::IAppDelegate::sharedAppDelegate()->transferDelete(), d.transferDelete());
    EXPECT_EQ(d.getCurrentNavigationController(), d.navController().get());
    // Each named screen must be something the registry can build from its name alone.
    for (const char* screen :
         {"BluetoothPromptSameFileController", "BookMarkController", "PickMultiplePeopleController",
          "SystemSettings", "FTPPromptSameFileController", "CloudDriveHistoryController",
          "CloudDriveHistoryDetailController"})
        EXPECT_TRUE(ui::ScreenRegistry::shared().make(screen)) << screen << " can be opened by name";

    auto browser = d.createFileManagerController();
    ASSERT_TRUE(browser);
    EXPECT_EQ(browser->nibName(), "FileManagerController");
    // Each call builds a new browser screen rather than returning a kept one.
    EXPECT_NE(browser, d.createFileManagerController()) << "a new screen each time";
    // Kept for callers that ask; nothing of the kind exists in this application.
    EXPECT_EQ(d.getFileManagerController(), nullptr);
    EXPECT_EQ(d.getFileExplorePwdPath(), std::nullopt);
    EXPECT_EQ(d.getFileExplorePassword(), std::nullopt);
}

TEST_F(AppDelegateTest, TheTabletSplitsBrowserAndTransferScreen) {
    app().setUserInterfaceIdiom(ui::UserInterfaceIdiom::Pad);
    auto& d = launch<AppDelegate_ipad>();
    const auto& split = d.splitViewController();
    ASSERT_TRUE(split);
    ASSERT_EQ(split->viewControllers().size(), 2u);
    // The split holds the browser's navigation first and the transfer navigation second.
    EXPECT_EQ(split->viewControllers()[0], d.rootNavController());
    EXPECT_EQ(split->viewControllers()[1], d.navController());
    ASSERT_FALSE(d.rootNavController()->viewControllers().empty());
    EXPECT_EQ(d.rootNavController()->viewControllers().front()->nibName(), "FileManagerController");

    auto* transfer = dynamic_cast<BluetoothController_ipad*>(d.getBluetoothController());
    ASSERT_NE(transfer, nullptr);
    EXPECT_EQ(transfer->nibName(), "BluetoothController_ipad");
    // The transfer pane looks at the browser's navigation to learn which folder is open.
    EXPECT_EQ(transfer->delegate(), d.rootNavController().get()) << "where it looks for the open browser";
    EXPECT_EQ(split->delegate(), static_cast<ui::SplitViewControllerDelegate*>(transfer));
    EXPECT_EQ(d.transferDelete(), static_cast<shell::BluetoothTransferDelegate*>(transfer));
    EXPECT_EQ(d.window()->subviews().front().get(), split->view().get());
    EXPECT_EQ(d.createFileManagerController()->nibName(), "FileManagerController~ipad");

    // Transfers go to and from the folder the browser pane shows.
    EXPECT_EQ(transfer->getDelegateFullPath(), FileOpertion::applicationDocumentsDirectory());
    auto inner = std::dynamic_pointer_cast<browser::FileManagerController>(d.createFileManagerController());
    ASSERT_TRUE(inner);
    // Pushing a browser on "Holiday" moves the transfer path to documents/Holiday.
    inner->setFolderpath("Holiday");
    d.rootNavController()->pushViewController(inner, false);
    EXPECT_EQ(fs::path(transfer->getDelegateFullPath()), documents() / "Holiday");
}

// The desktop window takes a new size as its host does: wider than tall turns the screens to
// landscape, and the root screen is laid out in the window's shape.
void sizeWindow(AppDelegate& d, ui::Size size) {
    auto& application = ui::Application::sharedApplication();
    // The orientation follows the shape: 600×950 becomes Portrait, and 1024×768 becomes
    // LandscapeRight with screen bounds 768×1024.
    const auto turned = size.width > size.height ? ui::InterfaceOrientation::LandscapeRight
                                                 : ui::InterfaceOrientation::Portrait;
    const auto screenFor = [size](ui::InterfaceOrientation o) {
        return ui::isPortrait(o) ? ui::Rect(0, 0, size.width, size.height)
                                 : ui::Rect(0, 0, size.height, size.width);
    };
    platform::graphics::Screen::setMainBounds(screenFor(turned));
    d.window()->setFrame({0, 0, size.width, size.height});
    application.rotateTo(turned, 0);
    // The bounds are set again from the orientation the application actually reached after
    // rotating.
    platform::graphics::Screen::setMainBounds(screenFor(application.statusBarOrientation()));
    // The root view takes the application frame that results from the new bounds and orientation.
    d.window()->rootViewController()->view()->setFrame(application.applicationFrame());
}

// The tablet's question about a file that is here already floats over the transfer pane: resized or
// turned, the window keeps it whole inside, and its switch says what it does.
TEST_F(AppDelegateTest, TheTabletsSameFileQuestionFollowsTheWindow) {
    app().setUserInterfaceIdiom(ui::UserInterfaceIdiom::Pad);
    app().setInDesktopWindow(true);
    auto& d = launch<AppDelegate_ipad>();
    // The window is sized once before the question opens, so the popover is laid out in a known
    // window.
    sizeWindow(d, {1024, 768});
    auto* transfer = dynamic_cast<BluetoothController_ipad*>(d.getBluetoothController());
    ASSERT_NE(transfer, nullptr);
    vx::receive::SameFileQuestion question;
    question.name = "big 50MB.bin";
    transfer->openSameFileController(question);
    const auto& popover = transfer->popover();
    ASSERT_TRUE(popover && popover->isPopoverVisible());
    // The panel is the first PanelView among the popover's direct subviews, or null if there is
    // none.
    const auto panel = [&]() -> const ui::View* {
        for (const auto& sub : popover->panelView()->subviews())
            if (dynamic_cast<const ui::PanelView*>(sub.get()))
                return sub.get();
        return nullptr;
    };
    // Containment is inclusive: a rect that touches the window's edge still counts as inside.
    const auto inside = [](ui::Rect inner, ui::Rect outer) {
        return inner.x() >= outer.x() && inner.y() >= outer.y() && inner.maxX() <= outer.maxX() &&
               inner.maxY() <= outer.maxY();
    };
    // The sizes alternate between tall and wide, including a small 500×420 window.
    for (const ui::Size size :
         {ui::Size{600, 950}, ui::Size{1024, 768}, ui::Size{500, 420}, ui::Size{768, 1024}}) {
        SCOPED_TRACE(std::to_string(int(size.width)) + "x" + std::to_string(int(size.height)));
        sizeWindow(d, size);
        ASSERT_TRUE(popover->isPopoverVisible());
        const ui::View* box = panel();
        ASSERT_NE(box, nullptr);
        const ui::Rect frame = box->convertRect(box->bounds(), nullptr);
        EXPECT_TRUE(inside(frame, d.window()->bounds())) << "the question lies within the window";
        // For every size listed, size.width − 16 is above 300, so each one requires a width of at
        // least 300.
        EXPECT_GE(frame.width(), std::min(300.0, size.width - 16)) << "and is as wide as it can be there";
        // The content screen's bounds must match the panel's size exactly.
        EXPECT_EQ(popover->contentViewController()->view()->bounds().size, frame.size)
            << "its screens fill it";
    }
    std::vector<std::string> switches;
    // The walk recurses through the whole prompt and records the label of every switch it finds.
    const std::function<void(const ui::View&)> walk = [&](const ui::View& view) {
        if (dynamic_cast<const ui::Switch*>(&view))
            switches.push_back(view.accessibilityLabel());
        for (const auto& sub : view.subviews())
            walk(*sub);
    };
    walk(*transfer->sameFilePrompt()->view());
    EXPECT_EQ(switches, std::vector<std::string>{"Apply to all"});
}

TEST_F(AppDelegateTest, TheTransferScreensInfoButtonIsSeenAndATapOnItOpensTheSettings) {
    for (bool tablet : {false, true}) {
        SCOPED_TRACE(tablet ? "tablet" : "phone");
        auto& d = relaunch(tablet);
        auto& window = *d.window();
        // The button is found by its accessibility label, as assistive technology would find it.
        ui::View* info = hosts::automation::findByLabel(window, "Info");
        ASSERT_NE(info, nullptr);
        const ui::Rect at = info->convertRect(info->bounds(), nullptr);
        // At least 20 points on each side, and its bottom-right corner must lie inside the window.
        EXPECT_GE(at.width(), 20);
        EXPECT_GE(at.height(), 20);
        EXPECT_TRUE(window.bounds().contains({at.maxX() - 1, at.maxY() - 1})) << "inside the window";
        const ui::Point centre{at.midX(), at.midY()};
        // Its centre must hit the button itself and nothing laid over it.
        EXPECT_EQ(window.hitTest(centre), info);

        window.sendTap(centre);
        const ui::ViewController* top = window.topViewController();
        ASSERT_NE(top, nullptr);
        // The tap leaves the settings screen on top, with the tablet's nib name on the tablet.
        EXPECT_EQ(top->nibName(), tablet ? "SystemSettings~ipad" : "SystemSettings");
    }
}

TEST_F(AppDelegateTest, TheSettingsScreenFitsTheDeviceAndItsExitSheetQuits) {
    for (bool tablet : {false, true}) {
        SCOPED_TRACE(tablet ? "tablet" : "phone");
        auto& d = relaunch(tablet);
        std::vector<int> codes;
        // The hook records the exit code instead of ending the process.
        app().setExitHook([&](int code) { codes.push_back(code); });

        auto made = d.createSystemSettingsController();
        auto* settings = dynamic_cast<shell::SystemSettings*>(made.get());
        ASSERT_NE(settings, nullptr);
        // The tablet gets the SystemSettings_ipad kind and the phone does not.
        EXPECT_EQ(dynamic_cast<shell::SystemSettings_ipad*>(made.get()) != nullptr, tablet);
        EXPECT_EQ(made->nibName(), tablet ? "SystemSettings~ipad" : "SystemSettings");

        // The view is asked for before its exit item is tapped.
        settings->view();
        settings->exitItem()->tap();
        // Button 1 of the sheet quits with code 0, as on the lock screen's sheet.
        ui::ActionSheet::frontSheet()->tapButton(1);
        EXPECT_EQ(codes, std::vector<int>{0});
    }
}

TEST_F(AppDelegateTest, PdfScreensGetATranslucentBlackBar) {
    auto& d = launch();
    ui::NavigationController navigation;
    // The two screens differ only by nib name, so the bar style is chosen from the name of the
    // screen being shown.
    ui::ViewController pdf("PDFViewScrollController"), other("FileShareController");
    d.navigationController(navigation, pdf, true);
    // Style 1 and translucent for the PDF screen; style 0 and opaque for any other.
    EXPECT_EQ(navigation.barStyle(), 1);
    EXPECT_TRUE(navigation.isBarTranslucent());
    d.navigationController(navigation, other, true);
    EXPECT_EQ(navigation.barStyle(), 0);
    EXPECT_FALSE(navigation.isBarTranslucent());
}

} // namespace
} // namespace vx
