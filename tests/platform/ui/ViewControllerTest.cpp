/*
 * Tests view controller lifecycles, the navigation, modal and split containers, and application
 * state. Screen logs each lifecycle and rotation call as "name:event" into a vector owned by the
 * test. Tests build screens, show them in a window through showInWindow, then push, pop, present,
 * rotate, warn about memory or change the application. They compare the log and the view frames
 * with the expected order and geometry. Split view tests switch the idiom to Pad first. The last
 * tests cover making screens by name, the order of application delegate calls, and a host chooser
 * answering an image picker.
 */
#include "UiTestSupport.hpp"

#include "platform/ui/ApplicationDelegate.hpp"
#include "platform/ui/ImagePickerController.hpp"
#include "platform/ui/NavigationController.hpp"
#include "platform/ui/PopoverController.hpp"
#include "platform/ui/ScreenRegistry.hpp"
#include "platform/ui/SplitViewController.hpp"
#include "platform/ui/View.hpp"
#include "platform/ui/Window.hpp"

#include "platform/foundation/NotificationCenter.hpp"

#include <string>
#include <vector>

using namespace vx::platform::ui;
using ViewControllerTest = vx::tests::UiTest;

namespace {

// Records its lifecycle calls as "name:event".
class Screen : public ViewController {
public:
    // log_ is borrowed, so the vector must outlive the screen. Each test declares its log before
    // its screens.
    Screen(std::string name, std::vector<std::string>* log) : name_(std::move(name)), log_(log) {}
    void viewDidLoad() override { log_->push_back(name_ + ":load"); }
    void viewDidUnload() override { log_->push_back(name_ + ":unload"); }
    void viewWillAppear(bool) override { log_->push_back(name_ + ":willAppear"); }
    void viewDidAppear(bool) override { log_->push_back(name_ + ":didAppear"); }
    void viewWillDisappear(bool) override { log_->push_back(name_ + ":willDisappear"); }
    void viewDidDisappear(bool) override { log_->push_back(name_ + ":didDisappear"); }
    // The rotates flag lets a test refuse rotation.
    bool shouldAutorotateToInterfaceOrientation(InterfaceOrientation) override { return rotates; }
    // Logs the target orientation as its integer value, then calls the base so the controller's
    // own rotation handling still runs.
    void willRotateToInterfaceOrientation(InterfaceOrientation to, double d) override {
        log_->push_back(name_ + ":willRotate" + std::to_string(static_cast<int>(to)));
        ViewController::willRotateToInterfaceOrientation(to, d);
    }
    void didRotateFromInterfaceOrientation(InterfaceOrientation from) override {
        log_->push_back(name_ + ":didRotate" + std::to_string(static_cast<int>(from)));
        ViewController::didRotateFromInterfaceOrientation(from);
    }
    bool rotates = true;

private:
    std::string name_;
    std::vector<std::string>* log_;
};

// The window is sized to the application's screen bounds and returned, so the caller keeps it
// alive for the rest of the test.
std::shared_ptr<Window> showInWindow(const std::shared_ptr<ViewController>& root) {
    auto window = std::make_shared<Window>(Application::sharedApplication().screenBounds());
    window->setRootViewController(root);
    window->makeKeyAndVisible();
    return window;
}

} // namespace

TEST_F(ViewControllerTest, ViewLoadsOnFirstUseOnly) {
    std::vector<std::string> log;
    auto screen = std::make_shared<Screen>("a", &log);
    EXPECT_FALSE(screen->isViewLoaded());
    EXPECT_TRUE(log.empty());
    // The first call to view() loads the view and logs a:load. The second call returns the same
    // view without loading it again.
    const View* view = screen->view().get();
    EXPECT_EQ(screen->view().get(), view);
    EXPECT_EQ(log, std::vector<std::string>{"a:load"});
    // The view's height is the 480-point screen height less 20 points, at the full 320 width.
    EXPECT_EQ(view->frame().size, (Size{320, 460}));
}

