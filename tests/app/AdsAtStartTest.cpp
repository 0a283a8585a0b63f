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
    void SetUp() override {
        app().reset();
        network.configure();
        // The script names the slot it is asked for in the ad's address.
        network.setScriptAnswer(
            "'anmsg://build/loadAdURL?url=' + encodeURIComponent(base + '/ad?slotname=' + "
            "p.slotname + '&w=' + p.ad_frame.w + '&h=' + p.ad_frame.h)");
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

    // The tablet's desktop window: the browser pane beside the transfer pane.
    void launch() {
        app().setUserInterfaceIdiom(ui::UserInterfaceIdiom::Pad);
        app().setInDesktopWindow(true);
        delegate = std::make_unique<AppDelegate_ipad>(AppShareSettings{0, std::string("127.0.0.1"), false});
        app().setDelegate(delegate.get());
        ASSERT_TRUE(app().finishLaunching());
        // The desktop window is wider than tall: it turns the model as the window takes its size.
        app().rotateTo(ui::InterfaceOrientation::LandscapeRight, 0);
        if (const auto& root = delegate->window()->rootViewController(); root && root->isViewLoaded())
            root->view()->setFrame(app().applicationFrame());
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

    // Each pane's banner is made, asked for its own size and loaded; the ad script came once.
    void expectEveryPaneServed() {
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
        for (const auto& request : network.requestsTo("/ad")) {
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
