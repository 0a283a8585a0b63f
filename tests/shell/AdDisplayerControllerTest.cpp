/*
 * Tests the ad banner screen in two ways. A pure choice function decides from time zone, device
 * model, OS version and failure count whether the network banner replaces the platform banner.
 * Fixture tests then drive a hosted screen through consent, platform-banner failures, the network
 * banner's callbacks and its layout. The fixture swaps in a banner maker that returns a recording
 * fake, so each test can see how many banners were made and what the screen set on them. Settings
 * a test needs must be made before show(), and runLoop() lets work the screen schedules, such as
 * the platform banner's failures, be delivered.
 */
#include "ShellTestSupport.hpp"

#include "platform/foundation/UserDefaults.hpp"
#include "shell/AdDisplayerController.hpp"
#include "shell/AdSettings.hpp"

#include <memory>
#include <string>

using namespace vx::platform::ui;
using vx::shell::AdDisplayerController;
using vx::shell::AdSettings;

namespace {

// Records what the screen configures instead of loading ads; loads counts loadRequest calls so a
// test can check there was a single request.
class FakeNetworkBanner : public vx::shell::ADNetworkBanner {
public:
    using ADNetworkBanner::ADNetworkBanner;
    void setAdUnitID(std::string identifier) override { unit = std::move(identifier); }
    void setRootViewController(ViewController* controller) override { root = controller; }
    void setDelegate(vx::shell::ADNBannerViewDelegate* d) override { delegate = d; }
    void loadRequest() override { ++loads; }
    std::string unit;
    ViewController* root = nullptr;
    vx::shell::ADNBannerViewDelegate* delegate = nullptr;
    int loads = 0;
};

class AdDisplayerControllerTest : public vx::tests::ShellTest {
protected:
    void SetUp() override {
        ShellTest::SetUp();
        // Installed per test so every network banner the screen builds is a fake kept in made;
        // makes counts the builds, which shows whether a banner or a retry was made.
        AdDisplayerController::setNetworkBannerMaker([this](Rect frame) {
            made = std::make_shared<FakeNetworkBanner>(frame);
            ++makes;
            return made;
        });
    }
    void TearDown() override {
        // The screen is released before the maker is cleared, and the empty maker replaces this
        // fixture's lambda, which captures this, so a later test never calls into a destroyed
        // fixture.
        screen.reset();
        AdDisplayerController::setNetworkBannerMaker({});
        ShellTest::TearDown();
    }
    void show() {
        screen = std::make_shared<AdDisplayerController>("Host");
        window->setRootViewController(screen);
        // Asking for the view loads it, and the platform banner already exists right after this
        // call when ads are on.
        screen->view();
    }
    void runLoop() {
        // Ten polls give the screen's scheduled work room to run, enough here for the platform
        // banner's three failures and the switch.
        for (int i = 0; i < 10; ++i)
            loop().poll();
    }

