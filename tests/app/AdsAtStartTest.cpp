// Ads the user turned on before, as the application starts with them: every pane with a banner host
// gets its banner, each asked for the slot it shows, and the ad script comes once for all of them.
#include "AppDelegate.hpp"

#include "ads/FakeAdNetwork.hpp"
#include "platform/ui/ScreenRegistry.hpp"
#include "shell/AdDisplayerController.hpp"

#include <gtest/gtest.h>

#include <map>
#include <vector>

namespace vx {
namespace {

namespace ui = platform::ui;

class AdsAtStartTest : public ::testing::Test {
protected:
    // The script names the slot it is asked for in the ad's address.
    static constexpr const char* kNamesTheSlot =
        "'anmsg://build/loadAdURL?url=' + encodeURIComponent(base + '/ad?slotname=' + "
        "p.slotname + '&w=' + p.ad_frame.w + '&h=' + p.ad_frame.h)";

    void SetUp() override {
        app().reset();
        network.configure();
        network.setScriptAnswer(kNamesTheSlot);
        network.setAdPage(200, "<p>ad</p>");
    }
    void TearDown() override {
        delegate.reset();
        ADNSetup::clearAdState();
        ADNStatistics::releaseSharedStatistics();
        app().reset();
        loop().cancelAllTimers();
        loop().poll();
    }
    static ui::Application& app() { return ui::Application::sharedApplication(); }
    static platform::foundation::MainLoop& loop() { return platform::foundation::MainLoop::main(); }
    // The loop runs with the window laid out at each turn, as the desktop host draws it.
    bool waitFor(const std::function<bool()>& condition) {
        return loop().runUntil(
            [&] {
                if (delegate && delegate->window())
                    delegate->window()->layoutIfNeeded();
                return condition();
            },
            std::chrono::seconds(60));
    }

    // The tablet's desktop window: the browser pane beside the transfer pane. `sized` runs after the
    // launch and before the window takes its size, as the desktop host's first turns may.
    void launch(const std::function<void()>& sized = {}) {
        app().setUserInterfaceIdiom(ui::UserInterfaceIdiom::Pad);
        app().setInDesktopWindow(true);
        delegate = std::make_unique<AppDelegate_ipad>(AppShareSettings{0, std::string("127.0.0.1"), false});
        app().setDelegate(delegate.get());
        ASSERT_TRUE(app().finishLaunching());
        if (sized)
            sized();
        // The desktop window is wider than tall: it turns the model as the window takes its size.
        app().rotateTo(ui::InterfaceOrientation::LandscapeRight, 0);
        if (const auto& root = delegate->window()->rootViewController(); root && root->isViewLoaded())
            root->view()->setFrame(app().applicationFrame());
        app().windowSizeBecameKnown();
    }
    // The transfer pane's banner was made, on the screen the application starts with.
    void bannerMadeBeforeTheWindowIsSized() {
        ASSERT_TRUE(waitFor([&] {
            auto* transfer = dynamic_cast<shell::AdDisplayerController*>(delegate->getBluetoothController());
            return transfer && transfer->bannerView_();
        }));
    }

    // The banner hosts of both panes.
    std::vector<shell::AdDisplayerController*> hosts() {
        std::vector<shell::AdDisplayerController*> found;
        if (auto* browser = dynamic_cast<shell::AdDisplayerController*>(
                delegate->rootNavController()->topViewController()))
            found.push_back(browser);
        if (auto* transfer = dynamic_cast<shell::AdDisplayerController*>(delegate->getBluetoothController()))
            found.push_back(transfer);
        return found;
    }

    // The program quits as at the end of a run: what it keeps on disk (the ad script, the day it
    // expires) stays for the next start.
    void quit() {
        delegate.reset();
        ADNStatistics::releaseSharedStatistics();
        app().reset();
        loop().poll();
    }

