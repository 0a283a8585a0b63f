/*
 * Tests of the shared screen base class, driven through a fixture that supplies a window, a
 * virtual clock stepped by advance, a main loop, an app and a home directory. Each test builds a
 * screen, usually as the window's root so its view loads, then steps time, runs the loop or posts
 * notifications and checks the notice label, busy overlay, background image, orientation rule and
 * modal buttons. Settings saved through CommonUtil are read when a screen is built or when a
 * notification arrives, so each save comes before the screen or the post that should see it.
 */
#include "ShellTestSupport.hpp"

#include "common/CommonUtil.hpp"
#include "platform/dispatch/JobRunner.hpp"
#include "platform/foundation/NotificationCenter.hpp"
#include "platform/graphics/Image.hpp"
#include "platform/ui/Animation.hpp"
#include "shell/BaseUIViewController.hpp"
#include "shell/CommonUtil.hpp"
#include "shell/TabBarCustomController.hpp"
#include "support/JobWait.hpp"

#include <atomic>
#include <filesystem>

using namespace vx::platform::ui;
using vx::platform::dispatch::JobContext;
using vx::platform::dispatch::startJob;
using vx::shell::AppOtherUIViewController;
using vx::shell::BaseUIViewController;
using ScreenBaseTest = vx::tests::ShellTest;

namespace {

// Setting the screen as the window's root is what loads its view; tests that need a screen outside
// a window build one directly and call view() themselves.
std::shared_ptr<AppOtherUIViewController> screenInWindow(Window& window) {
    auto screen = std::make_shared<AppOtherUIViewController>();
    window.setRootViewController(screen);
    return screen;
}

} // namespace

TEST_F(ScreenBaseTest, NoticeSlidesInStaysAndSlidesOut) {
    auto screen = screenInWindow(*window);
    screen->showMessage("Saved", true);
    auto label = screen->noticeLbl();
    ASSERT_TRUE(label);
    // One bold 15-point line plus 20 points of padding; the label rests at y = -H, fully above the
    // top edge, before and after each notice.
    const double H = TextMeasurer::lineHeight(Font::boldSystemFont(15)) + 20; // one line on the phone
    EXPECT_EQ(label->frame().height(), H);
    EXPECT_EQ(label->text(), "Saved");
    EXPECT_FALSE(label->isHidden());

    // The notice slides down for 0.5 s (halfway, -H/2, at 0.25 s), rests at y 0 until 3.5 s, then
    // slides back up and hides at exactly 4.0 s.
    struct Moment {
        double at;
        double y;
    } timeline[] = {{0, -H}, {0.25, -H / 2}, {0.5, 0}, {2.0, 0}, {3.5, 0}, {3.75, -H / 2}};
    double now = 0;
    for (const auto& m : timeline) {
        advance(m.at - now);
        now = m.at;
        EXPECT_NEAR(label->presentationFrame().y(), m.y, 1e-6) << "at " << m.at;
        EXPECT_FALSE(label->isHidden()) << "at " << m.at;
    }
    // Stopping 1 ms short of 4.0 s shows the hide comes at the end of the slide-out and not
    // earlier.
    advance(4.0 - now - 0.001);
    EXPECT_FALSE(label->isHidden());
    advance(0.001);
    // Once hidden, the text is cleared and the frame put back at -H, ready for the next notice.
    EXPECT_TRUE(label->isHidden());
    EXPECT_EQ(label->text(), "");
    EXPECT_EQ(label->frame().y(), -H);
}

TEST_F(ScreenBaseTest, NoticeHeightFollowsTheWrappedTextAndStartsAboveTheTop) {
    auto screen = screenInWindow(*window);
    const std::string text(50, 'x'); // 7.5 points a character: 42 to a 320-point line
    screen->showMessage(text, false);
    const auto f = screen->noticeLbl()->presentationFrame();
    // Fifty characters at 42 per line wrap to two lines, so y is minus two line heights and 20
    // points, and the width is the full 320; the height is taken from f itself and so is not
    // checked here.
    EXPECT_EQ(f, Rect(0, -(2 * TextMeasurer::lineHeight(Font::boldSystemFont(15)) + 20), 320, f.height()));
}

