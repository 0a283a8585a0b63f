#pragma once

#include "ads/ADNObjectPrivate.hpp"
#include "ads/ADNSetup.hpp"
#include "ads/ADNStatistics.hpp"
#include "platform/foundation/MainLoop.hpp"
#include "platform/foundation/UserDefaults.hpp"
#include "platform/ui/Application.hpp"
#include "platform/ui/ViewController.hpp"
#include "platform/ui/Window.hpp"
#include "shell/AdSettings.hpp"
#include "support/LoopbackHttpServer.hpp"
#include "support/TempHome.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace vx::tests {

// An ad network on 127.0.0.1 speaking the banner's protocol: the ad script, ad pages with the
// X-Adn- headers, mediation answers, and the tracking and report paths, each request recorded.
class FakeAdNetwork {
public:
    FakeAdNetwork() {
        // The script asks for the ad page of its slot; a test may give it another answer.
        setScriptAnswer(
            "'anmsg://build/loadAdURL?url=' + encodeURIComponent(base + '/ad?slotname=' + p.slotname + "
            "'&isu=' + p.isu + '&preqs=' + p.preqs)");
        for (const char* path : {"/track1", "/track2", "/click1", "/imp", "/clk", "/nofill", "/landing"})
            server.route(path, 200, "", {{"Content-Type", "text/plain"}});
    }

    // `answer` is a JavaScript expression (over `p`, the parameters, and `base`) whose value the
    // script navigates to.
    // With `held`, the script is sent only once the server is released.
    void setScriptAnswer(const std::string& answer, bool held = false) {
        const std::string script = "var base = '" + base() +
                                   "';\nfunction ADN_buildAdURL(p) { window.location.href = " + answer +
                                   "; }\n";
        server.route("/sdk-core-v40.js", [this, script, held](const LoopbackHttpServer::Request&, int fd) {
            if (held)
                server.waitForRelease();
            LoopbackHttpServer::send(
                fd, LoopbackHttpServer::response(200, script, {{"Content-Type", "application/javascript"}}));
        });
    }
    void setAdPage(int status, std::string body,
                   std::vector<std::pair<std::string, std::string>> headers = {}) {
        bool typed =
            std::any_of(headers.begin(), headers.end(), [](auto& h) { return h.first == "Content-Type"; });
        if (!typed)
            headers.emplace_back("Content-Type", "text/html");
        server.route("/ad", status, std::move(body), std::move(headers));
    }

    std::string base() const { return "http://127.0.0.1:" + std::to_string(server.port()); }
    std::vector<LoopbackHttpServer::Request> requestsTo(const std::string& path) {
        std::vector<LoopbackHttpServer::Request> out;
        for (auto& r : server.requests())
            if (r.path.substr(0, r.path.find('?')) == path)
                out.push_back(r);
        return out;
    }
    std::size_t connections() { return server.requests().size(); }

    // Points every ad endpoint at this server.
    void configure() {
        auto& defaults = platform::foundation::UserDefaults::standardUserDefaults();
        defaults.setString(base() + "/sdk-core-v40.js", std::string(shell::AdSettings::ScriptURL.key));
        defaults.setString(base(), std::string(shell::AdSettings::AdBaseURL.key));
        defaults.setString(base(), std::string(shell::AdSettings::ReportBaseURL.key));
        defaults.setString("127.0.0.1", std::string(shell::AdSettings::ReachabilityHost.key));
        defaults.setString("127.0.0.1", std::string(shell::AdSettings::NetworkDomain.key));
        defaults.setString(".0.1", std::string(shell::AdSettings::ClickHostSuffix.key));
    }

    LoopbackHttpServer server;
};

// What the host hears from the banner.
struct BannerEvents : shell::ADNBannerViewDelegate {
    void adViewDidReceiveAd(shell::ADNetworkBanner&) override { ++received; }
    void adViewDidFailToReceiveAd(shell::ADNetworkBanner&, std::int64_t code) override {
        failures.push_back(code);
    }
    void adViewWillLeaveApplication(shell::ADNetworkBanner&) override { ++leaves; }
    void adViewWillPresentScreen(shell::ADNetworkBanner&) override { screens.push_back("willPresent"); }
    void adViewWillDismissScreen(shell::ADNetworkBanner&) override { screens.push_back("willDismiss"); }
    void adViewDidDismissScreen(shell::ADNetworkBanner&) override { screens.push_back("didDismiss"); }
    int received = 0;
    int leaves = 0;
    std::vector<std::string> screens;
    std::vector<std::int64_t> failures;
    bool any() const { return received > 0 || !failures.empty(); }
};

// A private home, consent given, every endpoint on the fake network, a banner on a screen.
class AdTest : public ::testing::Test {
protected:
    void SetUp() override {
        platform::ui::Application::sharedApplication().reset();
        network.configure();
        shell::AdSettings::setShowAds(true);
        ADNSetup::install();
        root = std::make_shared<platform::ui::ViewController>("Root");
        banner = std::make_shared<ADNBannerView>(platform::ui::Rect{0, 430, 320, 50});
        banner->setAdUnitID("b52e07d9c1f3a68");
        banner->setRootViewController(root.get());
        banner->setDelegate(&events);
    }
    void TearDown() override {
        banner.reset();
        ADNSetup::clearAdState();
        ADNSetup::uninstall();
        ADNStatistics::releaseSharedStatistics();
        loop().cancelAllTimers();
        loop().useTestClock(false);
        loop().poll();
        platform::ui::Application::sharedApplication().reset();
    }
    static platform::foundation::MainLoop& loop() { return platform::foundation::MainLoop::main(); }
    // Generous: a loaded machine may take its time; nothing here measures speed.
    bool waitFor(const std::function<bool()>& condition) {
        return loop().runUntil(condition, std::chrono::seconds(60));
    }
    ADNObjectPrivate& loader() { return banner->loader(); }
    // Loads an ad and plays the web view's part: the page finished loading.
    void loadAndShow() {
        banner->loadRequest();
        ASSERT_TRUE(waitFor([&] { return loader().state() == ADNObjectPrivate::Rendering || events.any(); }));
        ASSERT_EQ(loader().state(), ADNObjectPrivate::Rendering);
        banner->webView()->finishLoad();
        ASSERT_EQ(loader().state(), ADNObjectPrivate::Shown);
    }

    TempHome home;
    FakeAdNetwork network;
    BannerEvents events;
    std::shared_ptr<platform::ui::ViewController> root;
    std::shared_ptr<ADNBannerView> banner;
};

} // namespace vx::tests
