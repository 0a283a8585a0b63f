/*
 * Hosts at most one ad banner at the bottom of a screen, either the platform's ADBannerView or a
 * network banner built by a process-wide maker. Consent drives everything: viewDidLoad and each
 * consent notification call placeInterfaceBanner, which starts the platform banner. Its delegate
 * callbacks count failures, and the third one clears it and lets checkLoadAdView switch to the
 * network banner. The network banner waits hidden below the bottom edge until adViewDidReceiveAd
 * shows it, while a SizeWatcher subview re-places it or remakes it as the pane resizes. clearAd
 * takes down both banners and any held request.
 */
#include "shell/AdDisplayerController.hpp"

#include "platform/foundation/MainLoop.hpp"
#include "platform/foundation/NumberText.hpp"
#include "platform/ui/Application.hpp"
#include "shell/AdSettings.hpp"
#include "shell/SizeWatcher.hpp"

#include <algorithm>
#include <cctype>
#include <functional>
#include <cstdlib>
#include <utility>

namespace vx::shell {

namespace ui = platform::ui;
using platform::foundation::MainLoop;

namespace {

// Function-local static, so one maker serves every host in the process; an empty one makes
// loadAdNet return before creating anything.
AdDisplayerController::NetworkBannerMaker& bannerMaker() {
    static AdDisplayerController::NetworkBannerMaker maker;
    return maker;
}

bool containsIgnoringCase(std::string_view text, std::string_view part) {
    auto it = std::search(text.begin(), text.end(), part.begin(), part.end(), [](char a, char b) {
        return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
    });
    return it != text.end();
}

// The leading number of a version text, as a float reads it ("4.2.1" -> 4.2).
double versionNumber(const std::string& version) {
    return platform::foundation::leadingNumber(version);
}

} // namespace

// ---- the platform banner ------------------------------------------------------------------------

ui::Size ADBannerView::sizeFromContentSizeIdentifier(std::string_view identifier) {
    // Any identifier other than the 480x32 one, including an unknown text, gives the 320x50 size.
    if (identifier == ContentSizeIdentifier480x32)
        return {480, 32};
    return {320, 50};
}

ADBannerView::ADBannerView(ui::Rect frame) : View(frame) {}

// Flags the banner as gone, so that a failure already posted by beginLoading finds it false and
// never calls a delegate.
ADBannerView::~ADBannerView() {
    *alive_ = false;
}

void ADBannerView::setCurrentContentSizeIdentifier(std::string identifier) {
    currentIdentifier_ = std::move(identifier);
}

// The callback captures this only beside a weak copy of the alive flag. Once the banner is
// destroyed, lock yields null or false and the failure is dropped.
void ADBannerView::beginLoading() {
    std::weak_ptr<bool> alive = alive_;
    MainLoop::main().post([this, alive] {
        auto held = alive.lock();
        if (held && *held && delegate_)
            delegate_->bannerViewDidFailToReceiveAd(*this, 3);
    });
}

// ---- the host -----------------------------------------------------------------------------------

void AdDisplayerController::setNetworkBannerMaker(NetworkBannerMaker maker) {
    bannerMaker() = std::move(maker);
}

// The consent observer goes first so that consentChanged cannot run on a half-destroyed host.
AdDisplayerController::~AdDisplayerController() {
    consentObserver_.reset();
    stopWatchingSize();
    clearAd();
}

void AdDisplayerController::viewDidLoad() {
    AppOtherUIViewController::viewDidLoad();
    is_adNetON_ = false;
    // The lambda captures this, which is why viewDidUnload and the destructor both reset the
    // observer.
    consentObserver_ =
        platform::foundation::ScopedObserver(std::string(AdSettings::AdConsentChangeNotification), nullptr,
                                             [this](const auto&) { consentChanged(); });
    placeInterfaceBanner();
}

void AdDisplayerController::viewDidUnload() {
    AppOtherUIViewController::viewDidUnload();
    consentObserver_.reset();
    stopWatchingSize();
    clearAd();
}

// Turning ads off clears any banner at once. Turning them on places a banner only when neither
// kind exists, so repeated notifications never stack banners.
void AdDisplayerController::consentChanged() {
    if (!AdSettings::showAds()) {
        clearAd();
        return;
    }
    if (!banner_ && !bannerView__)
        placeInterfaceBanner();
}

void AdDisplayerController::placeInterfaceBanner() {
    // Refuses when there is no consent, no view, or a banner already present, so it never adds a
    // second banner.
    if (!AdSettings::showAds() || !isViewLoaded() || banner_ || bannerView__)
        return;
    createADBannerView();
    layoutForCurrentOrientation(false);
    if (banner_)
        banner_->beginLoading();
}

// Any of these substrings anywhere in the zone name, ignoring case, keeps the platform banner. For
// example, "America/New_York" gives false and "Asia/Kolkata" gives true. An empty name gives
// false.
bool AdDisplayerController::isAdNet(const std::string& timeZoneName) {
    if (timeZoneName.empty())
        return false;
    for (std::string_view region : {"US/", "America/", "Pacific", "Europe", "Asia/Tokyo"})
        if (containsIgnoringCase(timeZoneName, region))
            return false;
    return true;
}

bool AdDisplayerController::isAdNet() {
    return isAdNet(ui::Application::sharedApplication().timeZoneName());
}

bool AdDisplayerController::choosesNetworkBanner(const std::string& deviceModel,
                                                 const std::string& systemVersion,
                                                 const std::string& timeZoneName, int failTimes) {
    bool network;
    const double version = versionNumber(systemVersion);
    // An empty model or an "iPad" prefix picks the network banner below version 4.2 and asks the
    // time zone from 4.2 on. Other models switch at 4.0. So "iPhone" with "4.2.1" reads 4.2 and
    // goes by the zone, and "3.1" goes to the network.
    if (deviceModel.empty() || deviceModel.rfind("iPad", 0) == 0) {
        network = true;
        if (version >= 4.2)
            network = isAdNet(timeZoneName);
    } else {
        network = version >= 4.0 ? isAdNet(timeZoneName) : true;
    }
    // Three or more platform failures force the network banner whatever the region.
    if (failTimes >= 3)
        network = true;
    return network;
}

void AdDisplayerController::checkLoadAdView() {
    const auto& app = ui::Application::sharedApplication();
    is_adNetON_ =
        choosesNetworkBanner(app.deviceModel(), app.systemVersion(), app.timeZoneName(), iAdFailTimes_);
    if (is_adNetON_) {
        loadAdNet();
    } else {
        createADBannerView();
        layoutForCurrentOrientation(false);
        if (banner_)
            banner_->beginLoading();
    }
    // The count restarts after each choice, so a platform banner chosen again gets its own three
    // tries.
    iAdFailTimes_ = 0;
}

ui::Size AdDisplayerController::adNetSize() {
    // The tablet's wide banner only where the pane has room for it; a narrower pane (the split's
    // file list) gets the standard one.
    constexpr ui::Size wide{728, 90};
    // Before the view loads, the wide slot is assumed to fit. On a tablet a 700-point-wide pane
    // gets 320x50, and a 768-point one gets 728x90.
    const bool fits = !isViewLoaded() || view()->bounds().width() >= wide.width;
    return ui::Application::sharedApplication().isPad() && fits ? wide : ui::Size{320, 50};
}

void AdDisplayerController::watchSize() {
    if (!sizeWatcher_) {
        // Created once per host; its callback captures this, so stopWatchingSize must run before
        // the host goes away.
        sizeWatcher_ = std::make_shared<SizeWatcher>(view()->bounds(), [this] { placeBannerInPane(); });
        view()->addSubview(sizeWatcher_);
    }
    // After the banners, so that it places them once their own resizing is done.
    view()->bringSubviewToFront(sizeWatcher_.get());
}

void AdDisplayerController::stopWatchingSize() {
    // Out of the view tree it hears no more changes, even where the view outlives this screen.
    if (sizeWatcher_)
        sizeWatcher_->removeFromSuperview();
    sizeWatcher_.reset();
}

void AdDisplayerController::placeBannerInPane() {
    if (!bannerView__)
        return;
    const ui::Size slot = adNetSize();
    // A hidden banner has not shown an ad yet, so it may still be remade; a shown one is never
    // remade here.
    if (bannerView__->isHidden()) {
        // The ad is asked for the banner's size as it stands when its request is made: a banner that
        // asked before its pane took another size would be served another slot. One still waiting
        // to ask just takes the new size.
        if (slot != bannerSlot_ && !requestHeld_) {
            // Rebuilds the banner with the new slot and returns, since the old banner is no longer
            // in place.
            remakeNetworkBanner();
            return;
        }
        bannerSlot_ = slot;
        // Kept just below the visible bottom edge, at y equal to the pane's height, until an ad
        // arrives.
        bannerView__->setFrame({0, view()->bounds().height(), slot.width, slot.height});
    } else {
        // A shown ad keeps its place until the next one, which is asked for the new size.
        bannerSlot_ = slot;
        bannerView__->setFrame(adViewLoadedFrame());
    }
}

void AdDisplayerController::remakeNetworkBanner() {
    // The new banner first: it joins a fetch of the ad script that the old one waits for, which the
    // old one leaving alone would cancel.
    const auto old = std::exchange(bannerView__, nullptr);
    // loadAdNet never looks at bannerView__, so nulling it first is what makes the new banner the
    // current one. If loadAdNet returns early, no network banner remains.
    loadAdNet();
    detach(old);
}

ui::Size AdDisplayerController::adSize() {
    // Only the platform banner reports its own size; otherwise the network slot is used, even when
    // neither banner exists.
    if (!bannerView__ && banner_)
        return banner_->bounds().size;
    return adNetSize();
}

ui::Rect AdDisplayerController::adViewLoadedFrame() {
    const ui::Size size = adSize();
    const ui::Size bounds = view()->bounds().size;
    const double spare = bounds.width - size.width;
    // Centred horizontally and flush with the bottom. For example, bounds of 768x1024 with a
    // 728x90 ad give x 20 and y 934. A pane narrower than the ad gives x 0.
    const double x = spare > 0 ? spare * 0.5 : 0;
    return {x, bounds.height - size.height, size.width, size.height};
}

void AdDisplayerController::loadAdNet() {
    if (!AdSettings::showAds())
        return;
    const auto& maker = bannerMaker();
    if (!maker)
        return;
    const ui::Size size = adNetSize();
    auto banner = maker({0, view()->frame().height(), size.width, size.height});
    if (!banner)
        return;
    // Hidden until adViewDidReceiveAd; bannerSlot_ records the size this request will ask for.
    banner->setHidden(true);
    bannerView__ = banner;
    bannerSlot_ = size;
    banner->setAdUnitID(std::string(kPublisherID));
    banner->setAutoresizingMask(ui::FlexibleWidth | ui::FlexibleHeight | ui::FlexibleBottomMargin);
    banner->setRootViewController(this);
    view()->addSubview(banner);
    watchSize();
    banner->setDelegate(this);
    // Before the window knows its size, the slot could still change, so the request waits for the
    // notification.
    if (ui::Application::sharedApplication().isWindowSizeKnown())
        banner->loadRequest();
    else
        holdRequest();
}

void AdDisplayerController::holdRequest() {
    requestHeld_ = true;
    sizeKnownObserver_ = platform::foundation::ScopedObserver(
        std::string(ui::WindowSizeKnownNotification), nullptr, [this](const auto&) { sendHeldRequest(); });
}

void AdDisplayerController::sendHeldRequest() {
    sizeKnownObserver_.reset();
    // The exchange makes the request go at most once, even if the notification repeats or clearAd
    // already dropped the hold.
    if (!std::exchange(requestHeld_, false) || !bannerView__)
        return;
    const ui::Size slot = adNetSize();
    bannerSlot_ = slot;
    // The frame is recomputed because the pane may have resized while the request waited.
    bannerView__->setFrame({0, view()->bounds().height(), slot.width, slot.height});
    bannerView__->loadRequest();
}

void AdDisplayerController::createADBannerView() {
    const auto orientation = interfaceOrientation();
    // Portrait picks 320x50 and any other orientation picks 480x32. The banner starts hidden, just
    // below the view's bottom edge.
    const bool portrait = orientation == ui::InterfaceOrientation::Portrait ||
                          orientation == ui::InterfaceOrientation::PortraitUpsideDown;
    const std::string_view identifier =
        portrait ? ADBannerView::ContentSizeIdentifier320x50 : ADBannerView::ContentSizeIdentifier480x32;
    const ui::Size size = ADBannerView::sizeFromContentSizeIdentifier(identifier);
    auto banner =
        std::make_shared<ADBannerView>(ui::Rect{0, view()->bounds().maxY(), size.width, size.height});
    banner->setHidden(true);
    banner->setDelegate(this);
    banner->setAutoresizingMask(ui::FlexibleWidth | ui::FlexibleTopMargin | ui::FlexibleHeight);
    view()->addSubview(banner);
    banner_ = banner;
}

void AdDisplayerController::layoutForCurrentOrientation(bool) {
    if (!banner_)
        return;
    const auto orientation = interfaceOrientation();
    const bool landscape = orientation == ui::InterfaceOrientation::LandscapeLeft ||
                           orientation == ui::InterfaceOrientation::LandscapeRight;
    banner_->setCurrentContentSizeIdentifier(std::string(
        landscape ? ADBannerView::ContentSizeIdentifier480x32 : ADBannerView::ContentSizeIdentifier320x50));
    // A banner that is not loaded is parked below the bottom edge at the pane's full width,
    // keeping its own height.
    if (banner_->isBannerLoaded()) {
        banner_->setFrame(adViewLoadedFrame());
        view()->bringSubviewToFront(banner_.get());
    } else {
        const ui::Rect bounds = view()->bounds();
        banner_->setFrame({0, bounds.height(), bounds.width(), banner_->frame().height()});
    }
}

void AdDisplayerController::clearAd() {
    // Dropping the hold together with its observer stops a later size notification from sending a
    // request for a banner that is gone.
    requestHeld_ = false;
    sizeKnownObserver_.reset();
    if (banner_) {
        // The delegate is unset before removal so that no late callback reaches this host.
        banner_->setDelegate(nullptr);
        if (banner_->superview())
            banner_->removeFromSuperview();
        banner_.reset();
    }
    // The fail count is left as it is, so checkLoadAdView after a third failure still sees it.
    detach(std::exchange(bannerView__, nullptr));
}

void AdDisplayerController::detach(const std::shared_ptr<ADNetworkBanner>& banner) {
    if (!banner)
        return;
    banner->setDelegate(nullptr);
    if (banner->superview())
        banner->removeFromSuperview();
}

void AdDisplayerController::bannerViewDidLoadAd(ADBannerView&) {
    // A success resets the failure streak.
    iAdFailTimes_ = 0;
    if (banner_)
        banner_->setHidden(false);
    layoutForCurrentOrientation(true);
}

void AdDisplayerController::bannerViewDidFailToReceiveAd(ADBannerView&, int) {
    ++iAdFailTimes_;
    // The first two failures restart loading; the third gives up the platform banner and lets
    // checkLoadAdView choose again with the count at three, which picks the network banner.
    if (iAdFailTimes_ < 3) {
        layoutForCurrentOrientation(true);
        // The platform tries again by itself.
        if (banner_)
            banner_->beginLoading();
        return;
    }
    clearAd();
    checkLoadAdView();
}

void AdDisplayerController::adViewDidReceiveAd(ADNetworkBanner&) {
    if (!bannerView__)
        return;
    bannerView__->setHidden(false);
    bannerView__->setFrame(adViewLoadedFrame());
}

// A failed network ad leaves no banner; nothing here asks again.
void AdDisplayerController::adViewDidFailToReceiveAd(ADNetworkBanner&, std::int64_t) {
    clearAd();
}

void AdDisplayerController::willAnimateRotationToInterfaceOrientation(ui::InterfaceOrientation to,
                                                                      double duration) {
    AppOtherUIViewController::willAnimateRotationToInterfaceOrientation(to, duration);
    // The banner is hidden during rotation and put back in didRotateFromInterfaceOrientation, laid
    // out for the new size.
    if (banner_)
        banner_->setHidden(true);
    else if (bannerView__)
        bannerView__->setHidden(true);
}

void AdDisplayerController::didRotateFromInterfaceOrientation(ui::InterfaceOrientation from) {
    AppOtherUIViewController::didRotateFromInterfaceOrientation(from);
    if (banner_) {
        layoutForCurrentOrientation(true);
        banner_->setHidden(false);
    } else if (bannerView__) {
        bannerView__->setFrame(adViewLoadedFrame());
        bannerView__->setHidden(false);
    }
}

} // namespace vx::shell