TEST_F(ScreenBaseTest, ANewerNoticeIsNotHiddenByTheOneItInterrupts) {
    auto screen = screenInWindow(*window);
    screen->showMessage("one", true);
    advance(0.25);
    // The second notice arrives at 0.25 s and restarts the timeline, so it must hide at 4.25 s,
    // not at the 4.0 s the first one had scheduled: 4.24 s is still visible and 4.26 s is hidden.
    screen->showMessage("two", true);
    advance(0.01);
    auto label = screen->noticeLbl();
    EXPECT_FALSE(label->isHidden());
    EXPECT_EQ(label->text(), "two");
    advance(3.98);
    EXPECT_FALSE(label->isHidden());
    advance(0.02);
    EXPECT_TRUE(label->isHidden());
}

TEST_F(ScreenBaseTest, NoticeEndingsOutliveTheScreen) {
    auto screen = std::make_shared<AppOtherUIViewController>();
    screen->view();
    screen->showMessage("bye", true);
    std::weak_ptr<Label> label = screen->noticeLbl();
    // Pending slide animations still run after the screen is released; the expired weak pointer at
    // 5 s shows nothing held the label once they ended.
    screen.reset();
    advance(5);
    EXPECT_TRUE(label.expired()); // every ending ran and let the label go
}

// Work on a worker reaches a screen only through its job's answers: the box's text and the notice
// land on the main thread while the screen lives, and nothing of them once it is gone.
TEST_F(ScreenBaseTest, AJobsFigureAndNoticeReachTheScreenOnlyWhileItLives) {
    struct Case {
        const char* name;
        bool screenGoes;
    };
    // Each case builds a fresh screen rooted in the same window; in the second case the window
    // drops it so the weak pointer passed to startJob expires.
    for (const auto& c : {Case{"screen stays", false}, Case{"screen goes", true}}) {
        auto screen = screenInWindow(*window);
        screen->startAnimating();
        std::weak_ptr<AppOtherUIViewController> weak = screen;
        // The reply and progress handlers capture a raw pointer, so the test expects startJob to
        // skip them once the weak screen has expired, and checks that through answered.
        auto* shown = screen.get();
        std::atomic<bool> reported{false};
        bool answered = false;
        auto job =
            startJob<std::string>(weak, "screen job",
                                  [&reported](JobContext<std::string>& context) {
                                      context.progress("3 of 9");
                                      reported = true;
                                      return std::string("from worker");
                                  },
                                  {.reply =
                                       [shown, &answered](std::string text) {
                                           answered = true;
                                           shown->showMessage(text);
                                       },
                                   .progress = [shown](std::string text) { shown->updateAnimating(text); }});
        // The worker neither waits for the main thread nor touches the screen itself.
        vx::tests::waitForWork(job);
        // The worker has reported progress, yet the label still reads "Loading...": progress and
        // reply are delivered on the main loop, which has not run yet.
        ASSERT_TRUE(reported.load()) << c.name;
        auto overlay = screen->activityView();
        EXPECT_EQ(overlay->activityLabel()->text(), "Loading...") << c.name;
        if (c.screenGoes) {
            window->setRootViewController(nullptr);
            screen.reset();
            ASSERT_TRUE(weak.expired()) << c.name;
        }
        bool turned = false;
        // Running the loop until this marker has run gives the job's queued answers their turn
        // before the checks below.
        loop().post([&turned] { turned = true; });
        ASSERT_TRUE(loop().runUntil([&turned] { return turned; })) << c.name;
        EXPECT_EQ(answered, !c.screenGoes) << c.name;
        if (c.screenGoes) {
            // The local shared pointer keeps the overlay alive after the screen is gone; its
            // unchanged text shows the progress answer was dropped too.
            EXPECT_EQ(overlay->activityLabel()->text(), "Loading...") << c.name;
            continue;
        }
        EXPECT_EQ(overlay->activityLabel()->text(), "3 of 9") << c.name;
        ASSERT_TRUE(screen->noticeLbl()) << c.name;
        EXPECT_EQ(screen->noticeLbl()->text(), "from worker") << c.name;
    }
}