TEST_F(ViewControllerTest, NavigationPushAndPopTellBothScreensInOrder) {
    std::vector<std::string> log;
    auto root = std::make_shared<Screen>("root", &log);
    auto nav = std::make_shared<NavigationController>(root);
    auto window = showInWindow(nav);
    EXPECT_EQ(log, (std::vector<std::string>{"root:load", "root:willAppear", "root:didAppear"}));
    log.clear();

    auto next = std::make_shared<Screen>("next", &log);
    nav->pushViewController(next, true);
    // The pushed screen loads first. The two will-calls come next, then the two did-calls, with
    // root before next in each pair.
    EXPECT_EQ(log, (std::vector<std::string>{"next:load", "root:willDisappear", "next:willAppear",
                                             "root:didDisappear", "next:didAppear"}));
    EXPECT_EQ(nav->topViewController(), next.get());
    EXPECT_EQ(next->navigationController(), nav.get());
    EXPECT_TRUE(nav->hasBackButton());
    // The view sits below a 44-point navigation bar, so its height is 460 - 44 = 416.
    EXPECT_EQ(next->view()->frame(), Rect(0, 44, 320, 416));
    log.clear();

    nav->tapBackButton();
    EXPECT_EQ(log, (std::vector<std::string>{"next:willDisappear", "root:willAppear", "next:didDisappear",
                                             "root:didAppear"}));
    EXPECT_EQ(next->navigationController(), nullptr);
    // Only the root is left, so popping refuses and returns false.
    EXPECT_FALSE(nav->popViewControllerAnimated(true)); // the root stays
}

TEST_F(ViewControllerTest, ToolbarShowsTheTopScreensItemsAndTakesRoom) {
    std::vector<std::string> log;
    auto root = std::make_shared<Screen>("root", &log);
    auto nav = std::make_shared<NavigationController>(root);
    auto window = showInWindow(nav);
    int taps = 0;
    root->setToolbarItems({BarButtonItem::withSystemItem(SystemItemTrash, [&](BarButtonItem&) { ++taps; })});
    nav->setToolbarHidden(false);
    ASSERT_EQ(nav->toolbarItemsShown().size(), 1u);
    nav->toolbarItemsShown()[0]->tap();
    EXPECT_EQ(taps, 1);
    // Showing the toolbar takes another 44 points: 416 - 44 = 372.
    EXPECT_EQ(root->view()->frame(), Rect(0, 44, 320, 372));
}

TEST_F(ViewControllerTest, MemoryWarningUnloadsOnlyViewsOffScreen) {
    std::vector<std::string> log;
    auto root = std::make_shared<Screen>("root", &log);
    auto nav = std::make_shared<NavigationController>(root);
    auto window = showInWindow(nav);
    nav->pushViewController(std::make_shared<Screen>("top", &log), false);
    auto loose = std::make_shared<Screen>("loose", &log);
    loose->view();
    log.clear();
    // The top screen is on screen and keeps its view. Root, beneath it, and loose, which is in no
    // window, unload in that order.
    Application::sharedApplication().receiveMemoryWarning();
    EXPECT_EQ(log, (std::vector<std::string>{"root:unload", "loose:unload"}));
    EXPECT_FALSE(root->isViewLoaded());
    EXPECT_TRUE(nav->topViewController()->isViewLoaded());
    log.clear();
    // Popping needs the root's view again, so it loads before the top screen is told it will
    // disappear.
    nav->popViewControllerAnimated(false);
    ASSERT_GE(log.size(), 2u);
    EXPECT_EQ(log[0], "root:load"); // loaded again when needed
    EXPECT_EQ(log[1], "top:willDisappear");
}