    // Each pane's banner is made, asked for its own size and loaded; the ad script came once. Only
    // the ad requests after the first `earlier` are this start's.
    void expectEveryPaneServed(std::size_t earlier = 0) {
        const auto shown = hosts();
        ASSERT_EQ(shown.size(), 2u);
        std::map<std::string, std::size_t> wanted; // "w×h" of each banner
        for (auto* host : shown) {
            // A layout may make the pane's banner anew: each turn asks for the one it holds now.
            const auto current = [&] { return std::dynamic_pointer_cast<ADNBannerView>(host->bannerView_()); };
            ASSERT_TRUE(waitFor([&] {
                const auto banner = current();
                return banner && banner->loader().state() == ADNObjectPrivate::Rendering;
            })) << host->nibName() << " got no ad (state "
                << (current() ? static_cast<int>(current()->loader().state()) : -1) << ")";
            const auto banner = current();
            banner->webView()->finishLoad();
            EXPECT_FALSE(banner->isHidden()) << host->nibName();
            const ui::Size size = banner->frame().size;
            EXPECT_LE(size.width, host->view()->bounds().width())
                << host->nibName() << ": the banner fits its pane";
            ++wanted[std::to_string(static_cast<int>(size.width)) + "x" +
                     std::to_string(static_cast<int>(size.height))];
        }
        std::map<std::string, std::size_t> asked;
        const auto requests = network.requestsTo("/ad");
        for (const auto& request : std::vector(requests.begin() + static_cast<std::ptrdiff_t>(earlier),
                                               requests.end())) {
            const auto w = request.path.find("&w=");
            const auto h = request.path.find("&h=");
            ASSERT_TRUE(w != std::string::npos && h != std::string::npos) << request.path;
            ++asked[request.path.substr(w + 3, h - w - 3) + "x" + request.path.substr(h + 3)];
        }
        EXPECT_EQ(asked, wanted) << "each slot asked for as its banner shows";
        EXPECT_EQ(network.requestsTo("/sdk-core-v40.js").size(), 1u) << "the ad script is fetched once";
    }

    tests::TempHome home;
    tests::FakeAdNetwork network;
    std::unique_ptr<AppDelegate_ipad> delegate;
};

TEST_F(AdsAtStartTest, WithAdsOnAtStartBothPanesGetTheirBannerAndTheScriptComesOnce) {
    shell::AdSettings::setShowAds(true);
    ASSERT_NO_FATAL_FAILURE(launch());
    expectEveryPaneServed();
}

// The window takes another size while the first banner waits for the script (a window manager that
// maximises the window it was given): the banner made anew for its pane's slot waits for the same
// fetch.
TEST_F(AdsAtStartTest, AWindowResizedWhileTheScriptComesAsksEachSlotAsItShows) {
    shell::AdSettings::setShowAds(true);
    network.setScriptAnswer(kNamesTheSlot, true);
    ASSERT_NO_FATAL_FAILURE(launch([&] {
        app().windowSizeBecameKnown();
        bannerMadeBeforeTheWindowIsSized();
        ASSERT_TRUE(waitFor([&] { return !network.requestsTo("/sdk-core-v40.js").empty(); }));
    }));
    network.server.release();
    expectEveryPaneServed();
}

// A restart within a day: the script kept from the first start is ready at once, while the banners
// are made before the window has its size. Each pane is asked for once, for the slot it shows: none
// first for the wide slot of the window's size before it was shown.
TEST_F(AdsAtStartTest, ALaterStartWithTheScriptKeptAsksEachPaneOnceForTheSlotItShows) {
    shell::AdSettings::setShowAds(true);
    ASSERT_NO_FATAL_FAILURE(launch());
    ASSERT_NO_FATAL_FAILURE(expectEveryPaneServed());
    quit();
    const std::size_t earlier = network.requestsTo("/ad").size();
    ASSERT_NO_FATAL_FAILURE(launch([&] {
        bannerMadeBeforeTheWindowIsSized();
        // Whatever the banner does before the window has its size is done: it asked already (the
        // script answers at once) or it waits, asking nothing.
        const auto transfer = [&] {
            auto* host = dynamic_cast<shell::AdDisplayerController*>(delegate->getBluetoothController());
            return std::dynamic_pointer_cast<ADNBannerView>(host->bannerView_());
        };
        ASSERT_TRUE(waitFor([&] {
            return network.requestsTo("/ad").size() > earlier ||
                   transfer()->loader().state() == ADNObjectPrivate::Idle;
        }));
    }));
    ASSERT_NO_FATAL_FAILURE(expectEveryPaneServed(earlier));
    const auto requests = network.requestsTo("/ad");
    ASSERT_GT(requests.size(), earlier);
    EXPECT_NE(requests[earlier].path.find("&w=320&h=50"), std::string::npos)
        << "the first request of this start is for the pane's slot: " << requests[earlier].path;
}

TEST_F(AdsAtStartTest, TurningAdsOnServesBothPanesAndFetchesTheScriptOnce) {
    shell::AdSettings::setShowAds(false);
    ASSERT_NO_FATAL_FAILURE(launch());
    for (int turn = 0; turn < 20; ++turn) {
        delegate->window()->layoutIfNeeded();
        loop().poll();
    }
    EXPECT_EQ(network.connections(), 0u);
    shell::AdSettings::setShowAds(true);
    expectEveryPaneServed();
}

} // namespace
} // namespace vx