TEST_F(ScreenBaseTest, BusyOverlayIsShownOnceAndKeepsItsText) {
    auto screen = screenInWindow(*window);
    screen->startAnimating();
    auto overlay = screen->activityView();
    ASSERT_TRUE(overlay);
    EXPECT_TRUE(screen->isSearching());
    EXPECT_EQ(overlay->activityLabel()->text(), "Loading...");
    // 0.8 of the 320-point width is 256, and the border adds 30 points around the label.
    EXPECT_EQ(overlay->labelWidth(), 256u); // 0.8 of the phone's width
    EXPECT_EQ(overlay->borderView()->frame().width(), 256 + 30);
    screen->updateAnimating("12 of 30");
    // A second start while shown reuses the same overlay and keeps the updated text; counting the
    // subviews proves it was added only once.
    screen->startAnimating();
    EXPECT_EQ(screen->activityView(), overlay);
    EXPECT_EQ(overlay->activityLabel()->text(), "12 of 30");
    int overlays = 0;
    for (const auto& v : screen->view()->subviews())
        overlays += v == overlay;
    EXPECT_EQ(overlays, 1);

    // Stopping fades the overlay to alpha 0 over the default duration but leaves it in the view,
    // so the next start reuses it, resets the text to "Loading..." and fades back to 1.
    screen->stopAnimating();
    EXPECT_FALSE(screen->isSearching());
    advance(Animation::defaultDuration);
    EXPECT_EQ(overlay->presentationAlpha(), 0);
    EXPECT_EQ(overlay->superview(), screen->view().get()); // stays, transparent

    screen->startAnimating();
    EXPECT_EQ(screen->activityView(), overlay);
    EXPECT_EQ(overlay->activityLabel()->text(), "Loading...");
    advance(Animation::defaultDuration);
    EXPECT_EQ(overlay->presentationAlpha(), 1);
}

// Unlocked, every orientation is allowed; locked, the rows show each stored value allowing just
// one orientation: 1 Portrait, 3 LandscapeRight, 4 LandscapeLeft. The base screen and the tab bar
// controller must answer alike.
TEST_F(ScreenBaseTest, OrientationLockDecisionTable) {
    using O = InterfaceOrientation;
    struct Case {
        bool locked;
        int stored;
        O asked;
        bool allowed;
    } cases[] = {
        {false, 1, O::Portrait, true},           {false, 1, O::LandscapeLeft, true},
        {false, 3, O::PortraitUpsideDown, true}, {true, 1, O::Portrait, true},
        {true, 1, O::PortraitUpsideDown, false}, {true, 1, O::LandscapeLeft, false},
        {true, 3, O::LandscapeRight, true},      {true, 3, O::LandscapeLeft, false},
        {true, 4, O::LandscapeLeft, true},       {true, 4, O::Portrait, false},
    };
    BaseUIViewController screen;
    vx::shell::TabBarCustomController tabs;
    for (const auto& c : cases) {
        // The same two instances are asked after every save, so the rule has to read the stored
        // lock on each call.
        vx::CommonUtil::saveLockOrientation(c.locked, c.stored);
        EXPECT_EQ(screen.shouldAutorotateToInterfaceOrientation(c.asked), c.allowed)
            << c.locked << " " << c.stored << " " << static_cast<int>(c.asked);
        EXPECT_EQ(tabs.shouldAutorotateToInterfaceOrientation(c.asked), c.allowed);
    }
}