TEST_F(ViewControllerTest, ModalScreenCoversAndDismissesItself) {
    std::vector<std::string> log;
    auto root = std::make_shared<Screen>("root", &log);
    auto window = showInWindow(root);
    auto modal = std::make_shared<Screen>("modal", &log);
    log.clear();
    root->presentModalViewController(modal, true);
    EXPECT_EQ(root->modalViewController(), modal);
    EXPECT_EQ(modal->view()->window(), window.get());
    // Unlike a push, the modal's didAppear comes before the root's didDisappear.
    EXPECT_EQ(log, (std::vector<std::string>{"modal:load", "root:willDisappear", "modal:willAppear",
                                             "modal:didAppear", "root:didDisappear"}));
    log.clear();
    modal->dismissModalViewControllerAnimated(true); // asked of the presented screen itself
    EXPECT_EQ(root->modalViewController(), nullptr);
    EXPECT_EQ(modal->view()->superview(), nullptr);
    // On dismissal the modal finishes disappearing before the root is told it will appear.
    EXPECT_EQ(log, (std::vector<std::string>{"modal:willDisappear", "modal:didDisappear", "root:willAppear",
                                             "root:didAppear"}));
}

TEST_F(ViewControllerTest, RotationAsksTheRootScreenFirst) {
    std::vector<std::string> log;
    auto root = std::make_shared<Screen>("root", &log);
    auto nav = std::make_shared<NavigationController>(root);
    auto window = showInWindow(nav);
    auto& app = Application::sharedApplication();
    // With rotation refused, the status bar stays portrait and no rotation call reaches the
    // screen.
    root->rotates = false;
    log.clear();
    app.rotateTo(InterfaceOrientation::LandscapeLeft);
    EXPECT_EQ(app.statusBarOrientation(), InterfaceOrientation::Portrait);
    EXPECT_TRUE(log.empty());
    root->rotates = true;
    app.rotateTo(InterfaceOrientation::LandscapeLeft);
    EXPECT_EQ(app.statusBarOrientation(), InterfaceOrientation::LandscapeLeft);
    // willRotate logs the orientation it turns to, and didRotate logs the orientation it left.
    // Both are written as integer values.
    EXPECT_EQ(log, (std::vector<std::string>{"root:willRotate4", "root:didRotate1"}));
    // Landscape makes the screen 480 wide. After the 20-point status bar, 300 of the 320 height
    // remain.
    EXPECT_EQ(nav->view()->frame(), Rect(0, 20, 480, 300));
    EXPECT_EQ(root->view()->frame().width(), 480);
}

namespace {

// Keeps the bar item and popover that the split hands over when it hides the master, so the test
// can tap the item and inspect the popover.
class SplitWatcher : public SplitViewControllerDelegate {
public:
    void willHideViewController(SplitViewController&, ViewController*,
                                const std::shared_ptr<BarButtonItem>& item,
                                const std::shared_ptr<PopoverController>& popover) override {
        events.push_back("hide");
        this->item = item;
        this->popover = popover;
    }
    void willShowViewController(SplitViewController&, ViewController*,
                                const std::shared_ptr<BarButtonItem>&) override {
        events.push_back("show");
    }
    std::vector<std::string> events;
    std::shared_ptr<BarButtonItem> item;
    std::shared_ptr<PopoverController> popover;
};

} // namespace

TEST_F(ViewControllerTest, SplitViewHidesTheMasterInPortraitBehindAPopover) {
    auto& app = Application::sharedApplication();
    app.setUserInterfaceIdiom(UserInterfaceIdiom::Pad);
    std::vector<std::string> log;
    auto master = std::make_shared<Screen>("master", &log);
    master->setTitle("Files");
    auto detail = std::make_shared<Screen>("detail", &log);
    SplitWatcher watcher;
    auto split = std::make_shared<SplitViewController>();
    split->setDelegate(&watcher);
    split->setViewControllers({master, detail});
    auto window = showInWindow(split);
    // The split starts in portrait, hides the master at once, and offers it through a bar item
    // that carries the master's title.
    EXPECT_EQ(watcher.events, std::vector<std::string>{"hide"});
    ASSERT_TRUE(watcher.item);
    EXPECT_EQ(watcher.item->title(), "Files");
    // With the master hidden, the detail takes the full 768-point width.
    EXPECT_EQ(detail->view()->frame().width(), 768);
    watcher.item->tap();
    EXPECT_TRUE(watcher.popover->isPopoverVisible());
    EXPECT_EQ(watcher.popover->contentViewController().get(), master.get());

    app.rotateTo(InterfaceOrientation::LandscapeRight);
    EXPECT_EQ(watcher.events, (std::vector<std::string>{"hide", "show"}));
    EXPECT_FALSE(split->isMasterHidden());
    EXPECT_EQ(master->view()->frame().width(), SplitViewController::masterWidth);
    // A one-point gap separates the master pane from the detail pane.
    EXPECT_EQ(detail->view()->frame().x(), SplitViewController::masterWidth + 1);
}