    std::shared_ptr<AdDisplayerController> screen;
    std::shared_ptr<FakeNetworkBanner> made;
    int makes = 0;
};

// Of these zones only "Asia/Shanghai" is a network zone; the lowercase "asia/tokyo", other regions
// and an empty zone all give false.
TEST(AdDisplayerChoiceTest, TheRegionAndTheDevicePickTheBanner) {
    struct Case {
        const char* zone;
        bool network;
    } zones[] = {
        {"Asia/Shanghai", true}, {"America/New_York", false}, {"Europe/Paris", false},
        {"US/Pacific", false},   {"asia/tokyo", false},       {"", false},
    };
    for (const auto& c : zones) {
        SCOPED_TRACE(c.zone);
        EXPECT_EQ(AdDisplayerController::isAdNet(c.zone), c.network);
    }
    // Older OS versions pick the network banner outside that zone: tablet 4.1 yes but 4.2 no,
    // phone 3.2 yes but 5.0 no. Three failures switch a 5.0 phone, and the network zone wins even
    // with an empty model.
    struct Device {
        const char* model;
        const char* version;
        const char* zone;
        int failures;
        bool network;
    } devices[] = {
        {"iPad", "4.1", "Europe/Paris", 0, true},   {"iPad", "4.2", "Europe/Paris", 0, false},
        {"iPhone", "3.2", "Europe/Paris", 0, true}, {"iPhone", "5.0", "Europe/Paris", 0, false},
        {"iPhone", "5.0", "Europe/Paris", 3, true}, {"", "5.0", "Asia/Shanghai", 0, true},
    };
    for (const auto& d : devices) {
        SCOPED_TRACE(std::string(d.model) + " " + d.version + " " + d.zone);
        EXPECT_EQ(AdDisplayerController::choosesNetworkBanner(d.model, d.version, d.zone, d.failures),
                  d.network);
    }
}

// Without AdSettings::setShowAds(true) neither banner exists and the maker is never called, even
// after the loop runs.
TEST_F(AdDisplayerControllerTest, WithoutConsentNoBannerIsEverMade) {
    show();
    runLoop();
    EXPECT_EQ(screen->banner(), nullptr);
    EXPECT_EQ(screen->bannerView_(), nullptr);
    EXPECT_EQ(makes, 0);
}

// The platform banner starts hidden just below the view. After the loop it has been replaced by
// one configured network banner, the failure count is reset to 0, and the new banner is also
// parked below the view until an ad arrives.
TEST_F(AdDisplayerControllerTest, ThePlatformBannerFailsThreeTimesAndTheNetworkBannerTakesOver) {
    AdSettings::setShowAds(true);
    show();
    ASSERT_NE(screen->banner(), nullptr);
    EXPECT_TRUE(screen->banner()->isHidden());
    EXPECT_EQ(screen->banner()->frame().y(), screen->view()->bounds().height());
    runLoop();
    EXPECT_EQ(screen->banner(), nullptr);
    ASSERT_NE(screen->bannerView_(), nullptr);
    EXPECT_EQ(makes, 1);
    EXPECT_TRUE(screen->is_adNetON());
    EXPECT_EQ(screen->iAdFailTimes(), 0);
    EXPECT_TRUE(made->isHidden());
    EXPECT_EQ(made->unit, "b52e07d9c1f3a68");
    EXPECT_EQ(made->root, screen.get());
    EXPECT_EQ(made->delegate, screen.get());
    EXPECT_EQ(made->loads, 1);
    EXPECT_EQ(made->frame().y(), screen->view()->frame().height());

    // Receiving an ad shows the banner 50 high at the bottom, centred, with x clamped at 0 when
    // the view is narrower than 320.
    screen->adViewDidReceiveAd(*made);
    EXPECT_FALSE(made->isHidden());
    const Rect bounds = screen->view()->bounds();
    EXPECT_EQ(made->frame().y(), bounds.height() - 50);
    EXPECT_EQ(made->frame().x(), (bounds.width() - 320) / 2 > 0 ? (bounds.width() - 320) / 2 : 0);

    // Turning ads off takes the banner down at once.
    AdSettings::setShowAds(false);
    // Turning ads off takes effect synchronously: the banner leaves its superview and its delegate
    // is cleared, so it can no longer call the screen.
    EXPECT_EQ(screen->bannerView_(), nullptr);
    EXPECT_EQ(made->superview(), nullptr);
    EXPECT_EQ(made->delegate, nullptr);
}

TEST_F(AdDisplayerControllerTest, ATabletCentresTheWideBannerAndANetworkFailureRemovesIt) {
    // The window is rebuilt after switching to the pad idiom so it takes the tablet's screen
    // bounds.
    window.reset();
    app().setUserInterfaceIdiom(UserInterfaceIdiom::Pad);
    window = std::make_shared<Window>(app().screenBounds());
    window->makeKeyAndVisible();
    AdSettings::setShowAds(true);
    show();
    runLoop();
    ASSERT_NE(made, nullptr);
    screen->view()->setFrame({0, 0, 768, 1004});
    screen->adViewDidReceiveAd(*made);
    // A 768-wide pane takes the 728 x 90 banner: x = (768 - 728) / 2 = 20 and y = 1004 - 90.
    EXPECT_EQ(made->frame(), (Rect{20, 1004 - 90, 728, 90}));
    // A pane narrower than the wide banner gets the standard one, centred, as soon as it narrows;
    // one narrower still than that keeps it at its left edge.
    screen->view()->setFrame({0, 0, 700, 1004});
    // At 700 the wide banner no longer fits, so the 320 x 50 one is used: x = (700 - 320) / 2 =
    // 190.
    EXPECT_EQ(made->frame(), (Rect{190, 1004 - 50, 320, 50}));
    screen->view()->setFrame({0, 0, 300, 1004});
    // At 300, (300 - 320) / 2 is negative, so x is clamped to 0.
    EXPECT_EQ(screen->adViewLoadedFrame(), (Rect{0, 1004 - 50, 320, 50}));

    // A network failure removes the banner at once, and makes staying 1 after the loop shows no
    // new banner is built.
    screen->adViewDidFailToReceiveAd(*made, 2);
    EXPECT_EQ(screen->bannerView_(), nullptr);
    runLoop();
    EXPECT_EQ(makes, 1); // nothing retries
}

} // namespace
