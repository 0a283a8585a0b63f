#pragma once

#include "platform/foundation/NotificationCenter.hpp"
#include "platform/ui/View.hpp"
#include "shell/BaseUIViewController.hpp"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace vx::shell {

class ADBannerView;
class ADNetworkBanner;

// The platform banner's delegate role.
class ADBannerViewDelegate {
public:
    virtual ~ADBannerViewDelegate() = default;
    virtual void bannerViewDidLoadAd(ADBannerView&) {}
    virtual void bannerViewDidFailToReceiveAd(ADBannerView&, int /*errorCode*/) {}
    virtual bool bannerViewActionShouldBegin(ADBannerView&, bool /*willLeaveApplication*/) { return true; }
    virtual void bannerViewActionDidFinish(ADBannerView&) {}
};

// The platform's own banner. Linux has no platform ad service, so this one never loads: each load
// fails at once (on the next turn of the main loop), as a platform banner without an ad would, and
// the platform tries again after each failure until its host gives it up.
class ADBannerView : public platform::ui::View {
public:
    static constexpr std::string_view ContentSizeIdentifier320x50 = "ADBannerContentSizeIdentifier320x50";
    static constexpr std::string_view ContentSizeIdentifier480x32 = "ADBannerContentSizeIdentifier480x32";
    static platform::ui::Size sizeFromContentSizeIdentifier(std::string_view identifier);

    explicit ADBannerView(platform::ui::Rect frame = {});
    ~ADBannerView() override;
    std::string className() const override { return "ADBannerView"; }

    ADBannerViewDelegate* delegate() const { return delegate_; }
    void setDelegate(ADBannerViewDelegate* delegate) { delegate_ = delegate; }
    bool isBannerLoaded() const { return false; }
    const std::string& currentContentSizeIdentifier() const { return currentIdentifier_; }
    void setCurrentContentSizeIdentifier(std::string identifier);
    // Starts (or restarts) a load: its failure reaches the delegate on the next turn of the loop.
    void beginLoading();

private:
    ADBannerViewDelegate* delegate_ = nullptr;
    std::string currentIdentifier_{ContentSizeIdentifier320x50};
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// What the host hears from the outside network's banner.
class ADNBannerViewDelegate {
public:
    virtual ~ADNBannerViewDelegate() = default;
    virtual void adViewDidReceiveAd(ADNetworkBanner&) {}
    virtual void adViewDidFailToReceiveAd(ADNetworkBanner&, std::int64_t /*errorCode*/) {}
    virtual void adViewWillPresentScreen(ADNetworkBanner&) {}
    virtual void adViewWillDismissScreen(ADNetworkBanner&) {}
    virtual void adViewDidDismissScreen(ADNetworkBanner&) {}
    virtual void adViewWillLeaveApplication(ADNetworkBanner&) {}
};

// The outside network's banner as the host sees it; the advertising library provides the view
// (through setNetworkBannerMaker, wired by the application at start-up).
class ADNetworkBanner : public platform::ui::View {
public:
    using View::View;
    virtual void setAdUnitID(std::string identifier) = 0;
    virtual void setRootViewController(platform::ui::ViewController* controller) = 0;
    virtual void setDelegate(ADNBannerViewDelegate* delegate) = 0;
    // Starts an ad request with no targeting.
    virtual void loadRequest() = 0;
};

// The base of the main screens that show an ad banner at their bottom edge: at most one banner at
// a time, the platform's own or the outside network's. Nothing is placed, and no banner exists,
// while the user has not agreed to ads in the settings; turning ads off takes the banner down.
class AdDisplayerController : public AppOtherUIViewController,
                              public ADBannerViewDelegate,
                              public ADNBannerViewDelegate {
public:
    using NetworkBannerMaker = std::function<std::shared_ptr<ADNetworkBanner>(platform::ui::Rect frame)>;
    // Without a maker the host never shows a network banner.
    static void setNetworkBannerMaker(NetworkBannerMaker maker);

    static constexpr std::string_view kPublisherID = "b52e07d9c1f3a68";

    using AppOtherUIViewController::AppOtherUIViewController;
    ~AdDisplayerController() override;

    const std::shared_ptr<ADBannerView>& banner() const { return banner_; }
    void setBanner(std::shared_ptr<ADBannerView> banner) { banner_ = std::move(banner); }
    const std::shared_ptr<ADNetworkBanner>& bannerView_() const { return bannerView__; }
    void setBannerView_(std::shared_ptr<ADNetworkBanner> banner) { bannerView__ = std::move(banner); }
    bool is_adNetON() const { return is_adNetON_; }
    int iAdFailTimes() const { return iAdFailTimes_; }

    void viewDidLoad() override;
    void viewDidUnload() override;

    // Which banner the region and the device pick (true: the network's).
    static bool isAdNet(const std::string& timeZoneName);
    bool isAdNet();
    static bool choosesNetworkBanner(const std::string& deviceModel, const std::string& systemVersion,
                                     const std::string& timeZoneName, int failTimes);
    void checkLoadAdView();
    platform::ui::Size adSize();
    platform::ui::Size adNetSize();
    platform::ui::Rect adViewLoadedFrame();
    void loadAdNet();
    void createADBannerView();
    void layoutForCurrentOrientation(bool animated);
    bool isLoadAd() const { return true; }
    void clearAd();

    // Places the platform banner the screen's interface file would hold (only with the user's
    // consent); its failures lead to the network banner.
    void placeInterfaceBanner();

    void bannerViewDidLoadAd(ADBannerView& banner) override;
    void bannerViewDidFailToReceiveAd(ADBannerView& banner, int errorCode) override;
    void adViewDidReceiveAd(ADNetworkBanner& banner) override;
    void adViewDidFailToReceiveAd(ADNetworkBanner& banner, std::int64_t errorCode) override;

    void willAnimateRotationToInterfaceOrientation(platform::ui::InterfaceOrientation to,
                                                   double duration) override;
    void didRotateFromInterfaceOrientation(platform::ui::InterfaceOrientation from) override;

private:
    void consentChanged();
    // Keeps the network banner sized for the pane and placed at its bottom edge as the pane changes.
    void watchSize();
    void stopWatchingSize();
    void placeBannerInPane();
    // A new network banner for the pane's slot in place of one asked for another slot.
    void remakeNetworkBanner();
    void detach(const std::shared_ptr<ADNetworkBanner>& banner);
    // The network banner's request waits until the window has its size, then goes once, for the
    // pane's slot as it is then.
    void holdRequest();
    void sendHeldRequest();

    std::shared_ptr<ADBannerView> banner_;
    bool is_adNetON_ = false;
    std::shared_ptr<ADNetworkBanner> bannerView__;
    // The slot the network banner's ad is asked for.
    platform::ui::Size bannerSlot_;
    int iAdFailTimes_ = 0;
    platform::foundation::ScopedObserver consentObserver_;
    bool requestHeld_ = false;
    platform::foundation::ScopedObserver sizeKnownObserver_;
    std::shared_ptr<platform::ui::View> sizeWatcher_;
};

} // namespace vx::shell