// What the master presents (a reader over the whole window) hears each turn from its start to its
// end, also the turns that hide the master (portrait) and bring it back.
TEST_F(ViewControllerTest, WhatTheMasterPresentsHearsEveryTurnWholeWhileTheMasterHides) {
    auto& app = Application::sharedApplication();
    app.setUserInterfaceIdiom(UserInterfaceIdiom::Pad);
    std::vector<std::string> log;
    auto master = std::make_shared<Screen>("master", &log);
    auto detail = std::make_shared<Screen>("detail", &log);
    auto split = std::make_shared<SplitViewController>();
    split->setViewControllers({master, detail});
    auto window = showInWindow(split);
    app.rotateTo(InterfaceOrientation::LandscapeRight);
    auto reader = std::make_shared<Screen>("reader", &log);
    // The reader is presented by the master while the master is shown in landscape.
    master->presentModalViewController(reader, false);
    log.clear();
    app.rotateTo(InterfaceOrientation::Portrait);
    ASSERT_TRUE(split->isMasterHidden());
    app.rotateTo(InterfaceOrientation::LandscapeRight);
    ASSERT_FALSE(split->isMasterHidden());
    // Only the reader's lines are kept, because the log also holds the calls of the master and the
    // detail.
    std::vector<std::string> heard;
    for (const auto& line : log)
        if (line.starts_with("reader:"))
            heard.push_back(line);
    const auto code = [](InterfaceOrientation o) { return std::to_string(static_cast<int>(o)); };
    // Each turn gives a willRotate with the target and a didRotate with the orientation left, also
    // across the portrait turn that hides the master.
    EXPECT_EQ(heard,
              (std::vector<std::string>{"reader:willRotate" + code(InterfaceOrientation::Portrait),
                                        "reader:didRotate" + code(InterfaceOrientation::LandscapeRight),
                                        "reader:willRotate" + code(InterfaceOrientation::LandscapeRight),
                                        "reader:didRotate" + code(InterfaceOrientation::Portrait)}));
}

// In a desktop window the file column follows the window: a third of its width, 320 to 480 points,
// laid out again as the window is resized.
TEST_F(ViewControllerTest, InADesktopWindowTheMasterIsAThirdOfTheSplitBetween320And480) {
    auto& app = Application::sharedApplication();
    app.setUserInterfaceIdiom(UserInterfaceIdiom::Pad);
    app.setInDesktopWindow(true);
    std::vector<std::string> log;
    auto master = std::make_shared<Screen>("master", &log);
    auto detail = std::make_shared<Screen>("detail", &log);
    auto split = std::make_shared<SplitViewController>();
    split->setViewControllers({master, detail});
    auto window = showInWindow(split);
    app.rotateTo(InterfaceOrientation::LandscapeRight);
    struct Case {
        double splitWidth;
        double masterWidth;
    } cases[] = {{1024, 341}, {1600, 480}, {2400, 480}, {900, 320}, {1200, 400}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.splitWidth);
        split->view()->setFrame({0, 0, c.splitWidth, 700});
        EXPECT_EQ(master->view()->frame().width(), c.masterWidth);
        EXPECT_EQ(detail->view()->frame().x(), c.masterWidth + 1);
        // The detail takes the remaining width less the one-point gap: for 1024 that is 1024 - 341
        // - 1 = 682.
        EXPECT_EQ(detail->view()->frame().width(), c.splitWidth - c.masterWidth - 1);
    }
    app.setInDesktopWindow(false);
    split->view()->setFrame({0, 0, 1600, 700});
    EXPECT_EQ(master->view()->frame().width(), SplitViewController::masterWidth) << "the tablet's stays";
}

