#include "FakeAdNetwork.hpp"

#include "platform/ui/Window.hpp"
#include "shell/AdDisplayerController.hpp"

using namespace vx;
using namespace vx::tests;

namespace {

using AdHostTest = AdTest;

// The whole road as the running program takes it: a main screen's banner host, its platform banner
// failing, the network banner made by the advertising library, and the ad shown at the bottom.
TEST_F(AdHostTest, AMainScreenShowsTheNetworkAdOnceThePlatformBannerHasFailed) {
    network.setAdPage(200, "<p>ad</p>");
    auto& app = platform::ui::Application::sharedApplication();
    auto window = std::make_shared<platform::ui::Window>(app.screenBounds());
    window->makeKeyAndVisible();
    auto screen = std::make_shared<shell::AdDisplayerController>("Host");
    window->setRootViewController(screen);
    screen->view();

    ASSERT_TRUE(waitFor([&] { return screen->bannerView_() != nullptr; }));
    auto* adBanner = dynamic_cast<ADNBannerView*>(screen->bannerView_().get());
    ASSERT_NE(adBanner, nullptr);
    EXPECT_TRUE(adBanner->isHidden());
    EXPECT_EQ(adBanner->adUnitID(), "b52e07d9c1f3a68");
    ASSERT_TRUE(waitFor([&] { return adBanner->loader().state() == ADNObjectPrivate::Rendering; }));
    adBanner->webView()->finishLoad();
    EXPECT_FALSE(adBanner->isHidden());
    EXPECT_EQ(adBanner->frame().maxY(), screen->view()->bounds().height());

    shell::AdSettings::setShowAds(false);
    EXPECT_EQ(screen->bannerView_(), nullptr);
    window.reset();
}

} // namespace