TEST_F(ScreenBaseTest, BackgroundTransparencyAppliesOnlyToTheUsersPicture) {
    // With the built-in picture the image is opaque whatever transparency is stored.
    vx::CommonUtil::saveSystemTransparency(0.4);
    auto builtIn = screenInWindow(*window);
    EXPECT_TRUE(builtIn->isSystemBackground());
    EXPECT_EQ(builtIn->imageView()->alpha(), 1.0);
    EXPECT_EQ(builtIn->view()->subviews().front(), builtIn->imageView());
    EXPECT_EQ(builtIn->imageView()->frame(), builtIn->view()->bounds());

    const auto picture = home.documents() / "pic.png";
    // Twelve bytes for four pixels, three bytes per pixel, make a 2×2 picture on disk.
    ASSERT_TRUE(vx::platform::graphics::Image::fromPixels(2, 2, std::vector<std::uint8_t>(12, 200), false)
                    ->writeToFile(picture));
    // The name is saved before the second screen is built, so that screen loads the user's picture
    // and applies the stored 0.4.
    vx::shell::CommonUtil::saveOtherBackgroundName(picture.string());
    auto users = screenInWindow(*window);
    EXPECT_FALSE(users->isSystemBackground());
    ASSERT_TRUE(users->imageView()->image());
    EXPECT_EQ(users->imageView()->image()->pixelWidth(), 2);
    EXPECT_FLOAT_EQ(static_cast<float>(users->imageView()->alpha()), 0.4f);

    auto& center = vx::platform::foundation::NotificationCenter::defaultCenter();
    vx::CommonUtil::saveSystemTransparency(0.7);
    // The notification makes a live screen re-read the stored transparency.
    center.postNotification("MFBackgroundAlphaNotication");
    EXPECT_FLOAT_EQ(static_cast<float>(users->imageView()->alpha()), 0.7f);

    // Removing the picture deletes the file from documents; after the change notification the
    // screen falls back to the built-in picture at full opacity.
    vx::shell::CommonUtil::removeOtherBackgroundImage("/pic.png");
    center.postNotification("MFOtherBackgroundChangeNotification");
    EXPECT_TRUE(users->isSystemBackground());
    EXPECT_EQ(users->imageView()->alpha(), 1.0);
    EXPECT_FALSE(std::filesystem::exists(picture));
}

TEST_F(ScreenBaseTest, UnloadReleasesTheHelpersAndStopsFollowingNotifications) {
    auto screen = std::make_shared<AppOtherUIViewController>();
    screen->view();
    screen->showMessage("x", true);
    screen->startAnimating();
    // Outside a window the memory warning unloads the view, which also releases the image view,
    // notice label and overlay.
    app().receiveMemoryWarning(); // not in a window: unloaded
    EXPECT_FALSE(screen->isViewLoaded());
    EXPECT_FALSE(screen->imageView());
    EXPECT_FALSE(screen->noticeLbl());
    EXPECT_FALSE(screen->activityView());
    vx::platform::foundation::NotificationCenter::defaultCenter().postNotification(
        "MFBackgroundAlphaNotication");
    // The image view stays empty after the post, so the unloaded screen does not rebuild its
    // background on notifications.
    EXPECT_FALSE(screen->imageView());
}

TEST_F(ScreenBaseTest, KeepAwakeHoldsAndCloseButtons) {
    auto screen = screenInWindow(*window);
    // The unlock and lock calls set and clear the keep-awake flag that isUnLockScreen reports.
    screen->unLockScreen();
    EXPECT_TRUE(screen->isUnLockScreen());
    screen->lockScreen();
    EXPECT_FALSE(screen->isUnLockScreen());

    auto modal = std::make_shared<BaseUIViewController>();
    screen->presentModalViewController(modal, false);
    // createDone puts a system Done button on the left, and tapping it dismisses the modal from
    // the presenting screen.
    modal->createDone();
    ASSERT_TRUE(modal->navigationItem().leftBarButtonItem());
    EXPECT_EQ(modal->navigationItem().leftBarButtonItem()->systemItem(), SystemItemDone);
    modal->navigationItem().leftBarButtonItem()->tap();
    EXPECT_FALSE(screen->modalViewController());

    screen->presentModalViewController(modal, false);
    // createCancel instead gives the left button a custom view; its tap also dismisses, here for
    // the same modal presented a second time.
    modal->createCancel();
    ASSERT_TRUE(modal->navigationItem().leftBarButtonItem()->customView());
    modal->navigationItem().leftBarButtonItem()->tap();
    EXPECT_FALSE(screen->modalViewController());
}