// The master that the split shows or hides as the device turns hears that it appears and goes, as a
// pushed or popped screen does: a window opened in portrait and turned (a desktop window gets its
// landscape size after its first screens are made) shows a master that must start its work.
TEST_F(ViewControllerTest, TheSplitsMasterHearsItAppearAndGoAsTheDeviceTurns) {
    auto& app = Application::sharedApplication();
    app.setUserInterfaceIdiom(UserInterfaceIdiom::Pad);
    std::vector<std::string> log;
    auto master = std::make_shared<Screen>("master", &log);
    auto detail = std::make_shared<Screen>("detail", &log);
    auto split = std::make_shared<SplitViewController>();
    split->setViewControllers({master, detail});
    auto window = showInWindow(split);
    ASSERT_TRUE(split->isMasterHidden());
    // Collects only the master's appear and disappear entries, then clears the log, so each call
    // reports only what happened since the previous call.
    const auto masterAppearance = [&] {
        std::vector<std::string> seen;
        for (const auto& entry : log)
            if (entry.starts_with("master:") && entry.find("ppear") != std::string::npos)
                seen.push_back(entry);
        log.clear();
        return seen;
    };
    EXPECT_EQ(masterAppearance(), std::vector<std::string>{}) << "hidden in portrait";

    app.rotateTo(InterfaceOrientation::LandscapeRight);
    EXPECT_EQ(masterAppearance(), (std::vector<std::string>{"master:willAppear", "master:didAppear"}));
    EXPECT_TRUE(master->isVisible());

    app.rotateTo(InterfaceOrientation::Portrait);
    EXPECT_EQ(masterAppearance(), (std::vector<std::string>{"master:willDisappear", "master:didDisappear"}));
    EXPECT_FALSE(master->isVisible());

    // Shown in the popover in portrait, then in its pane again: it goes with the popover first.
    split->masterBarButtonItem()->tap();
    app.rotateTo(InterfaceOrientation::LandscapeLeft);
    // The tap shows the master in the popover, which gives the first appear pair. The turn then
    // closes the popover, which gives the disappear pair, and shows the pane, which gives the last
    // appear pair.
    EXPECT_EQ(masterAppearance(),
              (std::vector<std::string>{"master:willAppear", "master:didAppear", "master:willDisappear",
                                        "master:didDisappear", "master:willAppear", "master:didAppear"}));
    EXPECT_TRUE(master->isVisible());
}

TEST_F(ViewControllerTest, RegistryMakesScreensByInterfaceFileName) {
    auto& registry = ScreenRegistry::shared();
    // Three names are registered, including the ~ipad and _ipad forms. Each factory passes the
    // name it receives on as the nib name.
    registry.registerScreen("SettingController",
                            [](const std::string& nib) { return std::make_shared<ViewController>(nib); });
    registry.registerScreen("SettingController~ipad",
                            [](const std::string& nib) { return std::make_shared<ViewController>(nib); });
    registry.registerScreen("BluetoothController_ipad",
                            [](const std::string& nib) { return std::make_shared<ViewController>(nib); });
    EXPECT_EQ(registry.make("BluetoothController_ipad")->nibName(), "BluetoothController_ipad");
    testing::internal::CaptureStderr();
    // The plain name was never registered, and make does not fall back to the _ipad name. It
    // returns null and writes the error to stderr, which the test captures.
    EXPECT_EQ(registry.make("BluetoothController"), nullptr);
    const std::string logged = testing::internal::GetCapturedStderr();
    EXPECT_NE(logged.find("error: no screen registered under the name \"BluetoothController\""),
              std::string::npos)
        << logged;
    EXPECT_EQ(registry.makeForDevice("SettingController")->nibName(), "SettingController");
    Application::sharedApplication().setUserInterfaceIdiom(UserInterfaceIdiom::Pad);
    // On Pad, makeForDevice picks the ~ipad registration. On the phone idiom it used the plain
    // name.
    EXPECT_EQ(registry.makeForDevice("SettingController")->nibName(), "SettingController~ipad");
    // The registry is shared and the fixture does not reset it, so these names are removed to keep
    // later tests unaffected.
    for (const char* name : {"SettingController", "SettingController~ipad", "BluetoothController_ipad"})
        registry.unregisterScreen(name);
}

namespace {

class LifecycleRecorder : public ApplicationDelegate {
public:
    explicit LifecycleRecorder(std::vector<std::string>* log) : log_(log) {}
    // Uses a comma expression to log the launch and then return true.
    bool didFinishLaunching(Application&) override { return log_->push_back("launch"), true; }
    void applicationWillResignActive(Application&) override { log_->push_back("resign"); }
    void applicationDidEnterBackground(Application&) override { log_->push_back("background"); }
    void applicationWillEnterForeground(Application&) override { log_->push_back("foreground"); }
    void applicationDidBecomeActive(Application&) override { log_->push_back("active"); }
    void applicationWillTerminate(Application&) override { log_->push_back("terminate"); }
    void applicationDidReceiveMemoryWarning(Application&) override { log_->push_back("memory"); }

private:
    std::vector<std::string>* log_;
};

} // namespace

TEST_F(ViewControllerTest, LifecycleFollowsThePlatformOrder) {
    std::vector<std::string> log;
    LifecycleRecorder recorder(&log);
    auto& app = Application::sharedApplication();
    app.setDelegate(&recorder);
    vx::platform::foundation::ScopedObserver observer(std::string(DidEnterBackgroundNotification), nullptr,
                                                      [&](const auto&) { log.push_back("background note"); });
    // finishLaunching logs launch, then active. Entering the background resigns first, then logs
    // background and posts the notification. The repeated enterBackground adds nothing. terminate
    // resigns before it terminates.
    app.finishLaunching();
    app.enterBackground();
    app.enterBackground(); // already there
    app.enterForeground();
    app.receiveMemoryWarning();
    app.terminate();
    EXPECT_EQ(log, (std::vector<std::string>{"launch", "active", "resign", "background", "background note",
                                             "foreground", "active", "memory", "resign", "terminate"}));
    int exitCode = -1;
    // The exit hook receives the exit code in place of ending the process.
    app.setExitHook([&](int code) { exitCode = code; });
    app.exit(3);
    EXPECT_EQ(exitCode, 3);
    // openURL records each URL it opens, so the test can read it back through openedURLs.
    EXPECT_TRUE(app.openURL("mailto:a@b.c"));
    EXPECT_EQ(app.openedURLs(), std::vector<std::string>{"mailto:a@b.c"});
}

// A host with a chooser of its own answers for the picker when it appears; the screen that showed the
// picker hears the answer as it would from the picker itself.
TEST_F(ViewControllerTest, APickerThatAppearsIsAnsweredByTheHostsChooser) {
    struct Delegate : ImagePickerControllerDelegate {
        int picked = 0, cancelled = 0;
        void imagePickerController(ImagePickerController&, const ImagePickerMediaInfo&) override { ++picked; }
        void imagePickerControllerDidCancel(ImagePickerController&) override { ++cancelled; }
    } delegate;
    std::vector<ImagePickerController*> asked;
    // The chooser cancels at once, so presenting the picker leads to exactly one delegate cancel
    // during presentModalViewController.
    ImagePickerController::setHostChooser([&](ImagePickerController& picker) {
        asked.push_back(&picker);
        picker.cancel();
    });
    std::vector<std::string> log;
    auto root = std::make_shared<Screen>("root", &log);
    auto window = showInWindow(root);
    auto picker = std::make_shared<ImagePickerController>();
    picker->setDelegate(&delegate);
    root->presentModalViewController(picker, false);
    // Cleared right after presenting, because the static chooser holds a reference to the local
    // asked vector and would otherwise reach later tests.
    ImagePickerController::setHostChooser(nullptr);
    EXPECT_EQ(asked, std::vector<ImagePickerController*>{picker.get()});
    EXPECT_EQ(delegate.cancelled, 1);
    EXPECT_EQ(delegate.picked, 0);
}
